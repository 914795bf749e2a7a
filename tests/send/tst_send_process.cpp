// telvoro-send as a user's script runs it: the real executable as a child,
// copied into a folder of its own (its data folder), against the loopback
// gateway.

#include "core/settings.h"
#include "journal/journal.h"
#include "outbox/outboxfile.h"
#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/gatewaysend.h"
#include "support/childprocess.h"
#include "support/testcerts.h"
#include "support/testfiles.h"
#include "support/testproxy.h"
#include "support/testserver.h"
#include "support/wine.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>
#include <optional>

using namespace telvoro;
using namespace Qt::StringLiterals;

namespace {

// The exit code the description gives each outcome.
int ExitForTest(SendOutcome outcome)
{
    // Unknown falls through to 3. Code 2 has no outcome here: the program gives it for refused
    // arguments or text, before a send is tried.
    return outcome == SendOutcome::Delivered ? 0 : outcome == SendOutcome::NotSent ? 1 : 3;
}

// What one child run left behind. exitCode stays -1 when the child did not start or did not end in
// time, and run() sets -2 after a crash, so neither can pass for one of the program's own codes, 0
// to 3.
struct Run
{
    bool ended = false;
    int exitCode = -1;
    QByteArray out;
    QList<QByteArray> errLines;  // without line ends
    qint64 ms = 0;
};

// Splits at LF, takes one CR off each piece and drops one empty piece at the end. "a\r\nb\r\n"
// splits into "a\r", "b\r" and "", and comes out as a and b. Empty output splits into a single
// empty piece, so a silent child gives an empty list, while a blank line before the final line end
// is kept.
QList<QByteArray> lines(const QByteArray &bytes)
{
    QList<QByteArray> out;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        out.append(line);
    }
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

}  // namespace

class TestSendProcess : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void exitCodes_data();
    void exitCodes();
    void sameRequestAsTheWindow();
    void standardInput_data();
    void standardInput();
    void lengthRule_data();
    void lengthRule();
    void cyrillicArguments();
    void emptyFields_data();
    void emptyFields();
    void nameFromProfile_data();
    void nameFromProfile();
    void gatewayOption_data();
    void gatewayOption();
    void dryRun_data();
    void dryRun();
    void notUtf8Input();
    void closedInput();
    void outputNotWritten_data();
    void outputNotWritten();
    void consoleCodePage_data();
    void consoleCodePage();
    void untrustedCertificate();
    void journalRecords_data();
    void journalRecords();
    void journalOff();
    void journalUnwritable();
    void throughTheProxy_data();
    void throughTheProxy();
    void sendLater_data();
    void sendLater();

private:
    // Runs the copy with arguments; input (when given) is written to its
    // standard input, which is then closed.
    Run run(const QStringList &arguments, const std::optional<QByteArray> &input = std::nullopt,
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), int ms = 60000);
    // The text as --text, or on standard input as a line.
    Run runWithText(QStringList arguments, const QString &text, bool fromInput)
    {
        // The program drops one final line end from standard input, so the LF added here does not
        // reach the message and both ways carry the same text.
        if (fromInput)
            return run(arguments, utf8(text + u"\n"_s));
        // The list was taken by value, so appending leaves the caller's arguments as they were.
        return run(arguments << u"--text"_s << text);
    }
    QString gatewayArg(const TestServer &server) const { return server.baseUrl().toString(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ChildProgram> m_child;
};

void TestSendProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // This object only makes the copy; run() finds it again with useCopyIn(). The program keeps
    // its profile and journal in its own folder, so without a new folder per row one row's journal
    // would be found by the next.
    ChildProgram copy(QStringLiteral(TELVORO_SEND_PATH));
    QVERIFY(copy.copyInto(m_dir->path()));
}

Run TestSendProcess::run(const QStringList &arguments, const std::optional<QByteArray> &input,
                         const QProcessEnvironment &env, int ms)
{
    ChildProgram child(QStringLiteral(TELVORO_SEND_PATH));
    Run result;
    // QVERIFY returns without a value and cannot stand in a function that returns a Run. Failures
    // are printed as warnings instead and the default Run goes back, so callers check ended before
    // the rest.
    if (!child.useCopyIn(m_dir->path())) {
        qWarning("no copy of telvoro-send in %s", qPrintable(m_dir->path()));
        return result;
    }
    QElapsedTimer clock;
    clock.start();
    child.start(env, m_dir->path(), [&arguments](const QStringList &command) { return command + arguments; });
    if (!child.started()) {
        qWarning("telvoro-send did not start: %s", qPrintable(child.process().errorString()));
        return result;
    }
    // An empty input and no input look the same to the child: both give end of file at once.
    if (input)
        child.process().write(*input);
    // Closes once the pending bytes are written. Without it a child that reads its text from
    // standard input would wait for more until the time limit.
    child.process().closeWriteChannel();
    // Waits with the loopback server answering.
    result.ended = child.finished(ms);
    if (!result.ended)
        qWarning("telvoro-send did not end within %d ms", ms);
    result.ms = clock.elapsed();
    if (result.ended) {
        // After a crash QProcess's exit code means nothing, so -2 takes its place.
        result.exitCode = child.process().exitStatus() == QProcess::NormalExit ? child.process().exitCode() : -2;
        result.out = child.output();
        result.errLines = lines(child.errors());
    }
    return result;
}

void TestSendProcess::exitCodes_data()
{
    QTest::addColumn<int>("mode");  // TestServer::Mode; -1: nothing listens
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");  // the one line on standard error, "" for none
    QTest::addColumn<int>("requests");     // what the gateway read

    using M = TestServer::Mode;
    const QStringList none;
    const QStringList quiet{u"--quiet"_s};
    const QStringList fast{u"--timeout"_s, u"1"_s};
    QTest::newRow("delivered") << int(M::Ok) << none << 0 << u"сообщение принято шлюзом"_s << 1;
    QTest::newRow("delivered, quiet") << int(M::Ok) << quiet << 0 << QString() << 1;
    QTest::newRow("gateway refuses") << int(M::ServerError) << none << 1
                                     << u"сообщение не отправлено: Шлюз ответил: 500 Internal Server Error"_s << 1;
    QTest::newRow("gateway refuses, quiet") << int(M::ServerError) << quiet << 1 << QString() << 1;
    QTest::newRow("nothing listens") << -1 << none << 1 << u"сообщение не отправлено: Нет соединения со шлюзом"_s << 0;
    QTest::newRow("dropped after the request")
        << int(M::Close) << none << 3
        << u"исход неизвестен, проверьте, дошло ли сообщение: Соединение со шлюзом разорвано"_s << 1;
    QTest::newRow("gateway hangs") << int(M::Hang) << fast << 3
                                   << u"исход неизвестен, проверьте, дошло ли сообщение: Нет ответа от шлюза за 1 с"_s
                                   << 1;
    QTest::newRow("gateway hangs, quiet") << int(M::Hang) << (fast + quiet) << 3 << QString() << 1;
    QTest::newRow("no phone") << int(M::Ok) << QStringList{u"--phone"_s} << 2
                              << u"После --phone не указано значение (справка: telvoro-send --help)"_s << 0;
}

void TestSendProcess::exitCodes()
{
    QFETCH(int, mode);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(int, requests);

    TestServer server;
    QString gateway = gatewayArg(server);
    // The server still exists in this case but its address is not used, so its count of requests
    // must stay 0.
    if (mode < 0)
        gateway = u"127.0.0.1:%1"_s.arg(FreeLocalPort());
    else
        server.setMode(TestServer::Mode(mode));

    QStringList arguments{u"--gateway"_s, gateway, u"-n"_s, u"Иван"_s, u"-t"_s, u"Привет"_s};
    // For the missing-value row -p is left out, so the lone --phone at the end is the one mention
    // of a phone.
    if (!extra.contains(u"--phone"_s))
        arguments << u"-p"_s << u"7333"_s;
    const Run r = run(arguments + extra);
    QVERIFY(r.ended);
    QCOMPARE(r.exitCode, exitCode);
    // With --quiet the expected list is empty even on failure, which leaves the exit code as the
    // sole sign of the result.
    QCOMPARE(r.errLines,
             message.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{utf8(u"telvoro-send: "_s + message)});
    // Standard output stays empty in a real send; dryRun() checks what is printed there.
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(server.requests().size(), requests);
    // QCOMPARE leaves the test when the counts differ, so the first request exists by now.
    if (requests > 0)
        QCOMPARE(server.requests()[0].body, BuildBody(u"7333", u"Иван", u"Привет"));
}

void TestSendProcess::sameRequestAsTheWindow()
{
    TestServer server;
    const SendRequest request{u"+7333"_s, u"Иван Петров"_s, u"Привет & пока\r\n100% = 😀"_s};
    const Run r = run({u"-p"_s, request.phone, u"-n"_s, request.name, u"-t"_s, u"Привет & пока\n100% = 😀"_s,
                       u"--gateway"_s, gatewayArg(server)});
    QVERIFY(r.ended);
    QCOMPARE(r.exitCode, 0);

    // The window's road: its GatewaySend, in this process.
    GatewayConfig gateway;
    gateway.base = server.baseUrl();
    GatewaySend send(gateway);
    QSignalSpy finished(&send, &GatewaySend::finished);
    QVERIFY(send.start(request));
    QVERIFY(finished.wait(20000));
    QCOMPARE(send.outcome(), SendOutcome::Delivered);

    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests()[0].requestLine, QByteArray("POST /sms/index.php? HTTP/1.1"));
    QCOMPARE(server.requests()[0].raw, server.requests()[1].raw);
}

void TestSendProcess::standardInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");  // as it goes to the gateway

    QTest::newRow("echo's line") << utf8(u"Привет\n"_s) << u"Привет"_s;
    QTest::newRow("no final line end") << utf8(u"Привет"_s) << u"Привет"_s;
    // The last LF is dropped as the end of the input and the middle one becomes CR LF.
    QTest::newRow("LF lines become CR LF") << QByteArray("a\nb\n") << u"a\r\nb"_s;
    QTest::newRow("CR LF lines stay") << QByteArray("a\r\nb\r\n") << u"a\r\nb"_s;
    // Two line ends follow the letter. One is dropped and the other is content, so a CR LF remains
    // in the message.
    QTest::newRow("only the last line's end is dropped") << QByteArray("a\n\n") << u"a\r\n"_s;
    // Nothing is trimmed: two spaces are a message and not an empty text.
    QTest::newRow("spaces are content") << QByteArray("  \n") << u"  "_s;
    // The three mark bytes are not part of the text. Kept, they would put U+FEFF before the first
    // letter.
    QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xEF\xBB\xBF") + utf8(u"Ёлка\n"_s) << u"Ёлка"_s;
}

void TestSendProcess::standardInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, message);

    TestServer server;
    const Run r = run({u"-p"_s, u"7333"_s, u"-n"_s, u"Иван"_s, u"--gateway"_s, gatewayArg(server)}, input);
    QVERIFY(r.ended);
    QCOMPARE(r.errLines, QList<QByteArray>{utf8(u"telvoro-send: сообщение принято шлюзом"_s)});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].body, BuildBody(u"7333", u"Иван", message));
}

void TestSendProcess::lengthRule_data()
{
    QTest::addColumn<bool>("fromInput");
    QTest::addColumn<QString>("text");  // line breaks as "\n"
    QTest::addColumn<int>("count");     // over 200: refused with this count

    for (const bool fromInput : {false, true}) {
        const QString how = fromInput ? u"stdin: "_s : u"--text: "_s;
        // Letters are counted, not bytes: 200 of these take 400 bytes in UTF-8 and are still
        // accepted.
        QTest::newRow(qPrintable(how + u"200 letters"_s)) << fromInput << QString(200, u'я') << 200;
        QTest::newRow(qPrintable(how + u"201 letters"_s)) << fromInput << QString(201, u'я') << 201;
        // 67 letters and 66 breaks: 199; one more line: 202.
        QTest::newRow(qPrintable(how + u"breaks count two, 199"_s))
            << fromInput << QStringList(67, u"a"_s).join(u'\n') << 199;
        // 68 letters and 67 breaks at two each: 68 + 134 = 202.
        QTest::newRow(qPrintable(how + u"breaks count two, 202"_s))
            << fromInput << QStringList(68, u"a"_s).join(u'\n') << 202;
        // 199 + 2 + 1 = 202. Counting the break as one would give 201, which is refused too but
        // with another number in the message.
        QTest::newRow(qPrintable(how + u"199 letters and a break"_s))
            << fromInput << QString(199, u'ж') + u"\nж"_s << 202;
        // QString holds this text as 201 units, since the emoji takes two, so a check based on
        // size() would refuse it.
        QTest::newRow(qPrintable(how + u"a character beyond the BMP counts one"_s))
            << fromInput << QString(199, u'a') + u"😀"_s << 200;
    }
}

void TestSendProcess::lengthRule()
{
    QFETCH(bool, fromInput);
    QFETCH(QString, text);
    QFETCH(int, count);

    TestServer server;
    // On standard input the text gets one more LF from runWithText(). If that were counted, the
    // row with 200 letters would come to 202 and fail.
    const Run r = runWithText({u"-p"_s, u"1"_s, u"-n"_s, u"Иван"_s, u"--gateway"_s, gatewayArg(server)}, text,
                              fromInput);
    QVERIFY(r.ended);
    if (count <= 200) {
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(server.requests().size(), 1);
        QString wire = text;
        // The rows hold bare LF, but the gateway must get CR LF, the two characters that the
        // length rule counts.
        wire.replace(u"\n"_s, u"\r\n"_s);
        QCOMPARE(server.requests()[0].body, BuildBody(u"1", u"Иван", wire));
    } else {
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.errLines,
                 QList<QByteArray>{utf8(u"telvoro-send: Текст длиннее 200 знаков: %1 (перенос строки "
                                        u"считается за два); сообщение не отправлено"_s.arg(count))});
        QCOMPARE(server.requests().size(), 0);
    }
}

void TestSendProcess::cyrillicArguments()
{
    TestServer server;
    const Run r = run({u"-p"_s, u"7333"_s, u"--name"_s, u"Иван"_s, u"--text"_s, u"Привет & пока"_s, u"--gateway"_s,
                       gatewayArg(server)});
    QVERIFY(r.ended);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(server.requests().size(), 1);
    // Written out in full instead of made with BuildBody, which other tests use for the expected
    // body, so a mistake in BuildBody itself shows here. The letters are Windows-1251 bytes in
    // percent form, a space is a plus, the ampersand in the text is %26, and sendsms has no value.
    QCOMPARE(server.requests()[0].body,
             QByteArray("number=7333&name=%C8%E2%E0%ED&message=%CF%F0%E8%E2%E5%F2+%26+%EF%EE%EA%E0&sendsms"));
}

void TestSendProcess::emptyFields_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    QTest::newRow("phone") << QStringList{u"-p"_s, u""_s, u"-n"_s, u"a"_s, u"-t"_s, u"b"_s} << QByteArray()
                           << u"Номер телефона пуст"_s;
    // An empty -n differs from no -n. Here the name is refused as empty, while a left-out option
    // makes the program look in the profile, as nameFromProfile() shows.
    QTest::newRow("name") << QStringList{u"-p"_s, u"1"_s, u"-n"_s, u""_s, u"-t"_s, u"b"_s} << QByteArray()
                          << u"Имя отправителя пусто"_s;
    QTest::newRow("text") << QStringList{u"-p"_s, u"1"_s, u"-n"_s, u"a"_s, u"-t"_s, u""_s} << QByteArray()
                          << u"Текст сообщения пуст"_s;
    // Without -t the text comes from standard input, which here ends at once.
    QTest::newRow("standard input") << QStringList{u"-p"_s, u"1"_s, u"-n"_s, u"a"_s} << QByteArray()
                                    << u"Текст сообщения пуст"_s;
    // The one line end is dropped as the end of the input, and nothing is left to send.
    QTest::newRow("standard input, one line end")
        << QStringList{u"-p"_s, u"1"_s, u"-n"_s, u"a"_s} << QByteArray("\n") << u"Текст сообщения пуст"_s;
}

void TestSendProcess::emptyFields()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);

    TestServer server;
    const Run r = run(arguments + QStringList{u"--gateway"_s, gatewayArg(server)}, input);
    QVERIFY(r.ended);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.errLines, QList<QByteArray>{utf8(u"telvoro-send: "_s + message)});
    QCOMPARE(server.requests().size(), 0);
}

void TestSendProcess::nameFromProfile_data()
{
    QTest::addColumn<QByteArray>("profile");  // profile.tvo; empty: none
    QTest::addColumn<QStringList>("name");    // the --name option, if any
    QTest::addColumn<QString>("sent");        // the name sent; empty: refused
    QTest::addColumn<QString>("error");

    const QByteArray petr("\xCF\xB8\xF2\xF0\r\n\r\n\r\n\r\n\r\n");  // Пётр in Windows-1251
    QTest::newRow("the profile's first name") << petr << QStringList{} << u"Пётр"_s << QString();
    QTest::newRow("--name wins") << petr << QStringList{u"-n"_s, u"Иван"_s} << u"Иван"_s << QString();
    // One line in place of five is enough, because the first name is the first line.
    QTest::newRow("a short profile") << QByteArray("Ivan\r\n") << QStringList{} << u"Ivan"_s << QString();
    // The profile exists but its first line is blank, so the message differs from the one for a
    // missing profile.
    QTest::newRow("empty first name") << QByteArray("\r\n\r\n\r\n\r\n\r\n") << QStringList{} << QString()
                                      << u"Имя отправителя не задано: в профиле нет имени. Укажите --name или "
                                         u"заполните профиль в программе Telvoro"_s;
    // The %1 is filled with the data folder in nameFromProfile(), since that folder is not known
    // when the table is built.
    QTest::newRow("no profile") << QByteArray() << QStringList{} << QString()
                                << u"Имя отправителя не задано: профиль не найден в %1. Укажите --name"_s;
}

void TestSendProcess::nameFromProfile()
{
    QFETCH(QByteArray, profile);
    QFETCH(QStringList, name);
    QFETCH(QString, sent);
    QFETCH(QString, error);

    const QString profilePath = m_dir->filePath(u"profile.tvo"_s);
    if (!profile.isEmpty())
        QVERIFY(WriteBytes(profilePath, profile));
    TestServer server;
    const Run r = run(QStringList{u"-p"_s, u"1"_s, u"-t"_s, u"x"_s, u"--gateway"_s, gatewayArg(server)} + name);
    QVERIFY(r.ended);
    if (sent.isEmpty()) {
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.errLines, QList<QByteArray>{utf8(u"telvoro-send: "_s + error.arg(m_dir->path()))});
        QCOMPARE(server.requests().size(), 0);
        // Nothing made on the window's behalf.
        QCOMPARE(QFileInfo::exists(profilePath), !profile.isEmpty());
    } else {
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].body, BuildBody(u"1", sent, u"x"));
    }
    // Checked after success and refusal alike: the program reads the profile but leaves its bytes
    // alone, so the short one is not filled up to five lines.
    if (!profile.isEmpty())
        QCOMPARE(ReadBytes(profilePath), profile);
}

void TestSendProcess::gatewayOption_data()
{
    QTest::addColumn<QString>("gateway");  // %1: the loopback server's port
    QTest::addColumn<QString>("error");    // empty: delivered there

    QTest::newRow("host:port") << u"127.0.0.1:%1"_s << QString();
    QTest::newRow("http://host:port/") << u"http://127.0.0.1:%1/"_s << QString();
    QTest::newRow("another scheme") << u"ftp://127.0.0.1:%1"_s
                                    << u"Адрес шлюза должен начинаться с http:// или https://: ftp://127.0.0.1:%1"_s;
    QTest::newRow("a path") << u"http://127.0.0.1:%1/sms"_s
                            << u"Адрес шлюза содержит лишнее (путь, запрос или имя пользователя): "
                               u"http://127.0.0.1:%1/sms"_s;
    QTest::newRow("user info") << u"http://me@127.0.0.1:%1"_s
                               << u"Адрес шлюза содержит лишнее (путь, запрос или имя пользователя): "
                                  u"http://me@127.0.0.1:%1"_s;
    // The password is never repeated, whichever check refuses the address.
    QTest::newRow("user and password") << u"http://me:secret@127.0.0.1:%1"_s
                                       << u"Адрес шлюза содержит лишнее (путь, запрос или имя пользователя): "
                                          u"http://me:***@127.0.0.1:%1"_s;
    QTest::newRow("password, no scheme") << u"me:secret@127.0.0.1:%1"_s
                                         << u"Адрес шлюза содержит лишнее (путь, запрос или имя пользователя): "
                                            u"me:***@127.0.0.1:%1"_s;
    QTest::newRow("password, another scheme")
        << u"ftp://me:secret@127.0.0.1:%1"_s
        << u"Адрес шлюза должен начинаться с http:// или https://: ftp://me:***@127.0.0.1:%1"_s;
    QTest::newRow("empty") << QString() << u"Адрес шлюза не задан."_s;
}

void TestSendProcess::gatewayOption()
{
    QFETCH(QString, gateway);
    QFETCH(QString, error);

    TestServer server;
    const QString port = QString::number(server.port());
    // replace() does nothing where there is no %1, as with the empty address; QString::arg() would
    // print a warning there.
    gateway.replace(u"%1"_s, port);
    error.replace(u"%1"_s, port);
    const Run r = run({u"-p"_s, u"1"_s, u"-n"_s, u"a"_s, u"-t"_s, u"b"_s, u"--gateway"_s, gateway});
    QVERIFY(r.ended);
    if (error.isEmpty()) {
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(server.requests().size(), 1);
    } else {
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.errLines, QList<QByteArray>{utf8(u"telvoro-send: "_s + error)});
        QCOMPARE(server.requests().size(), 0);
    }
}

void TestSendProcess::dryRun_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");  // as typed; line breaks "\n"
    QTest::addColumn<bool>("fromInput");

    QTest::newRow("the description's example") << u"7333"_s << u"Иван"_s << u"Привет & пока"_s << false;
    QTest::newRow("separators and a plus") << u"+7 (333) 123-45-67"_s << u"a=b&c"_s << u"100% + 5 = ?"_s << true;
    QTest::newRow("line breaks") << u"1"_s << u"Ёж"_s << u"раз\nдва\n\nтри"_s << true;
    // The ë and the emoji have no byte in Windows-1251, but the euro sign has one.
    QTest::newRow("outside Windows-1251") << u"1"_s << u"Zoë"_s << u"😀 €"_s << false;
}

void TestSendProcess::dryRun()
{
    QFETCH(QString, phone);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, fromInput);

    TestServer server;
    for (const bool ownGateway : {false, true}) {
        // Without --gateway the child takes the built-in address, so --dry-run must stay in this
        // list or the first pass would send a real message.
        QStringList arguments{u"--dry-run"_s, u"-p"_s, phone, u"-n"_s, name};
        if (ownGateway)
            arguments << u"--gateway"_s << gatewayArg(server);
        const Run r = runWithText(arguments, text, fromInput);
        QVERIFY(r.ended);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.errLines, QList<QByteArray>{});
        QString wire = text;
        wire.replace(u"\n"_s, u"\r\n"_s);
        // The expected output is two lines, the full request address and then the body. The
        // dereference relies on TELVORO_GATEWAY being an address that ParseGatewayBase accepts.
        const QUrl base = ownGateway ? server.baseUrl() : *ParseGatewayBase(QStringLiteral(TELVORO_GATEWAY));
        // The window's body for the same fields, byte for byte.
        QCOMPARE(lines(r.out), (QList<QByteArray>{GatewayEndpoint(base).toEncoded(), BuildBody(phone, name, wire)}));
    }
    QCOMPARE(server.requests().size(), 0);
    // A dry run does not even create the journal.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"journal.tvj"_s)));
}

void TestSendProcess::notUtf8Input()
{
#ifdef Q_OS_WIN
    QSKIP("On Windows bytes that are not UTF-8 are read in the console's code page (consoleCodePage)");
#else
    TestServer server;
    // These bytes are Привет in Windows-1251. In UTF-8 a CF must be followed by a byte from 80 to
    // BF, and F0 is not one, so decoding fails at the first letter and the program refuses the
    // text without guessing an encoding.
    const Run r = run({u"-p"_s, u"1"_s, u"-n"_s, u"a"_s, u"--gateway"_s, gatewayArg(server)},
                      QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\n"));
    QVERIFY(r.ended);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.errLines, QList<QByteArray>{utf8(u"telvoro-send: Текст на стандартном вводе не в кодировке UTF-8"_s)});
    QCOMPARE(server.requests().size(), 0);
#endif
}

// A script that closed standard input (<&-): an empty text, not whatever
// the program opened next in its place.
void TestSendProcess::closedInput()
{
#ifdef Q_OS_WIN
    QSKIP("A closed descriptor is a shell's notion on Unix");
#else
    // run() cannot set this up: closing its end of the pipe still leaves the child an open
    // descriptor 0 that reads as end of file.
    ChildProgram child(QStringLiteral(TELVORO_SEND_PATH));
    QVERIFY(child.useCopyIn(m_dir->path()));
    child.start(QProcessEnvironment::systemEnvironment(), m_dir->path(), [](const QStringList &command) {
        // After -c and its script, sh takes the next argument as $0, so the program's path needs
        // no quoting inside the script. exec puts the program in the shell's place, so the exit
        // code is the program's own, and <&- closes descriptor 0 first.
        return QStringList{u"/bin/sh"_s, u"-c"_s, u"exec \"$0\" -p 1 -n a --dry-run <&-"_s, command.first()};
    });
    QVERIFY(child.started());
    QVERIFY(child.finished(30000));
    QCOMPARE(child.process().exitCode(), 2);
    QCOMPARE(lines(child.errors()), QList<QByteArray>{utf8(u"telvoro-send: Текст сообщения пуст"_s)});
#endif
}

void TestSendProcess::outputNotWritten_data()
{
    QTest::addColumn<QString>("arguments");    // as the shell reads them
    QTest::addColumn<QString>("redirection");  // of standard output
    QTest::addColumn<QString>("error");        // the line on standard error; empty: none

    const QString full = u"telvoro-send: не удалось записать в стандартный вывод: на диске нет свободного места"_s;
    const QString closed = u"telvoro-send: не удалось записать в стандартный вывод: стандартный вывод закрыт"_s;
    const QString dryRun = u"-p 1 -n a -t b --dry-run"_s;
    QTest::newRow("--help, disk full") << u"--help"_s << u">/dev/full"_s << full;
    QTest::newRow("--help, closed") << u"--help"_s << u">&-"_s << closed;
    QTest::newRow("--version, disk full") << u"--version"_s << u">/dev/full"_s << full;
    QTest::newRow("--dry-run, disk full") << dryRun << u">/dev/full"_s << full;
    QTest::newRow("--dry-run, closed") << dryRun << u">&-"_s << closed;
    QTest::newRow("--dry-run --quiet, closed") << dryRun + u" --quiet"_s << u">&-"_s << QString();
}

// What was asked for is the output: a script must not take a help text or a
// request that never arrived as given.
void TestSendProcess::outputNotWritten()
{
#ifdef Q_OS_WIN
    QSKIP("/dev/full and a closed descriptor are Unix's");
#else
    QFETCH(QString, arguments);
    QFETCH(QString, redirection);
    QFETCH(QString, error);

    ChildProgram child(QStringLiteral(TELVORO_SEND_PATH));
    QVERIFY(child.useCopyIn(m_dir->path()));
    child.start(QProcessEnvironment::systemEnvironment(), m_dir->path(), [&](const QStringList &command) {
        return QStringList{u"/bin/sh"_s, u"-c"_s, u"exec \"$0\" "_s + arguments + u" "_s + redirection,
                           command.first()};
    });
    QVERIFY(child.started());
    QVERIFY(child.finished(30000));
    QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process().exitCode(), 3);
    QCOMPARE(lines(child.errors()), error.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{utf8(error)});
#endif
}

void TestSendProcess::consoleCodePage_data()
{
    QTest::addColumn<bool>("console");
    QTest::newRow("the shared console's code page") << true;
    QTest::newRow("no console: the ANSI code page") << false;
}

// Bytes that are not UTF-8, as cmd's echo writes them into a pipe: the
// console's code page, or without a console the ANSI code page. The suite
// runs with a Russian locale, which gives Wine's code pages Cyrillic.
void TestSendProcess::consoleCodePage()
{
#ifndef Q_OS_WIN
    QSKIP("Windows only: a pipe fed by cmd's echo carries the console's code page");
#else
    QFETCH(bool, console);
    // The code page for the row without a console; the other row replaces it below.
    UINT codePage = GetACP();
    UINT before = 0;
    if (console) {
        // The child shares this process's console (see ChildProgram::start).
        AllocConsole();
        // AllocConsole just fails if this process already has a console. A code page of 0 then
        // means that there is still none.
        before = GetConsoleCP();
        if (before == 0)
            QSKIP("no console to share (Wine without a console window)");
        SetConsoleCP(866);
        // Read back, not taken to be 866: if the change failed, the text is encoded in the page
        // still in force, which is the one the child will see.
        codePage = GetConsoleCP();
    }
    // QVERIFY, QCOMPARE and QSKIP return from the middle of the test, so the console's code page
    // is put back by a guard. With before at 0 nothing was changed.
    const auto restore = qScopeGuard([before] {
        if (before != 0)
            SetConsoleCP(before);
    });
    const QString text = u"Привет, Ёж"_s;
    BOOL lost = FALSE;
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    // The first call has no buffer and returns the length; the second fills the array. The size is
    // passed, so no closing zero is counted. For UTF-8 the pointer to lost must be null, or
    // Windows fails the call.
    const int n = WideCharToMultiByte(codePage, 0, wide, int(text.size()), nullptr, 0, nullptr,
                                      codePage == CP_UTF8 ? nullptr : &lost);
    QByteArray bytes(n, Qt::Uninitialized);
    WideCharToMultiByte(codePage, 0, wide, int(text.size()), bytes.data(), n, nullptr,
                        codePage == CP_UTF8 ? nullptr : &lost);
    // lost is set when a letter had no place in the code page and a substitute was written; the
    // gateway could then not get the original text back.
    if (lost || codePage == CP_UTF8)
        QSKIP(qPrintable(u"code page %1 is UTF-8 or holds no Cyrillic"_s.arg(codePage)));
    // Else the UTF-8 path would take them.
    QStringDecoder asUtf8(QStringConverter::Utf8);
    const QString decoded = asUtf8.decode(bytes);  // decodes only when made a QString
    QVERIFY(asUtf8.hasError());

    TestServer server;
    const QStringList arguments{u"-p"_s, u"1"_s, u"-n"_s, u"a"_s, u"--gateway"_s, gatewayArg(server)};
    int exitCode = -1;
    if (console) {
        const Run r = run(arguments, bytes + "\r\n");
        QVERIFY(r.ended);
        exitCode = r.exitCode;
    } else {
        // run() would give the child this process's console, so the child is started directly with
        // DETACHED_PROCESS, which leaves it without one.
        QProcess process;
        process.setProgram(m_dir->filePath(QFileInfo(QStringLiteral(TELVORO_SEND_PATH)).fileName()));
        process.setArguments(arguments);
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments *args) { args->flags |= DETACHED_PROCESS; });
        process.start();
        QVERIFY(process.waitForStarted(30000));
        process.write(bytes + "\r\n");
        process.closeWriteChannel();
        // Keeps the event loop going so that the server can answer; waitForFinished() would block
        // it and the child would wait in vain.
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 30000);
        exitCode = process.exitCode();
    }
    QCOMPARE(exitCode, 0);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].body, BuildBody(u"1", u"a", text));
#endif
}

void TestSendProcess::untrustedCertificate()
{
    SKIP_TLS_UNDER_WINE();
    TestServer server;
    // The certificate is signed by itself and not by an authority the system knows, so the check
    // must fail.
    server.setTls(TestCerts::chain(u"selfsigned"_s), TestCerts::key());
    const Run r = run({u"-p"_s, u"1"_s, u"-n"_s, u"a"_s, u"-t"_s, u"b"_s, u"--gateway"_s,
                       u"https://localhost:%1"_s.arg(server.port())});
    QVERIFY(r.ended);
    // The TLS handshake fails before the request is written, so the message surely did not go: the
    // code is 1, not 3, and the server has read no request.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.errLines.size(), 1);
    QVERIFY2(r.errLines[0].startsWith(utf8(u"telvoro-send: сообщение не отправлено: Сертификат шлюза не прошёл "
                                           u"проверку: "_s)),
             r.errLines[0].constData());
    QCOMPARE(server.requests().size(), 0);
}

void TestSendProcess::journalRecords_data()
{
    QTest::addColumn<int>("mode");  // TestServer::Mode
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reason");

    using M = TestServer::Mode;
    QTest::newRow("delivered") << int(M::Ok) << int(SendOutcome::Delivered) << u"Шлюз ответил: 200 OK"_s;
    QTest::newRow("not sent") << int(M::ServerError) << int(SendOutcome::NotSent)
                              << u"Шлюз ответил: 500 Internal Server Error"_s;
    // The time limit of 1 s comes from the arguments in journalRecords(), which passes it in the
    // other rows too.
    QTest::newRow("unknown") << int(M::Hang) << int(SendOutcome::Unknown) << u"Нет ответа от шлюза за 1 с"_s;
}

// The window's journal, in the same folder: every real attempt, completed.
void TestSendProcess::journalRecords()
{
    QFETCH(int, mode);
    QFETCH(int, outcome);
    QFETCH(QString, reason);

    TestServer server;
    server.setMode(TestServer::Mode(mode));
    // One attempt already there, as the window would have left it.
    Journal journal(m_dir->path());
    const std::optional<qint64> earlier = journal.begin({u"1"_s, u"Окно"_s, u"раньше"_s});
    QVERIFY(earlier);
    QVERIFY(journal.finish(*earlier, SendOutcome::Delivered, QString()));

    const Run r = run(
        {u"-p"_s, u"+7333"_s, u"-n"_s, u"Иван"_s, u"--timeout"_s, u"1"_s, u"--gateway"_s, gatewayArg(server)},
        utf8(u"Привет\nпока\n"_s));
    QVERIFY(r.ended);
    QCOMPARE(r.exitCode, ExitForTest(SendOutcome(outcome)));
    QCOMPARE(r.errLines.size(), 1);  // no complaint about the journal

    // Refused and dry runs write nothing.
    QCOMPARE(run({u"-p"_s, u"1"_s, u"-n"_s, u"a"_s, u"-t"_s, QString(201, u'x'), u"--gateway"_s, gatewayArg(server)})
                 .exitCode,
             2);
    QCOMPARE(run({u"-p"_s, u"1"_s, u"-n"_s, u"a"_s, u"-t"_s, u"b"_s, u"--dry-run"_s}).exitCode, 0);

    const Journal::ReadResult read = journal.read();
    QCOMPARE(read.error, QString());
    QCOMPARE(read.warning, QString());
    QCOMPARE(read.records.size(), 2);
    const JournalRecord &record = read.records[1];
    QCOMPARE(record.phone, u"+7333"_s);
    QCOMPARE(record.name, u"Иван"_s);
    QCOMPARE(record.text, u"Привет\r\nпока"_s);
    QVERIFY(record.completed);
    QCOMPARE(int(record.outcome), outcome);
    QCOMPARE(record.reason, reason);
    QVERIFY(record.id != read.records[0].id);
    QVERIFY(qAbs(record.time.secsTo(QDateTime::currentDateTime())) < 120);
}

void TestSendProcess::journalOff()
{
    // The child is another process and shares only the folder with this test, so the switch has to
    // be set there before the child starts.
    QVERIFY(SetJournalEnabled(m_dir->path(), false));
    TestServer server;
    const Run r = run({u"-p"_s, u"1"_s, u"-n"_s, u"a"_s, u"-t"_s, u"b"_s, u"--gateway"_s, gatewayArg(server)});
    QVERIFY(r.ended);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(!QFileInfo::exists(Journal(m_dir->path()).path()));
}

// The message still goes, and its exit code is its own; the line after
// says the journal missed it.
void TestSendProcess::journalUnwritable()
{
    QVERIFY(QDir(m_dir->path()).mkdir(u"journal.tvj"_s));
    TestServer server;
    const Run r = run({u"-p"_s, u"1"_s, u"-n"_s, u"a"_s, u"-t"_s, u"b"_s, u"--gateway"_s, gatewayArg(server)});
    QVERIFY(r.ended);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(r.errLines.size(), 2);
    QCOMPARE(r.errLines[0], utf8(u"telvoro-send: сообщение принято шлюзом"_s));
    QVERIFY2(r.errLines[1].startsWith(utf8(u"telvoro-send: в журнал отправки не записано: "_s)),
             r.errLines[1].constData());
}

void TestSendProcess::throughTheProxy_data()
{
    QTest::addColumn<int>("mode");  // TestProxy::Mode
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("forwarded") << int(TestProxy::Mode::Forward) << 0 << u"сообщение принято шлюзом"_s;
    QTest::newRow("wants a login") << int(TestProxy::Mode::AskForLogin) << 1
                                   << u"сообщение не отправлено: Прокси-сервер требует имя и пароль"_s;
}

// The system's proxy, as the window uses it (on Linux http_proxy; Windows
// asks WinHTTP, which the environment does not set).
void TestSendProcess::throughTheProxy()
{
#ifdef Q_OS_WIN
    QSKIP("Qt on Windows takes the proxy from WinHTTP, not from http_proxy");
#else
    QFETCH(int, mode);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    TestServer server;
    TestProxy proxy;
    proxy.setMode(TestProxy::Mode(mode));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited settings could send the child elsewhere, and a no_proxy could take it past the
    // proxy. Both spellings are cleared, in the child's environment alone.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"http_proxy"_s, proxy.url());
    // Only the proxy knows the name: going direct would not find it.
    const QString gateway = u"http://gateway.test:%1"_s.arg(server.port());
    const Run r = run({u"-p"_s, u"1"_s, u"-n"_s, u"Иван"_s, u"-t"_s, u"Привет"_s, u"--gateway"_s, gateway},
                      std::nullopt, env);
    QVERIFY(r.ended);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.errLines, QList<QByteArray>{utf8(u"telvoro-send: "_s + message)});
    QVERIFY(!proxy.requests().isEmpty());
    // A proxy is given the full address in the request line, while a direct request has only the
    // path, as in sameRequestAsTheWindow().
    QCOMPARE(proxy.requests()[0].requestLine, "POST " + gateway.toUtf8() + "/sms/index.php? HTTP/1.1");
    QCOMPARE(server.requests().size(), exitCode == 0 ? 1 : 0);
    if (exitCode == 0)
        QCOMPARE(server.requests()[0].body, BuildBody(u"1", u"Иван", u"Привет"));
#endif
}

// --at queues the message in the outbox for the window program, and sends
// nothing itself.
void TestSendProcess::sendLater_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QDateTime>("due");  // invalid: nothing queued
    QTest::addColumn<QString>("errorPart");
    const QDateTime tomorrow(QDate::currentDate().addDays(1), QTime(9, 0));
    QTest::newRow("local time") << tomorrow.toString(u"yyyy-MM-dd HH:mm"_s) << false << 0 << tomorrow
                                << u"не запущена"_s;
    const QDateTime offset = QDateTime(QDate::currentDate().addDays(2), QTime(6, 30), QTimeZone(3 * 3600));
    QTest::newRow("ISO 8601 with offset") << offset.toString(Qt::ISODate) << false << 0 << offset << u"не запущена"_s;
    QTest::newRow("dry run") << tomorrow.toString(u"yyyy-MM-dd HH:mm"_s) << true << 0 << QDateTime() << QString();
    QTest::newRow("in the past") << QDateTime::currentDateTime().addSecs(-120).toString(u"yyyy-MM-dd HH:mm"_s) << false
                                 << 2 << QDateTime() << u"уже прошло"_s;
    QTest::newRow("over a year ahead") << QDateTime::currentDateTime().addDays(400).toString(u"yyyy-MM-dd HH:mm"_s)
                                       << false << 2 << QDateTime() << u"на год"_s;
    QTest::newRow("not a time") << u"завтра"_s << false << 2 << QDateTime() << u"не понято"_s;
}

void TestSendProcess::sendLater()
{
    QFETCH(QString, at);
    QFETCH(bool, dryRun);
    QFETCH(int, exitCode);
    QFETCH(QDateTime, due);
    QFETCH(QString, errorPart);
    TestServer server;
    QStringList arguments{u"-p"_s, u"7333"_s, u"-n"_s, u"Иван"_s, u"--text"_s, u"Позже"_s, u"--at"_s, at};
    if (dryRun)
        arguments << u"--dry-run"_s;
    const Run r = run(arguments);
    QVERIFY(r.ended);
    QCOMPARE(r.exitCode, exitCode);
    const QString err = QString::fromUtf8(r.errLines.join('\n'));
    QVERIFY2(err.contains(errorPart), qPrintable(err));
    const OutboxRead outbox = OutboxFile(m_dir->path()).read();
    QCOMPARE(outbox.items.size(), due.isValid() ? 1 : 0);
    if (due.isValid()) {
        QCOMPARE(lines(r.out),
                 QList<QByteArray>{utf8(u"запланировано на "_s + due.toLocalTime().toString(u"dd.MM.yyyy HH:mm"_s))});
        QCOMPARE(outbox.items[0].due, due.toMSecsSinceEpoch());
        QCOMPARE(outbox.items[0].phone, u"7333"_s);
        QCOMPARE(outbox.items[0].name, u"Иван"_s);
        QCOMPARE(outbox.items[0].text, u"Позже"_s);
        QCOMPARE(outbox.items[0].state, OutboxItem::State::Waiting);
    }
    if (dryRun) {
        QVERIFY(lines(r.out).value(0).startsWith(utf8(u"запланировано было бы на"_s)));
        QCOMPARE(lines(r.out).value(1), BuildBody(u"7333"_s, u"Иван"_s, u"Позже"_s));
        QVERIFY(!QFileInfo::exists(OutboxFile(m_dir->path()).path()));
    }
    QCOMPARE(server.requests().size(), 0);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"journal.tvj"_s)));
}

QTEST_GUILESS_MAIN(TestSendProcess)
#include "tst_send_process.moc"
