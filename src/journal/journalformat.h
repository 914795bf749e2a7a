#pragma once

#include "core/sendoutcome.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

namespace telvoro {

// The send journal's file format without the disk (the journal, the tests and
// the fuzzers use it).
//
// UTF-8 text, LF line ends, first line "Telvoro journal<TAB>1" (the format's
// name and version). Then one line per event, fields separated by tabs:
//   S <id> <time> <phone> <name> <text>      an attempt starts
//   E <id> <time> <outcome> <reason>         it ends: delivered, notsent or unknown
// <id> is a positive decimal number shared by the two lines of an attempt;
// <time> is ISO 8601 local time with its UTC offset. In the fields a backslash,
// a tab, a line feed and a carriage return are written as \\, \t, \n and \r,
// other control characters as \xHH. Fields after the known ones are ignored,
// so that a later version 1 writer may add some. A field is kept to at most
// MaxJournalFieldBytes as written: a longer one is cut at a character and
// ends with JournalCutMark.

struct JournalRecord
{
    qint64 id = 0;
    QDateTime time;  // local, with its UTC offset
    QString phone, name, text;
    SendOutcome outcome = SendOutcome::Unknown;
    QString reason;
    bool completed = false;
    QDateTime finished;  // completed: when the attempt ended
};

inline const QString JournalFileName = QStringLiteral("journal.tvj");
inline constexpr int JournalFormatVersion = 1;
// So that no record can make the journal outgrow what a read takes in.
inline constexpr qsizetype MaxJournalFieldBytes = 4096;
inline const QString JournalCutMark = QStringLiteral("…[обрезано]");

// The first line, with its line end.
QByteArray JournalHeaderLine();

// Escaped, cut to maxBytes (with JournalCutMark) when longer; maxBytes < 0: whole.
void AppendJournalField(QStringView field, QByteArray &out, qsizetype maxBytes = -1);
// Undoes the escapes of one field in place; false on a broken escape.
bool UnescapeJournalField(QByteArray &field);
// The same escapes serve the other data files of lines of tab-separated
// fields (templates, groups): a line's fields, and one field as text (false
// on a broken escape or broken UTF-8).
QList<QByteArrayView> SplitJournalFields(QByteArrayView line);
bool DecodeJournalField(QByteArrayView field, QString &text);

QByteArray FormatJournalTime(const QDateTime &time);
QDateTime ParseJournalTime(QByteArrayView text);

QByteArray FormatStartLine(qint64 id, const QDateTime &time, QStringView phone, QStringView name, QStringView text);
QByteArray FormatFinishLine(qint64 id, const QDateTime &time, SendOutcome outcome, QStringView reason);

struct JournalParse
{
    enum Status { Ok, NotAJournal, NewerVersion };
    Status status = Ok;
    int version = 0;               // NewerVersion: the file's
    QList<JournalRecord> records;  // oldest first; not completed ones are Unknown without a reason
    qsizetype badLines = 0;        // lines that are not events of this format
    bool tornTail = false;         // the last line has no line end: a write cut short
    qsizetype skippedOld = 0;      // records older than the newest maxRecords, left out
};

// data is consumed: the fields are unescaped in place, so that the records
// cost about twice the file's size on top of it.
JournalParse ParseJournal(QByteArray data, qsizetype maxRecords);

// Whether data starts with this version's first line (an empty data counts).
enum class JournalHeader { Ok, Empty, NotAJournal, NewerVersion };
JournalHeader CheckJournalHeader(QByteArrayView data, int *version = nullptr);

// The number of "S" lines in data (complete or not).
qsizetype CountJournalStarts(QByteArrayView data);

// The journal rewritten: the first line, then the complete lines of data but
// those of the attempts in drop and, when keep >= 0, of all but the newest
// keep attempts. A torn last line is left out; lines of unknown kind are kept
// unless they lie before the newest keep attempts. maxBytes >= 0 keeps only
// as many of the newest attempts as fit in it besides.
QByteArray RewriteJournal(QByteArrayView data, const QSet<qint64> &drop, qsizetype keep = -1, qsizetype maxBytes = -1);

}  // namespace telvoro
