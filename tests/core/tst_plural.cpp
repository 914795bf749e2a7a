// The Russian count forms: the teens take the "many" form whatever their
// last digit, and the hundreds repeat the pattern.

#include "core/plural.h"

#include <QtTest>

using namespace telvoro;
using namespace Qt::StringLiterals;

// Checks the word PluralForm picks for a count. QtTest calls forms_data() to fill a table of
// counts and expected words, then runs forms() once for each row.
class TestPlural : public QObject
{
    Q_OBJECT
private slots:
    void forms_data();
    void forms();
};

void TestPlural::forms_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("word");

    // The expected word follows the last two digits, then the last one: 111 ends in 11 and takes
    // the "many" form, while 121 ends in 21 and takes the singular. Negative counts go by
    // magnitude, so -3 matches 3 and -12 matches 12.
    const struct
    {
        qint64 count;
        const char16_t *word;
    } rows[] = {
        {0, u"символов"},  {1, u"символ"},     {2, u"символа"},    {4, u"символа"},    {5, u"символов"},
        {10, u"символов"}, {11, u"символов"},  {12, u"символов"},  {14, u"символов"},  {15, u"символов"},
        {20, u"символов"}, {21, u"символ"},    {22, u"символа"},   {24, u"символа"},   {25, u"символов"},
        {101, u"символ"},  {111, u"символов"}, {112, u"символов"}, {114, u"символов"}, {121, u"символ"},
        {201, u"символ"},  {202, u"символа"},  {204, u"символа"},  {205, u"символов"}, {211, u"символов"},
        {1001, u"символ"}, {-1, u"символ"},    {-3, u"символа"},   {-12, u"символов"},
    };
    for (const auto &row : rows)
        QTest::newRow(QByteArray::number(row.count)) << row.count << QString::fromUtf16(row.word);
}

void TestPlural::forms()
{
    QFETCH(qint64, count);
    QFETCH(QString, word);
    QCOMPARE(PluralForm(count, u"символ"_s, u"символа"_s, u"символов"_s), word);
}

QTEST_APPLESS_MAIN(TestPlural)
#include "tst_plural.moc"
