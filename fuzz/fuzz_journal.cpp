// The send journal's format: any bytes parse without a crash, a rewrite
// keeps every record the parse found, and fields of any text round trip
// through the escapes.

#include "fuzzcheck.h"
#include "journal/journalformat.h"

#include <cstdint>

using namespace telvoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The bytes as a journal, and as the lines after this version's first line.
    for (const QByteArray &file : {bytes, JournalHeaderLine() + bytes}) {
        const JournalParse parsed = ParseJournal(file, 1000);
        FUZZ_CHECK(parsed.records.size() <= CountJournalStarts(file));
        FUZZ_CHECK(parsed.badLines >= 0 && parsed.skippedOld >= 0);
        if (parsed.status != JournalParse::Ok)
            continue;
        // A rewrite drops the torn line and nothing the parse understood.
        const QByteArray rewritten = RewriteJournal(file, {});
        FUZZ_CHECK(rewritten.startsWith(JournalHeaderLine()) && rewritten.endsWith('\n'));
        const JournalParse again = ParseJournal(rewritten, 1000);
        FUZZ_CHECK(again.status == JournalParse::Ok && !again.tornTail);
        FUZZ_CHECK(again.records.size() == parsed.records.size());
        for (qsizetype i = 0; i < again.records.size(); ++i) {
            FUZZ_CHECK(again.records[i].id == parsed.records[i].id);
            FUZZ_CHECK(again.records[i].text == parsed.records[i].text);
            FUZZ_CHECK(again.records[i].completed == parsed.records[i].completed);
        }
        // Keeping none leaves the first line alone.
        FUZZ_CHECK(RewriteJournal(file, {}, 0) == JournalHeaderLine());
    }

    // Fields of any text (what UTF-8 can carry) come back as they went.
    const QStringList fields = FuzzFields(data, size);
    auto field = [&](int i) {
        const QString text = fields.value(i);
        return QString::fromUtf8(text.toUtf8());  // a lone surrogate has no UTF-8 form
    };
    const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::OffsetFromUTC, -(3 * 3600 + 30 * 60));
    QByteArray file = JournalHeaderLine();
    file += FormatStartLine(42, time, field(0), field(1), field(2));
    file += FormatFinishLine(42, time.addSecs(1), SendOutcome::NotSent, field(3));
    const JournalParse parsed = ParseJournal(file, -1);
    FUZZ_CHECK(parsed.status == JournalParse::Ok && parsed.badLines == 0 && !parsed.tornTail);
    FUZZ_CHECK(parsed.records.size() == 1);
    const JournalRecord &record = parsed.records[0];
    FUZZ_CHECK(record.phone == field(0) && record.name == field(1) && record.text == field(2));
    FUZZ_CHECK(record.reason == field(3) && record.outcome == SendOutcome::NotSent && record.completed);
    FUZZ_CHECK(record.time == time && record.time.offsetFromUtc() == time.offsetFromUtc());
    FUZZ_CHECK(file.count('\n') == 3);
    return 0;
}
