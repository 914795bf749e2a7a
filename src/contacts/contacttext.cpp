/*
 * Turns the raw bytes of a contact file into checked text bytes, and decides whether they are a
 * vCard or a CSV and in which encoding. ReadContactFile loads the file and passes it to
 * RecogniseContactFile, which converts UTF-16, strips a UTF-8 byte order mark and refuses blank,
 * binary or damaged content. The format is settled before the encoding, since only a vCard may
 * have characters split by line folds. Decoding to QString is a separate step, done by DecodeText
 * when the encoding is known and by DecodeUnlabelled when it must be judged from the words.
 * Nothing here keeps state between calls.
 */
#include "contacts/contacttext.h"

#include "core/cp1251.h"
#include "core/fileio.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace telvoro {

namespace {

// The length of the valid UTF-8 sequence at p, or 0 when there is none
// (overlong forms, surrogates and code points above U+10FFFF are invalid).
int Utf8SequenceLength(const uchar *p, const uchar *end)
{
    // Read without a check: the caller must pass p before end.
    const uchar b = *p;
    if (b < 0x80)
        return 1;
    int length;
    char32_t min;
    char32_t cp;
    // The lead byte fixes the length. 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could
    // only start overlong forms, and anything above 0xF4 would pass U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        min = 0x80;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        min = 0x800;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        min = 0x10000;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Catches sequences of the right shape with a forbidden value: E0 80 AF gives 0x2F, below the
    // 0x800 that three bytes must reach, and ED A0 80 gives the surrogate 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

QString NativeName(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

QString FileError(const QString &fileName, const QString &why)
{
    return QStringLiteral("Файл «%1» %2. Ничего не добавлено.").arg(NativeName(fileName), why);
}

bool StartsWithVCard(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    // 11 is the length of BEGIN:VCARD. A shorter rest is taken as it is and compares unequal, and
    // what follows the 11 characters is not looked at.
    const QByteArrayView rest = bytes.sliced(i).first(qMin<qsizetype>(11, bytes.size() - i));
    return rest.compare("BEGIN:VCARD", Qt::CaseInsensitive) == 0;
}

// The name of a vCard property line ("item1.TEL;TYPE=CELL:…" is TEL), or
// empty when the line is not one.
QByteArray PropertyName(QByteArrayView line)
{
    // start moves past each dot, which drops a group prefix. In "item1.TEL;TYPE=CELL:…" the dot at
    // 5 sets start to 6 and the semicolon at 9 ends the name, leaving TEL. A dot with nothing
    // before it rejects the line.
    qsizetype i = 0;
    qsizetype start = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '.' && i > start) {
            start = i + 1;
        } else if (c == ';' || c == ':') {
            break;
        } else if (!(QChar::isLetterOrNumber(uchar(c)) && uchar(c) < 0x80) && c != '-') {
            return QByteArray();
        }
        ++i;
    }
    // Either the line ran out without a separator, as plain words do, or there is no name in front
    // of it.
    if (i == line.size() || i == start)
        return QByteArray();
    // A parameter list must end in the value's colon.
    if (line[i] == ';' && !line.sliced(i).contains(':'))
        return QByteArray();
    return line.sliced(start, i - start).toByteArray().toUpper();
}

// The UTF-8 sequence at p when folds may stand between its bytes: its
// length in characters of the text, and in consumed the bytes it spans.
int FoldedSequenceLength(const uchar *p, const uchar *end, qsizetype &consumed)
{
    // Gathers up to four bytes without the folds and tests them after each one. For D0 0D 0A 20
    // 9F, D0 alone gives 0, the fold is skipped, and D0 9F gives 2 with consumed at 5. consumed is
    // set only on success.
    uchar buffer[4];
    int n = 0;
    const uchar *q = p;
    while (n < 4 && q < end) {
        if (n > 0 && (*q == '\r' || *q == '\n')) {
            const uchar *r = q;
            if (*r == '\r' && r + 1 < end && r[1] == '\n')
                ++r;
            ++r;
            if (r < end && (*r == ' ' || *r == '\t')) {
                q = r + 1;
                continue;
            }
            // A line break with no space or tab after it is no fold but the end of the line, so
            // the character is cut off.
            return 0;
        }
        buffer[n++] = *q++;
        const int length = Utf8SequenceLength(buffer, buffer + n);
        if (length > 0) {
            consumed = q - p;
            return length;
        }
    }
    return 0;
}

}  // namespace

// A file that does not open with BEGIN:VCARD can still pass, on its first two lines that are not
// blank. The first must carry one of a few known property names; the second, if there is one, may
// be any property line. A CSV header such as N;TEL fails, because PropertyName wants a colon after
// the semicolon.
bool LooksLikeVCard(QByteArrayView bytes)
{
    if (StartsWithVCard(bytes))
        return true;
    // The first two lines that are not blank.
    QByteArrayView lines[2];
    int found = 0;
    qsizetype at = 0;
    while (found < 2 && at < bytes.size()) {
        qsizetype end = at;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const QByteArrayView line = bytes.sliced(at, end - at).trimmed();
        if (!line.isEmpty())
            lines[found++] = line;
        // Steps over one line-break character. The LF of a CR LF pair then shows up as an empty
        // line and is skipped.
        at = end + 1;
    }
    if (found == 0)
        return false;
    static const QByteArray first[] = {"BEGIN", "END", "VERSION", "FN", "N", "TEL"};
    const QByteArray name = PropertyName(lines[0]);
    if (std::find(std::begin(first), std::end(first), name) == std::end(first))
        return false;
    return found == 1 || !PropertyName(lines[1]).isEmpty();
}

void ComposeFields(QList<ImportedContact> &contacts)
{
    // Only text with a combining mark changes; most has none.
    const auto combining = [](const QString &text) {
        return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
            const char16_t u = c.unicode();
            // The quick way out for nearly all text: Latin and Cyrillic letters lie outside the
            // ranges tested below.
            if (u < 0x0300 || (u > 0x036F && u < 0x1AB0))
                return false;
            return (u >= 0x0300 && u <= 0x036F) || (u >= 0x1AB0 && u <= 0x1AFF) || (u >= 0x1DC0 && u <= 0x1DFF)
                || (u >= 0x20D0 && u <= 0x20FF) || (u >= 0xFE20 && u <= 0xFE2F) || (u >= 0x3099 && u <= 0x309A);
        });
    };
    for (ImportedContact &contact : contacts) {
        for (QString *field :
             {&contact.entry.FirstName, &contact.entry.LastName, &contact.entry.MobilePhone, &contact.entry.Email}) {
            // Composition joins a letter and its mark: и followed by U+0306 becomes the single й,
            // so both spellings of a name compare equal.
            if (combining(*field))
                *field = field->normalized(QString::NormalizationForm_C);
        }
    }
}

// Counts the non-ASCII sequences that are valid UTF-8 against the bytes that are not. With nothing
// invalid, as in pure ASCII or empty input, the default guess is returned untouched. folded lets a
// character split by a vCard fold count as valid.
EncodingGuess GuessEncoding(QByteArrayView bytes, bool folded)
{
    EncodingGuess guess;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    qsizetype valid = 0;
    qsizetype invalid = 0;
    qsizetype line = 1;
    qsizetype firstBadLine = 0;
    while (p < end) {
        // ASCII runs are the bulk of any contact file.
        if (*p < 0x80) {
            if (*p == '\n')
                ++line;
            ++p;
            continue;
        }
        const int length = Utf8SequenceLength(p, end);
        qsizetype consumed = 0;
        // Without this, a two-byte character split by a fold would count as two invalid bytes and
        // push a sound UTF-8 vCard towards Windows-1251.
        if (length == 0 && folded && FoldedSequenceLength(p, end, consumed) > 0) {
            ++valid;
            // The skipped fold holds a line break, which must be counted to keep firstBadLine
            // right.
            line += std::count(p, p + consumed, uchar('\n'));
            p += consumed;
        } else if (length == 0) {
            ++invalid;
            if (!firstBadLine)
                firstBadLine = line;
            // Moves on by a single byte, so that a valid sequence starting right after the bad one
            // is still found.
            ++p;
        } else {
            ++valid;
            p += length;
        }
    }
    if (invalid == 0)
        return guess;
    // Windows-1251 Cyrillic forms a valid pair now and then ("Пё" is C F B8),
    // but far more often it does not; damaged UTF-8 is mostly valid.
    if (valid >= 4 * invalid) {
        // With 3 invalid bytes, 12 valid sequences lead here, while 11 make the file Windows-1251.
        // ASCII counts on neither side, so the amount of plain Latin text has no influence.
        guess.brokenUtf8 = true;
        guess.firstBadLine = firstBadLine;
        return guess;
    }
    guess.encoding = TextEncoding::Windows1251;
    return guess;
}

bool DecodeText(QByteArrayView bytes, TextEncoding encoding, QString &text, QString *error)
{
    if (bytes.isEmpty()) {
        text = QString();
        return true;
    }
    if (encoding == TextEncoding::Windows1251) {
        text = Cp1251::decode(bytes);
        return true;
    }
    // Stateless makes a sequence cut off at the end of bytes an error, instead of holding it back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder.decode(bytes);
    if (!decoder.hasError())
        return true;
    if (error) {
        // Found again, to name the line.
        const auto *p = reinterpret_cast<const uchar *>(bytes.data());
        const uchar *const end = p + bytes.size();
        // The decoder reports only that something was wrong, so the bytes are walked again up to
        // the first invalid sequence. Lines are counted from the start of bytes, which is the
        // file's own numbering only when the whole text was passed.
        qsizetype line = 1;
        while (p < end) {
            const int length = Utf8SequenceLength(p, end);
            if (length == 0)
                break;
            if (*p == '\n')
                ++line;
            p += length;
        }
        *error = QStringLiteral("в строке %1 есть байты, которые не являются текстом UTF-8").arg(line);
    }
    return false;
}

// Tries Windows-1251 first and accepts it unless a word mixes alphabets. "Müller" stored with the
// byte FC reads as "Mьller", which is mixed, so the Western reading is tried; there FC is ü, a
// letter, and that text is returned as sure.
QString DecodeUnlabelled(QByteArrayView bytes, bool &sure, QString &which)
{
    // A word of Latin and Cyrillic letters at once is a misread.
    const auto mixed = [](const QString &text) {
        bool latin = false;
        bool cyrillic = false;
        for (const QChar c : text) {
            if (!c.isLetter()) {
                if (latin && cyrillic)
                    return true;
                // The flags restart at each character that is not a letter, so Latin and Cyrillic
                // words may stand side by side.
                latin = cyrillic = false;
                continue;
            }
            if (c.unicode() < 0x250)
                latin = true;
            else if (c.unicode() >= 0x400 && c.unicode() <= 0x4FF)
                cyrillic = true;
        }
        return latin && cyrillic;
    };
    const QString cyrillic = Cp1251::decode(bytes);
    if (!mixed(cyrillic)) {
        sure = true;
        which = EncodingName(TextEncoding::Windows1251);
        return cyrillic;
    }
    QString western(bytes.size(), Qt::Uninitialized);
    static constexpr char16_t k80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    bool letters = true;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes[i]);
        const char16_t u = b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : char16_t(b);
        // One byte from 0x80 up that does not come out as a letter is enough to reject the Western
        // reading. A zero from the table means no character.
        if (b >= 0x80 && (u == 0 || !QChar(u).isLetter()))
            letters = false;
        western[i] = QChar(u ? u : char16_t(QChar::ReplacementCharacter));
    }
    if (letters) {
        sure = true;
        which = QStringLiteral("Windows-1252");
        return western;
    }
    // Neither reading fits. The Cyrillic one is returned all the same, and sure tells the caller
    // that it is only a guess.
    sure = false;
    which = EncodingName(TextEncoding::Windows1251);
    return cyrillic;
}

QString EncodingName(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1251");
}

void AddWarning(ContactParse &parse, const QString &warning)
{
    // Beyond the limit only the count grows, so a badly damaged file cannot make the list endless.
    if (parse.warnings.size() < MaxContactWarnings)
        parse.warnings.append(warning);
    else
        ++parse.moreWarnings;
}

ContactFileRead RecogniseContactFile(QByteArray bytes, const QString &fileName)
{
    ContactFileRead read;
    auto fail = [&](const QString &why) {
        read.bytes = QByteArray();
        read.error = FileError(fileName, why);
        return read;
    };
    // UTF-16, as some mail programs write it, is read as the UTF-8 it holds.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // Only a byte order mark identifies UTF-16. Without one, the NUL bytes in its ASCII
        // characters get the file refused further down.
        const bool little = bytes.startsWith("\xFF\xFE");
        // In slices, so that the UTF-16 text is never held whole beside both
        // byte forms: the peak is the file and its UTF-8.
        const QByteArrayView all = QByteArrayView(bytes).sliced(2);
        if (all.size() % 2 != 0)
            return fail(QStringLiteral("повреждён: текст UTF-16 обрывается или содержит недопустимые знаки"));
        QByteArray utf8;
        // Exact for ASCII, which shrinks to half. Cyrillic keeps two bytes a letter, so the buffer
        // may still grow.
        utf8.reserve(all.size() / 2);
        for (qsizetype at = 0; at < all.size();) {
            qsizetype length = qMin<qsizetype>(1024 * 1024, all.size() - at);
            // A slice never ends between the two halves of a surrogate pair.
            const auto last = little ? (uchar(all[at + length - 1]) << 8) | uchar(all[at + length - 2])
                                     : (uchar(all[at + length - 2]) << 8) | uchar(all[at + length - 1]);
            // Each slice is converted to UTF-8 on its own, so a pair cut in two would not survive
            // as one character. Only a full slice has text after it, so taking off two bytes still
            // leaves the loop moving forward.
            if (at + length < all.size() && last >= 0xD800 && last <= 0xDBFF)
                length -= 2;
            QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                                   QStringDecoder::Flag::Stateless);
            const QString text = decoder.decode(all.sliced(at, length));
            if (decoder.hasError())
                return fail(QStringLiteral("повреждён: текст UTF-16 обрывается или содержит недопустимые знаки"));
            utf8.append(text.toUtf8());
            at += length;
        }
        bytes = std::move(utf8);
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    // Checked in place: trimmed() would copy the whole file.
    const bool blank = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) {
        // all_of is also true for no bytes, so an empty file, or one with nothing but a byte order
        // mark, is refused here.
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    });
    if (blank)
        return fail(QStringLiteral("пуст: в нём нет ни одного контакта"));
    // Text files hold no NUL and few control characters.
    if (std::memchr(bytes.constData(), 0, size_t(bytes.size())))
        return fail(QStringLiteral("не похож на файл контактов: в нём двоичные данные, а не текст"));
    qsizetype controls = 0;
    for (const char c : std::as_const(bytes)) {
        const auto b = uchar(c);
        if (b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != '\f')
            ++controls;
    }
    // More than one control character in a hundred bytes is refused: in 1000 bytes, 10 pass and 11
    // do not.
    if (controls * 100 > bytes.size())
        return fail(QStringLiteral("не похож на файл контактов: в нём двоичные данные, а не текст"));

    // Both checks need the bytes as they are now, in an 8-bit form and without a byte order mark,
    // which would hide the first property name.
    const bool vcard = LooksLikeVCard(bytes);
    const EncodingGuess guess = GuessEncoding(bytes, vcard);
    if (guess.brokenUtf8) {
        return fail(QStringLiteral("повреждён: в строке %1 есть байты, которые не являются текстом UTF-8")
                        .arg(guess.firstBadLine));
    }
    read.encoding = guess.encoding;
    read.format = vcard ? ContactFormat::VCard : ContactFormat::Csv;
    read.bytes = std::move(bytes);
    return read;
}

ContactFileRead ReadContactFile(const QString &path)
{
    FileReadResult file = ReadWholeFile(path, MaxContactFileSize);
    if (file.status == FileReadResult::Missing) {
        ContactFileRead read;
        read.error = FileError(path, QStringLiteral("не найден"));
        return read;
    }
    if (file.status == FileReadResult::Unreadable) {
        ContactFileRead read;
        // The read's own message is kept and only completed, where FileError would build a new
        // sentence around the file's name.
        read.error = file.error + QStringLiteral(" Ничего не добавлено.");
        return read;
    }
    return RecogniseContactFile(std::move(file.data), path);
}

}  // namespace telvoro
