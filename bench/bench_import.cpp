// The import preview of large contact files: how long until the preview is
// on screen (goal: under 1 s for 10,000 vCards and a 32,766-row CSV), the
// longest the window's thread did not answer while the file was read (goal:
// under 100 ms), the save of every entry into an empty book, and the peak
// memory against the file's size (goal: at most 3 times the file plus a
// constant), also for the shapes that files near the 64 MiB cap take: blank
// lines, one card of ten million numbers, many small cards, one huge line,
// a CSV of many columns and a UTF-16 one. Each file is opened through
// Dialogs by a child process of its own, so that each peak is its own.
// Prints figures only; never fails on time.
//
//   bench_import                       all files
//   bench_import write <folder>        write the files (a child)
//   bench_import open <folder> <file>  preview and save one (a child)
//   bench_import follow <folder> <file> the same add with the address-book
//                                      window open, which shows the entries

#include "addressbook/addressbookfile.h"
#include "addressbook/addressbookmodel.h"
#include "addressbook/form3.h"
#include "app/dialogs.h"
#include "contacts/contactimportwindow.h"
#include "contacts/contactload.h"
#include "contacts/importmodel.h"
#include "contacts/importplan.h"
#include "gui/messagebox.h"
#include "peakmemory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace telvoro;

namespace {

QByteArray QuotedPrintable(const QString &text)
{
    QByteArray out;
    for (const char c : text.toUtf8())
        out += '=' + QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
    return out;
}

// vCard 2.1 as phones write it: quoted-printable UTF-8 names, two numbers.
QByteArray VCards(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const QString family = QStringLiteral("Фамилия%1").arg(i);
        const QString given = QStringLiteral("Имя%1").arg(i);
        out += "BEGIN:VCARD\r\nVERSION:2.1\r\n";
        out += "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + QuotedPrintable(family + u";"_qs + given + u";;;"_qs)
            + "\r\n";
        out += "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + QuotedPrintable(given + u' ' + family) + "\r\n";
        out += "TEL;CELL:+7 900 " + QByteArray::number(1000000 + i) + "\r\n";
        out += "TEL;HOME:+7 495 " + QByteArray::number(1000000 + i) + "\r\n";
        out += "EMAIL;INTERNET:user" + QByteArray::number(i) + "@example.test\r\nEND:VCARD\r\n";
    }
    return out;
}

// A web mail service's export: 35 columns, most of them empty.
QByteArray WebMailCsv(int rows, int noteBytes = 0)
{
    QByteArray out = "Name,Given Name,Additional Name,Family Name,Yomi Name,Given Name Yomi,Additional Name Yomi,"
                     "Family Name Yomi,Name Prefix,Name Suffix,Initials,Nickname,Short Name,Maiden Name,Birthday,"
                     "Gender,Location,Billing Information,Directory Server,Mileage,Occupation,Hobby,Sensitivity,"
                     "Priority,Subject,Notes,Language,Photo,Group Membership,E-mail 1 - Type,E-mail 1 - Value,"
                     "Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value\r\n";
    const QByteArray note(noteBytes, 'n');
    for (int i = 0; i < rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray given = QStringLiteral("Имя%1").arg(i).toUtf8();
        const QByteArray family = QStringLiteral("Фамилия%1").arg(i).toUtf8();
        out += given + ' ' + family + ',' + given + ",," + family + ",,,,,,,,,,,,,,,,,,,,,," + note
            + ",,,* myContacts,* Home,user" + n + "@example.test,Mobile,+7 926 " + QByteArray::number(1000000 + i)
            + ",,\r\n";
    }
    return out;
}

// Up to the size cap, as the hostile files of each shape are.
constexpr qsizetype kCap = MaxContactFileSize;

QByteArray BlankLines()
{
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nTEL:1\r\n";
    const QByteArray end = "END:VCARD\r\n";
    out.append(QByteArray(((kCap - out.size() - end.size()) / 2) * 2, '\n'));
    out.append(end);
    return out;
}

QByteArray HugeCard()
{
    QByteArray out = "BEGIN:VCARD\nFN:x\n";
    out.reserve(60 * 1000 * 1000 + 64);
    for (int i = 0; i < 10 * 1000 * 1000; ++i)
        out.append("TEL:1\n");
    out.append("END:VCARD\n");
    return out;
}

QByteArray ManyCards()
{
    QByteArray out;
    out.reserve(kCap);
    for (int i = 0;; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:F" + n + ";G" + n + ";;;\r\nTEL;TYPE=CELL:+7900" + n
            + "\r\nEND:VCARD\r\n";
        if (out.size() + card.size() > kCap)
            return out;
        out.append(card);
    }
}

QByteArray HugeLine()
{
    QByteArray out = "Имя,Фамилия,Сотовый телефон,E-mail\r\n";
    out.append(QByteArray(kCap - out.size() - 2, 'x'));
    out.append("\r\n");
    return out;
}

QByteArray ManyColumns()
{
    QByteArray header = "Name,Given Name,Family Name,Phone 1 - Value";
    for (int i = 4; i < MaxCsvColumns; ++i)
        header += ",Column " + QByteArray::number(i);
    QByteArray out = header + "\r\n";
    out.reserve(kCap);
    for (int i = 0;; ++i) {
        QByteArray row = "Name " + QByteArray::number(i) + ",G,F,+7900" + QByteArray::number(i);
        for (int c = 4; c < MaxCsvColumns; ++c)
            row += ",v";
        row += "\r\n";
        if (out.size() + row.size() > kCap)
            return out;
        out.append(row);
    }
}

QByteArray Utf16(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray out("\xFF\xFE");
    out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return out;
}

struct File
{
    const char *name;
    const char *what;
    QByteArray (*make)();
};
const File kFiles[] = {
    {"cards-10.vcf", "10 vCards: the constant (the window, its fonts)", [] { return VCards(10); }},
    {"cards-10000.vcf", "10,000 vCards 2.1 (quoted-printable UTF-8, two numbers each)", [] { return VCards(10000); }},
    {"webmail-32766.csv", "web mail CSV, 32,766 rows of 35 columns", [] { return WebMailCsv(32766); }},
    {"webmail-100000-notes.csv", "web mail CSV, 100,000 rows with 500-byte notes (the size cap's class)",
     [] { return WebMailCsv(100000, 500); }},
    {"blank-lines.vcf", "shape 1: one card, then blank lines up to the cap", BlankLines},
    {"huge-card.vcf", "shape 2: one card of ten million numbers (60 MB)", HugeCard},
    {"many-cards.vcf", "shape 3: small cards up to the cap (refused past 100,000)", ManyCards},
    {"huge-line.csv", "shape 4: one line up to the cap (refused past 1 MB)", HugeLine},
    {"many-columns.csv", "shape 5: CSV of 1,000 columns up to the cap", ManyColumns},
    {"webmail-utf16.csv", "shape 6: the web mail CSV of 100,000 rows in UTF-16",
     [] { return Utf16(WebMailCsv(100000, 170)); }},
};

int Write(const QString &folder)
{
    for (const File &file : kFiles) {
        const QByteArray bytes = file.make();
        QFile f(QDir(folder).filePath(QLatin1String(file.name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }
    return 0;
}

int Open(const QString &folder, const QString &name)
{
    QString box;
    SetMessageBoxHandler([&box](const MessageBoxRecord &record) { box = record.text; });
    const QString path = QDir(folder).filePath(name);
    const qint64 size = QFileInfo(path).size();
    QWidget main;
    main.resize(600, 400);
    Dialogs dialogs(&main, folder);
    const long baseKiB = PeakRssKiB();

    // The window's thread's longest pause while the file is read: a 5 ms
    // timer that should fire on time.
    QElapsedTimer timer;
    QElapsedTimer tick;
    qint64 longestGapMs = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] { longestGapMs = qMax(longestGapMs, tick.restart()); });
    timer.start();
    tick.start();
    beat.start();
    dialogs.importFrom(path);
    while (dialogs.importReading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    beat.stop();
    const double builtMs = timer.nsecsElapsed() / 1e6;
    ContactImportWindow *window = dialogs.importWindow();
    if (window && !QTest::qWaitForWindowExposed(window))
        return 1;
    QCoreApplication::processEvents();
    const double shownMs = timer.nsecsElapsed() / 1e6;
    const long peakKiB = PeakRssKiB();
    const double peakMb = (peakKiB - baseKiB) / 1024.0;
    const double times = (peakKiB - baseKiB) * 1024.0 / double(size);

    if (!window) {
        std::printf("  %-26s %7.1f MB  refused in %6.1f ms, window thread's longest pause %lld ms: %s\n",
                    qPrintable(name), size / 1e6, builtMs, qlonglong(longestGapMs), qPrintable(box.left(90)));
        std::printf("  %-26s peak %6.1f MB over the start (%.2f x the file)\n", "", peakMb, times);
        return 0;
    }
    const ImportPlan &plan = window->model()->plan();
    const QList<AddressBookEntry> entries = plan.tickedEntries().mid(0, MaxAddressBookEntries);
    timer.restart();
    const SaveResult saved = AppendImportedEntries(folder, entries);
    const double saveMs = timer.nsecsElapsed() / 1e6;
    QFile::remove(QDir(folder).filePath(AddressBookFileName));

    std::printf("  %-26s %7.1f MB  %6lld entries  preview built %6.1f ms  shown %6.1f ms  longest pause %lld ms\n",
                qPrintable(name), size / 1e6, qlonglong(plan.size()), builtMs, shownMs, qlonglong(longestGapMs));
    std::printf("  %-26s peak %6.1f MB over the start (%.2f x the file)  save of %lld entries %6.1f ms%s\n", "", peakMb,
                times, qlonglong(entries.size()), saveMs, saved.ok() ? "" : qPrintable(u" FAILED: "_qs + saved.error));
    window->close();
    return 0;
}

// "Добавить" with the address-book window open: the add and the window
// following it, until the window holds every entry.
int Follow(const QString &folder, const QString &name)
{
    SetMessageBoxHandler([](const MessageBoxRecord &) {});
    QWidget main;
    main.resize(600, 400);
    Dialogs dialogs(&main, folder);
    dialogs.openAddressBook();
    dialogs.importFrom(QDir(folder).filePath(name));
    while (dialogs.importReading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ContactImportWindow *window = dialogs.importWindow();
    if (!window || !dialogs.addressBookWindow())
        return 1;
    auto *add = window->findChild<QWidget *>(u"cmdAdd"_qs);
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(add, "click");
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("  %-26s add of %lld entries with the address-book window open %6.1f ms\n", qPrintable(name),
                qlonglong(dialogs.addressBookWindow()->model()->entryCount()), ms);
    QFile::remove(QDir(folder).filePath(AddressBookFileName));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("write"))
        return Write(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("open"))
        return Open(args[2], args[3]);
    if (args.size() == 4 && args[1] == QLatin1String("follow"))
        return Follow(args[2], args[3]);

    QTemporaryDir dir;
    if (QProcess::execute(app.applicationFilePath(), {u"write"_qs, dir.path()}) != 0) {
        std::printf("could not write the files\n");
        return 1;
    }
    std::printf("Import preview: time until shown (goal under 1 s), the window thread's longest pause (goal under "
                "100 ms), save, peak memory (goal at most 3x the file plus a constant)\n");
    for (const File &file : kFiles) {
        std::printf("%s\n", file.what);
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {u"open"_qs, dir.path(), QLatin1String(file.name)});
        child.waitForFinished(-1);
    }
    std::printf("Adding with the address-book window open\n");
    std::fflush(stdout);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(app.applicationFilePath(), {u"follow"_qs, dir.path(), u"webmail-32766.csv"_qs});
    child.waitForFinished(-1);
    return 0;
}
