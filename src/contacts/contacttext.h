#pragma once

#include "addressbook/addressbookfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// Contact files as other programs write them: what kind of file it is, which
// character set its text is in, and its checked read.
namespace telvoro {

enum class ContactFormat { VCard, Csv };
enum class TextEncoding { Utf8, Windows1251 };

// The largest contact file read: some 200,000 cards or rows of a web mail
// export, far beyond what the address book can take. Reading, parsing and
// planning it costs at most three times its size plus the entries, which
// MaxImportedContacts bounds.
inline constexpr qint64 MaxContactFileSize = qint64(64) * 1024 * 1024;

// The most entries a file may give: three address books full. Beyond it the
// preview would cost memory for entries no book can hold.
inline constexpr qsizetype MaxImportedContacts = 100000;

// The longest CSV record or vCard line (unfolded), in bytes.
inline constexpr qsizetype MaxContactLine = 1024 * 1024;

struct ContactFileRead
{
    QByteArray bytes;  // UTF-16 files converted to UTF-8; a UTF-8 BOM removed
    ContactFormat format = ContactFormat::Csv;
    TextEncoding encoding = TextEncoding::Utf8;  // as detected; vCard properties may name their own
    QString error;                               // user-facing; empty on success
    bool ok() const { return error.isEmpty(); }
};

// Reads path through the data files' checked read (regular files only,
// nothing blocks, size cap) and finds out what it holds. A file that is
// binary, empty or broken UTF-8 is an error naming the file.
ContactFileRead ReadContactFile(const QString &path);
// The same for bytes already read; fileName names the file in errors.
ContactFileRead RecogniseContactFile(QByteArray bytes, const QString &fileName);

struct EncodingGuess
{
    TextEncoding encoding = TextEncoding::Utf8;
    // Valid UTF-8 for the most part with some bytes that are not: a damaged
    // file rather than another character set.
    bool brokenUtf8 = false;
    qsizetype firstBadLine = 0;  // 1-based, when brokenUtf8
};
// UTF-8 when the bytes are valid UTF-8; Windows-1251 when most bytes above
// 127 do not form UTF-8 (Cyrillic in Windows-1251 almost never does).
// folded: a vCard, whose writer may fold a line inside a UTF-8 sequence
// (a line end and a space or tab between its bytes).
EncodingGuess GuessEncoding(QByteArrayView bytes, bool folded = false);

// Whether bytes read as vCard: they open with BEGIN:VCARD, or with lines
// of vCard properties (NAME:value, NAME;PARAM:value) among which BEGIN,
// END, VERSION, FN, N or TEL come first.
bool LooksLikeVCard(QByteArrayView bytes);

// One entry a contact file gives, before any check.
struct ImportedContact
{
    AddressBookEntry entry;
    qsizetype line = 0;   // 1-based: where its card or row starts in the file
    QString note;         // what the reader noticed about it, for the preview
    bool unsure = false;  // its text may be misread (an unknown character set): left unticked
    QStringList groups;   // the groups a file of this program names it in
};

// What a reader made of a file: the entries in file order, the problems it
// read past (a card without END, lines outside cards), or an error that
// stops the import.
struct ContactParse
{
    QList<ImportedContact> contacts;
    QStringList warnings;        // the first MaxContactWarnings, in file order
    qsizetype moreWarnings = 0;  // those past them, counted only
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The most warnings a parse lists: a file of a million broken cards would
// otherwise cost a string each, and the preview shows the first three.
inline constexpr qsizetype MaxContactWarnings = 100;
void AddWarning(ContactParse &parse, const QString &warning);
// Names written decomposed (и and U+0306 for й) composed, as Windows-1251
// holds them.
void ComposeFields(QList<ImportedContact> &contacts);

// Decodes bytes; false with error (naming the 1-based line) on invalid UTF-8.
bool DecodeText(QByteArrayView bytes, TextEncoding encoding, QString &text, QString *error = nullptr);

QString EncodingName(TextEncoding encoding);

// Bytes that name no character set and are not UTF-8 (an old mail
// program's quoted-printable in its system code page): Windows-1251 when
// it gives words of one script, else Windows-1252 when that gives letters,
// else Windows-1251 with sure false. which names the set taken.
QString DecodeUnlabelled(QByteArrayView bytes, bool &sure, QString &which);

}  // namespace telvoro
