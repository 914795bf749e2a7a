/*
 * Feeds ParseSendOptions lists of command-line arguments and compares what comes back: the parsed
 * options in one table, the exact Russian error text in the other. Qt Test runs each table row
 * through the slot that shares the table's name without the _data suffix, and that slot fetches
 * the columns by name. A column's name and type must therefore agree between addColumn and QFETCH.
 */
#include "send/sendoptions.h"

#include <QTest>

using namespace telvoro;
using namespace Qt::StringLiterals;

class TestSendOptions : public QObject
{
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
};

void TestSendOptions::accepted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("name");  // "<unset>" when not given
    QTest::addColumn<QString>("text");  // "<unset>" when not given
    QTest::addColumn<int>("timeout");

    // A QString column cannot hold an absent optional, so this marker stands for it. It keeps "not
    // given" apart from "given but empty": --name= expects an empty name, while the text of that
    // row stays <unset>.
    const QString unset = u"<unset>"_s;
    QTest::newRow("long, separate values")
        << QStringList{u"--phone"_s, u"7333"_s, u"--name"_s, u"Иван"_s, u"--text"_s, u"Привет"_s} << u"7333"_s
        << u"Иван"_s << u"Привет"_s << 60;
    // Only the first = separates the name from the value, so --text=a=b yields the text a=b.
    QTest::newRow("long with =") << QStringList{u"--phone=+7 333"_s, u"--text=a=b"_s, u"--timeout=5"_s} << u"+7 333"_s
                                 << unset << u"a=b"_s << 5;
    QTest::newRow("short, attached and separate")
        << QStringList{u"-p7333"_s, u"-n"_s, u"Иван"_s, u"-t"_s, u"-"_s} << u"7333"_s << u"Иван"_s << u"-"_s << 60;
    // A value may look like an option: it is the option's value all the same.
    QTest::newRow("value that starts with a dash")
        << QStringList{u"-p"_s, u"1"_s, u"--text"_s, u"--quiet"_s} << u"1"_s << unset << u"--quiet"_s << 60;
    QTest::newRow("empty values are values")
        << QStringList{u"-p"_s, u""_s, u"--name="_s} << u""_s << u""_s << unset << 60;
    QTest::newRow("-- ends the options") << QStringList{u"-p"_s, u"1"_s, u"--"_s} << u"1"_s << unset << unset << 60;
}

void TestSendOptions::accepted()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, phone);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, timeout);

    const SendOptionsResult result = ParseSendOptions(arguments);
    // Compared first because a failed QCOMPARE leaves the slot: a refused row then reports the
    // parser's error text, not a puzzling mismatch in the phone.
    QCOMPARE(result.error, QString());
    QCOMPARE(result.options.phone, phone);
    QCOMPARE(result.options.name.value_or(u"<unset>"_s), name);
    QCOMPARE(result.options.text.value_or(u"<unset>"_s), text);
    QCOMPARE(result.options.timeoutSeconds, timeout);
}

void TestSendOptions::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("no phone") << QStringList{u"-n"_s, u"x"_s} << u"Не указан номер телефона (--phone)"_s;
    QTest::newRow("unknown long") << QStringList{u"-p"_s, u"1"_s, u"--colour=red"_s}
                                  << u"Неизвестный параметр: --colour"_s;
    QTest::newRow("unknown short") << QStringList{u"-x"_s} << u"Неизвестный параметр: -x"_s;
    QTest::newRow("missing value") << QStringList{u"-p"_s, u"1"_s, u"-t"_s} << u"После -t не указано значение"_s;
    QTest::newRow("value for a switch") << QStringList{u"-p"_s, u"1"_s, u"--quiet=yes"_s}
                                        << u"Параметр --quiet не принимает значения"_s;
    QTest::newRow("--at with --gateway")
        << QStringList{u"-p"_s, u"1"_s, u"--at"_s, u"2030-01-01 09:00"_s, u"--gateway"_s, u"http://x"_s}
        << u"--gateway нельзя указать вместе с --at: отложенное сообщение отправит программа Telvoro через свой шлюз"_s;
    // -p and --phone are one option, so mixing the two spellings still counts as giving it twice.
    QTest::newRow("twice") << QStringList{u"-p"_s, u"1"_s, u"--phone"_s, u"2"_s} << u"Параметр --phone указан дважды"_s;
    QTest::newRow("stray word") << QStringList{u"-p"_s, u"1"_s, u"Привет"_s}
                                << u"Лишний аргумент: «Привет». Текст сообщения задаётся через --text или "
                                   u"стандартный ввод."_s;
    // 0 and 3601 lie just outside the accepted range of 1 to 3600. -1 follows --timeout, so it is
    // read as that option's value and refused as a number, not as an unknown option.
    for (const char *bad : {"0", "-1", "1.5", "abc", "3601"}) {
        QTest::newRow(qPrintable(u"timeout "_s + QLatin1String(bad)))
            << QStringList{u"-p"_s, u"1"_s, u"--timeout"_s, QLatin1String(bad)}
            << u"Время ожидания --timeout должно быть целым числом секунд от 1 до 3600, а не «%1»"_s.arg(
                   QLatin1String(bad));
    }
}

void TestSendOptions::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QCOMPARE(ParseSendOptions(arguments).error, error);
}

QTEST_GUILESS_MAIN(TestSendOptions)
#include "tst_sendoptions.moc"
