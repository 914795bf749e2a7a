#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

namespace telvoro {

// FixedRowGrid to screen readers: an accessible table whose cells are made
// only when asked for (a small cache), never one per row, so that a grid of
// hundreds of millions of rows costs a reader what ten do.

// The factory for QAccessible::installFactory: the table of a FixedRowGrid.
QAccessibleInterface *FixedRowGridAccessible(const QString &className, QObject *object);

// A cell's child index in the table: the column headers first, then the
// cells row by row, as Qt numbers them for its own tables.
int FixedRowGridChildIndex(int row, int column, int columns);

}  // namespace telvoro
