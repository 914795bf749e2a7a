/*
 * Rewrites a page's HTML so that its size, nesting and estimated layout cost stay within limits.
 * build() goes through the input once and hands text, start tags and end tags to methods that
 * write the output and keep a stack of open elements. An element nested too deep is flattened: its
 * tags are left out while its text stays. Text, start tags and style sheets are charged to one
 * running cost, and once that passes MaxCost the rest of the page is dropped. Whatever is still
 * open is then closed, and a page that lost something gets the notice.
 */
#include "infopanel/pagebounds.h"

#include <QHash>
#include <QList>

namespace telvoro {

namespace {

using namespace PageBounds;

// How far up the open elements an end tag, or a start tag that closes an
// open one, looks for its partner: a page cannot make each tag search a
// deep stack.
constexpr int EndTagSearch = 64;
constexpr int ImpliedSearch = 16;
// Open elements remembered, those flattened included.
constexpr int MaxStack = 4096;

// What the preparation needs to know of an element, looked up once per tag.
enum Kind : unsigned {
    ShownVoid = 1u << 0,    // void, and the text browser knows it
    DroppedVoid = 1u << 1,  // void, and shows nothing there: it goes, so no parser takes it for an open one
    List = 1u << 2,
    Table = 1u << 3,
    TablePart = 1u << 4,
    Cell = 1u << 5,
    Row = 1u << 6,
    Section = 1u << 7,  // thead, tbody, tfoot
    Paragraph = 1u << 8,
    ClosesParagraph = 1u << 9,
    ParagraphScope = 1u << 10,  // an open paragraph outside it is not closed from inside
    Item = 1u << 11,            // li
    Term = 1u << 12,            // dt, dd
    Option = 1u << 13,
    Select = 1u << 14,
    Body = 1u << 15,
    LineBreak = 1u << 16,
};
// One more than the highest bit in Kind. countOpen() looks at no bit beyond it, so a new kind
// needs this raised, or closeImplied() would never find it open.
constexpr int KindBits = 17;

// Names must be in lower case; an unknown one gives 0. The bits are joined with |= because a name
// can stand in several lists: "td" ends up as TablePart, ParagraphScope and Cell, "hr" as
// ShownVoid and ClosesParagraph.
unsigned KindOf(const QString &name)
{
    static const QHash<QString, unsigned> kinds = [] {
        QHash<QString, unsigned> k;
        for (const char *n : {"br", "img", "hr"})
            k[QLatin1String(n)] |= ShownVoid;
        for (const char *n : {"area", "base", "basefont", "bgsound", "col", "embed", "frame", "input", "keygen", "link",
                              "meta", "param", "source", "track", "wbr"})
            k[QLatin1String(n)] |= DroppedVoid;
        for (const char *n : {"ul", "ol", "dl", "menu", "dir"})
            k[QLatin1String(n)] |= List | ClosesParagraph;
        for (const char *n : {"tr", "td", "th", "thead", "tbody", "tfoot", "caption", "colgroup"})
            k[QLatin1String(n)] |= TablePart;
        for (const char *n : {"address", "article", "aside", "blockquote", "center",  "div",  "fieldset", "footer",
                              "form",    "h1",      "h2",    "h3",         "h4",      "h5",   "h6",       "header",
                              "hr",      "nav",     "p",     "pre",        "section", "table"})
            k[QLatin1String(n)] |= ClosesParagraph;
        for (const char *n : {"table", "td", "th", "caption", "button", "object"})
            k[QLatin1String(n)] |= ParagraphScope;
        k[QStringLiteral("td")] |= Cell;
        k[QStringLiteral("th")] |= Cell;
        k[QStringLiteral("tr")] |= Row;
        for (const char *n : {"thead", "tbody", "tfoot"})
            k[QLatin1String(n)] |= Section;
        k[QStringLiteral("table")] |= Table;
        k[QStringLiteral("p")] |= Paragraph;
        k[QStringLiteral("li")] |= Item;
        k[QStringLiteral("dt")] |= Term;
        k[QStringLiteral("dd")] |= Term;
        k[QStringLiteral("option")] |= Option;
        k[QStringLiteral("select")] |= Select;
        k[QStringLiteral("body")] |= Body;
        k[QStringLiteral("br")] |= LineBreak;
        return k;
    }();
    return kinds.value(name);
}

bool IsSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsAsciiAlnum(QChar c)
{
    return IsAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// ASCII only, with a letter first, so that debris such as a stray quote or '=' never gets into a
// rewritten tag.
bool IsAttributeName(QStringView name)
{
    if (name.isEmpty() || !IsAsciiLetter(name[0]))
        return false;
    for (QChar c : name) {
        if (!IsAsciiAlnum(c) && c != u'-' && c != u'_' && c != u':')
            return false;
    }
    return true;
}

// Serves for one build() only. It holds a view of the page and a reference to the notice, so both
// must outlive it.
class PageBuilder
{
public:
    PageBuilder(QStringView html, const QString &notice)
        : m_in(html)
        , m_notice(notice)
    {
        m_out.reserve(html.size() + notice.size() + 64);
    }

    BoundedPage build();

private:
    // Whether an element is inside a table (a list) shown or flattened.
    enum class Nesting { None, Shown, Flattened };
    // Flattened elements are kept here too, so that their end tags find them: after a flattened
    // table inside a shown one, the first </table> ends the inner table and leaves the outer one
    // open.
    struct Open
    {
        QString name;
        unsigned kind;
        bool shown;
        Nesting table;  // the innermost table around and including this element
        Nesting list;   // the same for lists
    };

    void text(QStringView text);
    void startTag(const QString &name, const QString &attributes);
    void endTag(QStringView name);
    void closeImplied(unsigned kinds, unsigned boundaries);
    void popTo(qsizetype index);
    // The rest of the page is left out.
    void stop()
    {
        m_stopped = true;
        m_cut = true;
    }
    // Counts what an element costs the browser; false when over the budget.
    bool afford(qsizetype cost)
    {
        // Each shown table around an element doubles its cost: 10 counts as 40 inside two tables.
        // MaxTableDepth keeps the shift small.
        m_cost += cost << m_tables;
        if (m_cost <= MaxCost)
            return true;
        stop();
        return false;
    }
    // Keeps m_openKinds: the kinds of which an element shown is open.
    void countOpen(unsigned kind, int delta)
    {
        // An element can be of several kinds and then moves several counters. Each +1 at a shown
        // start tag needs its -1 in popTo(), or m_openKinds would name kinds no longer open.
        for (int bit = 0; bit < KindBits; ++bit) {
            if (kind & (1u << bit)) {
                m_openCount[bit] += delta;
                if (m_openCount[bit] > 0)
                    m_openKinds |= 1u << bit;
                else
                    m_openKinds &= ~(1u << bit);
            }
        }
    }
    // Each entry carries the state it inherited, so the innermost one answers without a search.
    Nesting table() const { return m_open.isEmpty() ? Nesting::None : m_open.last().table; }
    Nesting list() const { return m_open.isEmpty() ? Nesting::None : m_open.last().list; }
    // Skips a raw text element's content and its end tag from m_at on; the
    // content is returned.
    QStringView rawText(QStringView name);

    QStringView m_in;
    qsizetype m_at = 0;
    const QString &m_notice;
    QString m_out;
    QList<Open> m_open;
    // Where in m_open the elements shown are.
    QList<qsizetype> m_shown;
    int m_openCount[KindBits] = {};
    unsigned m_openKinds = 0;
    // Stays 0 on a page without a body tag, which puts the notice at the very front.
    qsizetype m_noticeAt = 0;
    bool m_bodySeen = false;
    int m_lists = 0;
    int m_tables = 0;
    qsizetype m_cost = 0;
    // Characters since the last tag that starts or ends a block.
    qsizetype m_run = 0;
    qsizetype m_styleChars = 0;
    // Set when anything was left out, while m_stopped means that the rest of the page is not read
    // at all.
    bool m_cut = false;
    bool m_stopped = false;
};

// Only '<' is escaped. An '&' is passed on as it is, so the page's own entities keep their
// meaning.
void PageBuilder::text(QStringView text)
{
    if (m_stopped || text.isEmpty())
        return;
    const qsizetype before = m_out.size();
    for (QChar c : text) {
        if (c == u'<')
            m_out += QLatin1String("&lt;");
        else
            m_out += c;
    }
    // The escaped text is charged, not the input, so one '<' counts as four characters. m_run
    // carries over from earlier calls: an inline tag such as <b> between two pieces of text does
    // not make the block shorter.
    for (qsizetype i = before; i < m_out.size(); ++i) {
        // A block's characters cost the more the longer it is.
        m_cost += qsizetype(TextCost * (1 + m_run / LongRun)) << m_tables;
        ++m_run;
        if (m_cost <= MaxCost)
            continue;
        // Cut at a space near the end of what fits, never inside an entity.
        qsizetype end = i;
        // Looks at no more than the last 100 characters that fit; without a space among them the
        // cut stays at i.
        for (qsizetype j = i; j > before && j > i - 100; --j) {
            if (IsSpace(m_out[j - 1])) {
                end = j;
                break;
            }
        }
        // With "ab&lt;c" cut at 4, the '&' is at 2 and its ';' at 5, past the cut, so the cut
        // moves to 2 and "ab" is left. An '&' with no ';' after it is plain text and stays. The
        // test for end > before also keeps -1 from lastIndexOf(), where it would mean the last
        // character.
        const qsizetype amp = end > before ? m_out.lastIndexOf(u'&', end - 1) : -1;
        if (amp >= before && m_out.indexOf(u';', amp) >= end)
            end = amp;
        m_out.truncate(end);
        stop();
        return;
    }
}

// Closes the element at index and all those inside it, innermost first, so the output stays
// properly nested. Flattened elements leave the stack without a word, as their start tag was never
// written.
void PageBuilder::popTo(qsizetype index)
{
    while (m_open.size() > index) {
        const Open open = m_open.takeLast();
        if (!open.shown)
            continue;
        // The last entry of m_shown is the index of the innermost shown element, the one just
        // taken off, because startTag() adds to both lists together.
        m_shown.removeLast();
        countOpen(open.kind, -1);
        if (PageBounds::EndsTextRun(open.name))
            m_run = 0;
        m_out += QLatin1String("</") + open.name + QLatin1Char('>');
        if (open.kind & List)
            --m_lists;
        else if (open.kind & Table)
            --m_tables;
    }
}

// Closes the nearest open element of one of kinds, unless one of boundaries comes first. In a list
// inside an item, the first inner <li> meets the inner list and leaves the outer item open; the
// second one closes the first. m_openKinds spares the search when there is nothing to close.
void PageBuilder::closeImplied(unsigned kinds, unsigned boundaries)
{
    if (!(m_openKinds & kinds))
        return;
    // Only what the browser will see counts: a flattened list around an
    // item is no boundary.
    const qsizetype last = qMax<qsizetype>(0, m_shown.size() - ImpliedSearch);
    for (qsizetype i = m_shown.size() - 1; i >= last; --i) {
        const unsigned kind = m_open[m_shown[i]].kind;
        if (kind & kinds) {
            popTo(m_shown[i]);
            return;
        }
        if (kind & boundaries)
            return;
    }
}

// Elements left open inside the partner are closed with it: for <b><i></b> both end, and a later
// </i> finds nothing and is ignored. Flattened elements count here, unlike in closeImplied().
void PageBuilder::endTag(QStringView name)
{
    const qsizetype last = qMax<qsizetype>(0, m_open.size() - EndTagSearch);
    for (qsizetype i = m_open.size() - 1; i >= last; --i) {
        if (m_open[i].name == name) {
            popTo(i);
            return;
        }
    }
    // An end tag without its start tag says nothing.
}

// Expects name in lower case and attributes as build() writes them, each with a space before it.
// The element is dropped, flattened or shown; a shown one first closes what it implicitly ends,
// then is checked against the depth limits, charged, written and put on the stack.
void PageBuilder::startTag(const QString &name, const QString &attributes)
{
    const unsigned kind = KindOf(name);
    if (kind & DroppedVoid)
        return;
    const auto tag = [&] { return QLatin1Char('<') + name + attributes + QLatin1Char('>'); };
    if (kind & ShownVoid) {
        // Of the void elements shown, this concerns hr, which ends an open paragraph.
        if (kind & ClosesParagraph)
            closeImplied(Paragraph, ParagraphScope);
        // A line break lengthens its block, and long blocks cost the most.
        const QString shown = tag();
        if (afford(((kind & LineBreak) ? LineBreakCost : ElementCost) + shown.size())) {
            m_out += shown;
            if (PageBounds::EndsTextRun(name))
                m_run = 0;
        }
        return;
    }

    // Parts of a table that is not there say nothing, and close nothing;
    // those of a flattened table go with it.
    bool shown = true;
    // Without this a <td> of a flattened table would close the cell of the shown table around it.
    if ((kind & TablePart) && table() != Nesting::Shown) {
        shown = false;
        if (table() == Nesting::Flattened)
            m_cut = true;
    }
    // The items of a flattened list go with it: they would be as many blocks.
    if ((kind & (Item | Term)) && list() == Nesting::Flattened) {
        shown = false;
        m_cut = true;
    }
    if (shown) {
        if (kind & ClosesParagraph)
            closeImplied(Paragraph, ParagraphScope);
        if (kind & Item)
            closeImplied(Item, List | Table);
        else if (kind & Term)
            closeImplied(Term, List | Table);
        else if (kind & Cell)
            closeImplied(Cell, Row | Table);
        else if (kind & Option)
            closeImplied(Option, Select);
        // The cell is closed on its own first because it may stand in the table without a row,
        // where the search for a row would stop at the table and leave it open. A new row leaves
        // its section open; a new section goes on to close the previous one.
        if (kind & (Row | Section)) {
            closeImplied(Cell, Row | Table);
            closeImplied(Row, Table | Section);
        }
        if (kind & Section)
            closeImplied(Section, Table);
        // Measured after the implied closings, which make room: at the depth limit an <li> that
        // has just closed its predecessor takes the freed place. Only shown elements count.
        shown = m_shown.size() < MaxDepth;
        if (kind & Table)
            shown = shown && m_tables < MaxTableDepth;
        else if (kind & List)
            shown = shown && m_lists < MaxListDepth;
        if (!shown)
            m_cut = true;
    }
    if (!shown) {
        // Past MaxStack a flattened element is not remembered, which bounds the memory that a page
        // of endless start tags can take.
        if (m_open.size() < MaxStack)
            m_open.append({name, kind, false, (kind & Table) ? Nesting::Flattened : table(),
                           (kind & List) ? Nesting::Flattened : list()});
        return;
    }
    const QString shownTag = tag();
    // When the budget refuses the tag, nothing has been written or put on the stack yet, so output
    // and stack still agree.
    if (!afford(ElementCost + shownTag.size() + ((kind & Cell) ? CellCost : 0)))
        return;

    m_out += shownTag;
    if (PageBounds::EndsTextRun(name))
        m_run = 0;
    // Only the first body tag sets the place, right behind the tag.
    if ((kind & Body) && !m_bodySeen) {
        m_bodySeen = true;
        m_noticeAt = m_out.size();
    }
    if (kind & Table)
        ++m_tables;
    else if (kind & List)
        ++m_lists;
    countOpen(kind, +1);
    // Must come before the append to m_open: the size is the index the new element is about to
    // get.
    m_shown.append(m_open.size());
    m_open.append(
        {name, kind, true, (kind & Table) ? Nesting::Shown : table(), (kind & List) ? Nesting::Shown : list()});
}

// Content without an end tag runs to the end of the page.
QStringView PageBuilder::rawText(QStringView name)
{
    const QString end = QLatin1String("</") + name.toString();
    qsizetype at = m_at;
    for (;;) {
        const qsizetype found = m_in.indexOf(end, at, Qt::CaseInsensitive);
        if (found < 0) {
            const QStringView content = m_in.mid(m_at);
            m_at = m_in.size();
            return content;
        }
        const qsizetype after = found + end.size();
        // A longer name is no end tag: "</scripts>" does not end a script, and the search goes on
        // behind it.
        if (after < m_in.size() && IsAsciiAlnum(m_in[after])) {
            at = after;
            continue;
        }
        const QStringView content = m_in.mid(m_at, found - m_at);
        const qsizetype close = m_in.indexOf(u'>', after);
        m_at = close < 0 ? m_in.size() : close + 1;
        return content;
    }
}

BoundedPage PageBuilder::build()
{
    const qsizetype n = m_in.size();
    // Each pass moves m_at forward by at least one character, so the loop ends on any input.
    while (m_at < n && !m_stopped) {
        qsizetype lt = m_in.indexOf(u'<', m_at);
        if (lt < 0)
            lt = n;
        text(m_in.mid(m_at, lt - m_at));
        m_at = lt;
        if (m_at >= n)
            break;
        const QChar next = m_at + 1 < n ? m_in[m_at + 1] : QChar();
        if (next == u'!' || next == u'?') {
            // A comment, a doctype or a processing instruction.
            qsizetype end;
            // A '>' inside a comment does not end it, so comments need a search of their own. One
            // that is never closed takes the rest of the page with it.
            if (m_in.mid(m_at, 4) == QLatin1String("<!--")) {
                end = m_in.indexOf(QLatin1String("-->"), m_at + 4);
                end = end < 0 ? n : end + 3;
            } else {
                end = m_in.indexOf(u'>', m_at + 2);
                end = end < 0 ? n : end + 1;
            }
            m_at = end;
            continue;
        }
        if (next == u'/') {
            qsizetype j = m_at + 2;
            while (j < n && IsAsciiAlnum(m_in[j]))
                ++j;
            const QString name = m_in.mid(m_at + 2, j - m_at - 2).toString().toLower();
            const qsizetype close = m_in.indexOf(u'>', j);
            // Whatever stands between the name and '>' is ignored, and "</>" is skipped as a
            // whole.
            m_at = close < 0 ? n : close + 1;
            if (!name.isEmpty() && close >= 0)
                endTag(name);
            continue;
        }
        // A '<' that starts no tag is text: "a < b" comes out as "a &lt; b".
        if (!IsAsciiLetter(next)) {
            text(u"<");
            ++m_at;
            continue;
        }

        // A start tag: its name, then its attributes, each quoted anew.
        qsizetype j = m_at + 1;
        // The name ends at the first character that is no letter or digit: <my-tag x> gives "my",
        // and "-tag" is then read as an attribute and rejected, which leaves <my x>.
        while (j < n && IsAsciiAlnum(m_in[j]))
            ++j;
        const QString name = m_in.mid(m_at + 1, j - m_at - 1).toString().toLower();
        QString attributes;
        int count = 0;
        bool complete = false;
        while (j < n) {
            while (j < n && (IsSpace(m_in[j]) || m_in[j] == u'/'))
                ++j;
            if (j >= n)
                break;
            if (m_in[j] == u'>') {
                ++j;
                complete = true;
                break;
            }
            const qsizetype nameAt = j;
            ++j;  // a stray '=' starts a name
            while (j < n && !IsSpace(m_in[j]) && m_in[j] != u'/' && m_in[j] != u'>' && m_in[j] != u'=')
                ++j;
            const QStringView attribute = m_in.mid(nameAt, j - nameAt);
            while (j < n && IsSpace(m_in[j]))
                ++j;
            QStringView value;
            bool hasValue = false;
            if (j < n && m_in[j] == u'=') {
                ++j;
                while (j < n && IsSpace(m_in[j]))
                    ++j;
                if (j < n && (m_in[j] == u'"' || m_in[j] == u'\'')) {
                    // The search runs to the matching quote, so a '>' inside the value does not
                    // end the tag. Without a matching quote the tag stays incomplete and is
                    // dropped with the rest of the page.
                    const qsizetype close = m_in.indexOf(m_in[j], j + 1);
                    if (close < 0) {
                        j = n;
                        break;
                    }
                    value = m_in.mid(j + 1, close - j - 1);
                    j = close + 1;
                } else {
                    const qsizetype valueAt = j;
                    // A '/' belongs to an unquoted value, which keeps href=/a/b whole.
                    while (j < n && !IsSpace(m_in[j]) && m_in[j] != u'>')
                        ++j;
                    value = m_in.mid(valueAt, j - valueAt);
                }
                hasValue = true;
            }
            // Attributes beyond MaxAttributes or with an unfit name are left out without counting
            // as a cut.
            if (count < MaxAttributes && IsAttributeName(attribute)) {
                ++count;
                attributes += QLatin1Char(' ') + attribute.toString().toLower();
                if (hasValue) {
                    attributes += QLatin1String("=\"");
                    // Values may have come in single quotes or none and are written in double
                    // ones, so a '"' inside must be escaped: 'say "hi"' becomes "say
                    // &quot;hi&quot;". An '&' stays, as the page's entities are already in place.
                    for (QChar c : value) {
                        if (c == u'"')
                            attributes += QLatin1String("&quot;");
                        else if (c == u'<')
                            attributes += QLatin1String("&lt;");
                        else
                            attributes += c;
                    }
                    attributes += QLatin1Char('"');
                }
            }
        }
        // rawText() reads from m_at, so it has to stand behind the tag before the branches below.
        m_at = j;
        // A tag the page never finished is no tag.
        if (!complete)
            break;

        // Tag and content both go, and the notice is not called for on their account.
        if (name == QLatin1String("script")) {
            rawText(name);
        } else if (name == QLatin1String("style")) {
            const QStringView css = rawText(name);
            // A sheet is charged as one element whatever its length, so the length has this limit
            // of its own, summed over all sheets. One that does not fit is skipped and the page
            // goes on.
            if (m_styleChars + css.size() > MaxStyleChars) {
                m_cut = true;
                continue;
            }
            m_styleChars += css.size();
            if (!afford(ElementCost))
                continue;
            m_out += QLatin1String("<style") + attributes + QLatin1Char('>');
            // A blank in place of '<' keeps anything in the sheet from being read as a tag.
            for (QChar c : css)
                m_out += c == u'<' ? QChar(u' ') : c;
            m_out += QLatin1String("</style>");
        } else if (name == QLatin1String("title") || name == QLatin1String("textarea")) {
            // Tags in here are plain text, so the content goes through text(): "a<b>" in a title
            // comes out as "a&lt;b>".
            const QStringView content = rawText(name);
            startTag(name, attributes);
            text(content);
            endTag(name);
        } else {
            startTag(name, attributes);
        }
    }
    // Runs after an early stop as well, so a page cut short still has its end tags. The notice
    // goes in as HTML, neither escaped nor charged.
    popTo(0);
    if (m_cut)
        m_out.insert(m_noticeAt, m_notice);
    return {m_out, m_cut};
}

}  // namespace

// A br is not among them, so text on both sides of it counts as one run. "html" is named here
// because KindOf() does not know it.
bool PageBounds::EndsTextRun(QStringView name)
{
    const unsigned kind = KindOf(name.toString());
    return (kind & (ClosesParagraph | List | Table | TablePart | Item | Term | Body)) || name == QLatin1String("li")
        || name == QLatin1String("html");
}

BoundedPage BoundPanelPage(QStringView html, const QString &notice)
{
    return PageBuilder(html, notice).build();
}

}  // namespace telvoro
