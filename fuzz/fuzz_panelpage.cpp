// The light panel's page preparation: any page is rebuilt without a crash
// into a well-formed one within the bounds, and a rebuilt page is left as
// it is.

#include "fuzzcheck.h"
#include "infopanel/pagebounds.h"

#include <QList>

#include <cstdint>

using namespace telvoro;

namespace {

bool IsList(const QString &name)
{
    return name == QLatin1String("ul") || name == QLatin1String("ol") || name == QLatin1String("dl")
        || name == QLatin1String("menu") || name == QLatin1String("dir");
}

// Reads the rebuilt form: every tag opened is closed in order, text holds no
// '<', and nesting, tables, lists and the cost stay within the bounds.
void CheckShape(const QString &html)
{
    QList<QString> open;
    qsizetype cost = 0;
    qsizetype run = 0;
    int tables = 0;
    int lists = 0;
    qsizetype at = 0;
    const qsizetype n = html.size();
    while (at < n) {
        const qsizetype lt = html.indexOf(u'<', at);
        for (qsizetype i = at; i < (lt < 0 ? n : lt); ++i)
            cost += qsizetype(PageBounds::TextCost * (1 + run++ / PageBounds::LongRun)) << tables;
        if (lt < 0)
            break;
        FUZZ_CHECK(lt + 1 < n);
        const bool end = html[lt + 1] == u'/';
        qsizetype j = lt + (end ? 2 : 1);
        const qsizetype nameAt = j;
        while (j < n && html[j].isLetterOrNumber() && html[j].unicode() < 128)
            ++j;
        const QString name = html.mid(nameAt, j - nameAt);
        FUZZ_CHECK(!name.isEmpty());
        FUZZ_CHECK(name == name.toLower());
        // To the end of the tag; values are in double quotes.
        bool quoted = false;
        while (j < n && (quoted || html[j] != u'>')) {
            if (html[j] == u'"')
                quoted = !quoted;
            FUZZ_CHECK(html[j] != u'<');
            ++j;
        }
        FUZZ_CHECK(j < n);
        at = j + 1;
        if (PageBounds::EndsTextRun(name))
            run = 0;
        if (end) {
            FUZZ_CHECK(!open.isEmpty() && open.last() == name);
            open.removeLast();
            if (name == QLatin1String("table"))
                --tables;
            else if (IsList(name))
                --lists;
            continue;
        }
        qsizetype elementCost = name == QLatin1String("br") ? PageBounds::LineBreakCost : PageBounds::ElementCost;
        if (name == QLatin1String("td") || name == QLatin1String("th"))
            elementCost += PageBounds::CellCost;
        if (name != QLatin1String("style"))
            elementCost += at - lt;
        cost += elementCost << tables;
        FUZZ_CHECK(cost <= PageBounds::MaxCost);
        if (name == QLatin1String("br") || name == QLatin1String("img") || name == QLatin1String("hr"))
            continue;
        if (name == QLatin1String("style")) {
            const qsizetype close = html.indexOf(QLatin1String("</style>"), at);
            FUZZ_CHECK(close >= 0);
            FUZZ_CHECK(html.mid(at, close - at).indexOf(u'<') < 0);
            at = close + 8;
            continue;
        }
        open.append(name);
        FUZZ_CHECK(open.size() <= PageBounds::MaxDepth);
        if (name == QLatin1String("table"))
            FUZZ_CHECK(++tables <= PageBounds::MaxTableDepth);
        else if (IsList(name))
            FUZZ_CHECK(++lists <= PageBounds::MaxListDepth);
    }
    FUZZ_CHECK(open.isEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const BoundedPage bounded = BoundPanelPage(page, QString());
    CheckShape(bounded.html);

    // Rebuilding the rebuilt page changes nothing and cuts nothing.
    const BoundedPage again = BoundPanelPage(bounded.html, QString());
    FUZZ_CHECK(!again.cut);
    FUZZ_CHECK(again.html == bounded.html);

    // The notice comes with a cut page, and only then.
    const QString notice = QStringLiteral("<p>cut</p>");
    const BoundedPage noted = BoundPanelPage(page, notice);
    FUZZ_CHECK(noted.cut == bounded.cut);
    if (noted.cut)
        FUZZ_CHECK(noted.html.size() == bounded.html.size() + notice.size() && noted.html.contains(notice));
    else
        FUZZ_CHECK(noted.html == bounded.html);
    return 0;
}
