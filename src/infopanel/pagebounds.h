#pragma once

#include <QString>

namespace telvoro {

// The light panel's text browser parses and lays a page out at once, on the
// window's thread, and its cost grows faster than the page with deep
// nesting, nested tables and many cells. A page is therefore rebuilt first,
// within bounds that keep every ordinary page as it is:
// - elements nested deeper than MaxDepth (lists past MaxListDepth, tables
//   past MaxTableDepth) lose their tags and keep their text;
// - once the page has cost the browser MaxCost (each character shown or in
//   a tag 1, each element ElementCost more, each table cell CellCost more:
//   what parsing and laying out each takes), or its style sheets have
//   MaxStyleChars, the rest of the page is left out.
// The result is well-formed: every tag the page opened is closed, text holds
// no '<', attribute values are quoted, and scripts and comments are gone, so
// the browser's parser sees exactly the structure that was counted here.
namespace PageBounds {
inline constexpr int MaxDepth = 40;
inline constexpr int MaxListDepth = 8;
inline constexpr int MaxTableDepth = 4;
// About 35 ms of the browser's work on a current desktop processor.
inline constexpr int MaxCost = 100'000;
inline constexpr int ElementCost = 25;
inline constexpr int CellCost = 100;
inline constexpr int MaxStyleChars = 32 * 1024;
inline constexpr int MaxAttributes = 32;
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
