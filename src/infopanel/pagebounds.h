#pragma once

#include <QString>

namespace telvoro {

// The light panel's text browser parses and lays a page out at once, on the
// window's thread, and its cost grows faster than the page with deep
// nesting, nested tables and many cells. A page is therefore rebuilt first,
// within bounds that keep every ordinary page as it is:
// - elements nested deeper than MaxDepth (lists past MaxListDepth, tables
//   past MaxTableDepth) lose their tags and keep their text;
// - once the page has cost the browser MaxCost (each character of text
//   TextCost, more in a block longer than LongRun, of a tag 1, each element ElementCost more (a line break
//   LineBreakCost), each table cell
//   CellCost more, and all of it twice as much in each table around it:
//   what parsing and laying out each takes), or its style sheets have
//   MaxStyleChars, the rest of the page is left out.
// The result is well-formed: every tag the page opened is closed, text holds
// no '<', attribute values are quoted, and scripts and comments are gone, so
// the browser's parser sees exactly the structure that was counted here.
namespace PageBounds {
inline constexpr int MaxDepth = 40;
inline constexpr int MaxListDepth = 8;
inline constexpr int MaxTableDepth = 3;
// About 45 ms of the browser's work on a busy desktop processor.
inline constexpr int MaxCost = 200'000;
inline constexpr int TextCost = 2;
inline constexpr int LongRun = 10'000;
inline constexpr int ElementCost = 35;
inline constexpr int LineBreakCost = 75;
inline constexpr int CellCost = 100;
inline constexpr int MaxStyleChars = 32 * 1024;
inline constexpr int MaxAttributes = 32;

// Whether an element starts or ends a block (a paragraph, a cell): a text
// run is counted from there.
bool EndsTextRun(QStringView name);
}  // namespace PageBounds

struct BoundedPage
{
    QString html;
    // Something of the page was flattened or left out.
    bool cut = false;
};

// The page html within the bounds above. When something was cut, notice
// (HTML) stands at the top of the page's body.
BoundedPage BoundPanelPage(QStringView html, const QString &notice);

}  // namespace telvoro
