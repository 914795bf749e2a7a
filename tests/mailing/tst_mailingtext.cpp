// A mailing's text with fields: the grammar as a table, and the names by
// number. What each recipient's request and journal record carry is in
// tst_mailing.

#include "addressbook/addressbookentries.h"
#include "addressbook/addressbookfile.h"
#include "mailing/mailingtext.h"

#include <QTest>

using namespace telvoro;

using namespace Qt::StringLiterals;

// Works on MailingText and NamesByPhoneKey directly, without a server or a running mailing. A
// grammar row holds one template with a first and a last name, and grammar() checks four answers
// of the same MailingText against it.
class TestMailingText : public QObject
{
    Q_OBJECT
private slots:
    void grammar_data();
    void grammar();
    void namesByNumber();
};

void TestMailingText::grammar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("error");
    // True when the text holds neither a field nor doubled braces and so comes out as written;
    // lone braces do not change that.
    QTest::addColumn<bool>("plain");
    QTest::addColumn<bool>("missesName");

    const QString a = u"Анна"_s, p = u"Петрова"_s;
    QTest::newRow("plain") << u"Привет всем"_s << a << p << u"Привет всем"_s << QString() << true << false;
    QTest::newRow("first name") << u"Здравствуйте, {Имя}!"_s << a << p << u"Здравствуйте, Анна!"_s << QString() << false
                                << false;
    QTest::newRow("both") << u"{Фамилия} {Имя}"_s << a << p << u"Петрова Анна"_s << QString() << false << false;
    QTest::newRow("twice") << u"{Имя}, {Имя}!"_s << a << p << u"Анна, Анна!"_s << QString() << false << false;
    // Doubled braces give one literal brace each, so {{Имя}} comes out as {Имя} and is not filled
    // in, while the single pair after it is.
    QTest::newRow("doubled braces") << u"{{Имя}} = {Имя}"_s << a << p << u"{Имя} = Анна"_s << QString() << false
                                    << false;
    QTest::newRow("braces alone") << u"a {{ b }} c"_s << a << p << u"a { b } c"_s << QString() << false << false;
    // Read from the left, {{ gives a brace, {Имя} is the field, and the remaining }} gives the
    // closing brace.
    QTest::newRow("field in braces") << u"{{{Имя}}}"_s << a << p << u"{Анна}"_s << QString() << false << false;
    QTest::newRow("lone braces stay") << u"цена } 5 :-{"_s << a << p << u"цена } 5 :-{"_s << QString() << true << false;
    QTest::newRow("lone brace beside a field")
        << u"{Имя} :-{"_s << a << p << u"Анна :-{"_s << QString() << false << false;
    // The known field is still filled and the unknown one stays as written, with error() naming
    // it.
    QTest::newRow("unknown field") << u"Уважаемый {Имя} {Отчество}"_s << a << p << u"Уважаемый Анна {Отчество}"_s
                                   << u"неизвестное поле {Отчество}"_s << false << false;
    QTest::newRow("first unknown is named")
        << u"{X} {Y}"_s << a << p << u"{X} {Y}"_s << u"неизвестное поле {X}"_s << false << false;
    QTest::newRow("empty field name") << u"{}"_s << a << p << u"{}"_s << u"неизвестное поле {}"_s << false << false;
    QTest::newRow("case counts") << u"{имя}"_s << a << p << u"{имя}"_s << u"неизвестное поле {имя}"_s << false << false;
    QTest::newRow("latin") << u"{Name}"_s << a << p << u"{Name}"_s << u"неизвестное поле {Name}"_s << false << false;
    QTest::newRow("empty first name") << u"Здравствуйте, {Имя}!"_s << QString() << p << u"Здравствуйте, !"_s
                                      << QString() << false << true;
    QTest::newRow("empty last name") << u"{Имя} {Фамилия}"_s << a << QString() << u"Анна "_s << QString() << false
                                     << true;
    // A missing name matters if the text uses it; here the last name is empty, but {Фамилия} does
    // not occur.
    QTest::newRow("unused empty field") << u"{Имя}"_s << a << QString() << u"Анна"_s << QString() << false << false;
    QTest::newRow("Cyrillic and emoji names")
        << u"Привет, {Имя} 😀"_s << u"Ёжик"_s << u"Ъ"_s << u"Привет, Ёжик 😀"_s << QString() << false << false;
    QTest::newRow("line breaks around") << u"{Имя}\r\nвторая\r\n{Фамилия}"_s << a << p << u"Анна\r\nвторая\r\nПетрова"_s
                                        << QString() << false << false;
    // The line break turns the pair into lone braces, so there is no unknown-field error and the
    // text stays plain.
    QTest::newRow("line break inside braces is no field")
        << u"{Им\r\nя}"_s << a << p << u"{Им\r\nя}"_s << QString() << true << false;
    // The first name is itself {Фамилия} and must come out literally. Inserted names are not
    // scanned again, or this would become Петрова.
    QTest::newRow("a name with braces stays")
        << u"{Имя}"_s << u"{Фамилия}"_s << p << u"{Фамилия}"_s << QString() << false << false;
}

void TestMailingText::grammar()
{
    QFETCH(QString, text);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, result);
    QFETCH(QString, error);
    QFETCH(bool, plain);
    QFETCH(bool, missesName);
    const MailingText fields(text);
    // textFor() is checked for the faulty templates too, so it must give a result even when
    // error() is set.
    QCOMPARE(fields.textFor({first, last}), result);
    QCOMPARE(fields.error(), error);
    QCOMPARE(fields.isPlain(), plain);
    QCOMPARE(fields.missesName({first, last}), missesName);
}

void TestMailingText::namesByNumber()
{
    // Without separators the first two phones are both +79001112233, and the last entry has no
    // phone to serve as a key, so four entries leave two names. The second entry must not replace
    // the first.
    const AddressBookEntries book(QList<AddressBookEntry>{{u"Анна"_s, u"Петрова"_s, u"+7 (900) 111-22-33"_s, QString()},
                                                          {u"Другая"_s, u"Анна"_s, u"+7900111-2233"_s, QString()},
                                                          {u"Пётр"_s, QString(), u"7333"_s, QString()},
                                                          {u"Без"_s, u"номера"_s, QString(), QString()}});
    const QHash<QString, RecipientNames> names = NamesByPhoneKey(book);
    QCOMPARE(names.size(), 2);
    QCOMPARE(names.value(u"+79001112233"_s).firstName, u"Анна"_s);  // the first of a number
    QCOMPARE(names.value(u"+79001112233"_s).lastName, u"Петрова"_s);
    QCOMPARE(names.value(u"7333"_s).firstName, u"Пётр"_s);
}

// This main makes the file a test program of its own, separate from tst_mailing.
QTEST_GUILESS_MAIN(TestMailingText)
#include "tst_mailingtext.moc"
