/*
 * Turns vCard bytes into contacts for the import, and address book entries back into vCard 3.0
 * text. Reading goes from physical lines (LineCursor) to an unfolded logical line, then to a
 * Property, whose decoded text gathers in one Card; when the card closes, AddEntries makes its
 * contacts, one per mobile number. Structure is cut on raw bytes first, and each piece is then
 * decoded and unescaped, since properties of one file may use different character sets. Doubtful
 * text is kept with a note on the card, while an error drops the whole result. Writing escapes
 * each field, folds it by bytes and ends lines with CR LF.
 */
#include "contacts/vcard.h"

#include "contacts/charsets.h"
#include "core/cp1251.h"
#include "core/hexdigit.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace telvoro {

namespace {

// One logical line cut apart by ParseProperty. The value stays in bytes because its encoding and
// charset, known once the parameters are read, decide how ParseVCards decodes it.
struct Property
{
    QByteArray name;          // upper case, without its group
    QList<QByteArray> types;  // lower case: TYPE= values and 2.1's bare parameters
    QByteArray charset;       // upper case, empty when not given
    QByteArray encoding;      // upper case: QUOTED-PRINTABLE, BASE64, B, 8BIT …
    int pref = 0;             // 1 (most preferred) … 100 from PREF= or TYPE=pref; 0 when not preferred
    QByteArray value;         // raw bytes after the colon
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

// Splits "item1.TEL;TYPE=CELL,VOICE;CHARSET=UTF-8:value"; false when the
// line has no colon.
bool ParseProperty(QByteArrayView line, Property &property)
{
    // The value starts at the first colon outside double quotes, so a quoted parameter may hold a
    // colon: X="a:b":1 has the value 1.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon < 0)
        return false;
    property.value = line.sliced(colon + 1).toByteArray();
    // Called after the parameter loop, so a PREF= number wins over a "pref" type whichever of them
    // comes first in the line.
    const auto preferred = [&property] {
        if (property.pref == 0 && property.types.contains("pref"))
            property.pref = 1;
    };
    const QList<QByteArray> parts = line.first(colon).toByteArray().split(';');
    QByteArray name = parts.first().trimmed().toUpper();
    // A group prefix is dropped: "item1.TEL" is read as TEL.
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0)
        name = name.sliced(dot + 1);
    property.name = name;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        const QByteArray key = (eq < 0 ? QByteArray() : param.first(eq)).trimmed().toUpper();
        // A parameter without "=" leaves the key empty and goes whole into value, which is how the
        // bare form is told from KEY=value below.
        QByteArray value = (eq < 0 ? param : param.sliced(eq + 1)).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.sliced(1, value.size() - 2);
        // "TEL;:number", as one phone platform writes it, has no parameter at all.
        if (key.isEmpty() && value.isEmpty())
            continue;
        if (key.isEmpty()) {
            // vCard 2.1 names types and encodings bare: TEL;CELL;VOICE, N;QUOTED-PRINTABLE.
            const QByteArray upper = value.toUpper();
            // A bare word is an encoding if it is one of these four, and a phone or mail type
            // otherwise.
            if (upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "8BIT" || upper == "7BIT")
                property.encoding = upper;
            else
                property.types.append(value.toLower());
        } else if (key == "TYPE") {
            // The quotes around the whole list are already gone here, so TYPE="cell,voice" gives
            // the two types cell and voice.
            for (const QByteArray &type : value.split(',')) {
                QByteArray trimmed = type.trimmed();
                if (!trimmed.isEmpty())
                    property.types.append(std::move(trimmed).toLower());
            }
        } else if (key == "PREF") {
            // vCard 4.0: 1 is the most preferred of 1 … 100.
            bool ok = false;
            // A number that does not parse or lies outside 1 … 100 leaves pref as it was, so the
            // property can still count as preferred through its type.
            const int pref = value.toInt(&ok);
            if (ok && pref >= 1 && pref <= 100)
                property.pref = pref;
        } else if (key == "CHARSET") {
            property.charset = value.toUpper();
        } else if (key == "ENCODING") {
            property.encoding = value.toUpper();
        }
    }
    preferred();
    return true;
}

// Turns each "=XX" into one byte and copies the rest: "=D0=9F" becomes the two bytes D0 9F. The
// result is still in the writer's character set. Soft line breaks are joined earlier, in
// ParseVCards.
QByteArray DecodeQuotedPrintable(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '=' && i + 2 < value.size()) {
            const int hi = HexDigit(value[i + 1]);
            const int lo = HexDigit(value[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        // A stray "=" (or one at the very end) is kept as it stands.
        out.append(c);
    }
    return out;
}

// Splits a value at separators not escaped by a backslash; the pieces keep
// their escapes.
QList<QByteArray> SplitUnescaped(const QByteArray &value, char separator)
{
    // There is one piece more than there are unescaped separators, so an empty value gives a
    // single empty piece. With ";" the value a\;b;c gives a\;b and c.
    QList<QByteArray> pieces;
    QByteArray piece;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            piece.append(c);
            // The escaped byte is taken together with its backslash, so a separator there does not
            // cut, and the second of two backslashes does not escape what follows.
            piece.append(value[++i]);
        } else if (c == separator) {
            pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    pieces.append(piece);
    return pieces;
}

// Undoes backslash escapes in decoded text, after any splitting, which needs the escapes still in
// place. A backslash at the very end is kept.
QString Unescape(const QString &text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            // Both characters are consumed in one step, so an escaped backslash followed by "n"
            // gives a backslash and an "n", not a line break.
            const QChar next = text[++i];
            if (next == QLatin1Char('n') || next == QLatin1Char('N'))
                out.append(QLatin1Char('\n'));
            else
                out.append(next);
        } else {
            out.append(c);
        }
    }
    return out;
}

// What has been read of the card now open. ParseVCards fills it property by property, AddEntries
// turns it into contacts, and it is then replaced by an empty one.
struct Card
{
    // Line where the card began, or that of its first known property when BEGIN is absent; used in
    // messages.
    qsizetype line = 0;
    QString family, given, additional, formatted;
    QString organisation;  // ORG's name, without its units
    // Set once an N property was read, even if its parts were empty; AddEntries checks the parts
    // as well.
    bool hasName = false;
    struct Tel
    {
        QString number;
        QList<QByteArray> types;
        int pref = 0;
    };
    QList<Tel> tels;
    QString email;
    // Preference of the address now in email, against which a later EMAIL is compared.
    int emailPref = 0;
    QStringList notes;    // what was read with doubt, for every entry of the card
    bool unsure = false;  // left unticked
};

// Whether a preference a (0: none, else 1 … 100, 1 the strongest) beats b.
bool Prefers(int a, int b)
{
    // The comparison is strict, so between equals the earlier one stays: 1 beats 0 and 2 beats 5,
    // but 2 does not beat 2 and 0 beats nothing.
    return a != 0 && (b == 0 || a < b);
}

// A mobile type wins whatever else is listed, so "home,cell" is mobile. Without one, an empty list
// or just "voice" and "pref" passes, while "home" does not.
bool IsMobileOrUntyped(const QList<QByteArray> &types)
{
    for (const QByteArray &type : types) {
        if (type == "cell" || type == "mobile" || type == "x-mobile")
            return true;
    }
    // "voice" and "pref" say nothing of the kind of phone.
    for (const QByteArray &type : types) {
        if (type != "voice" && type != "pref")
            return false;
    }
    return true;
}

bool IsFaxOrPager(const QList<QByteArray> &types)
{
    for (const QByteArray &type : types) {
        if (type == "fax" || type == "pager" || type == "modem")
            return true;
    }
    return false;
}

// Appends the contacts of one closed card to out: one per mobile or untyped number, else one with
// another number, else one with just a name or address, else none.
void AddEntries(const Card &card, QList<ImportedContact> &out)
{
    ImportedContact base;
    base.line = card.line;
    QString first = card.given;
    if (!card.additional.isEmpty())
        first = first.isEmpty() ? card.additional : first + QLatin1Char(' ') + card.additional;
    // An N with neither given, additional nor family name falls back to FN, as in a card with
    // "N:;;;;" and "FN:Anna".
    if (card.hasName && (!first.isEmpty() || !card.family.isEmpty())) {
        base.entry.FirstName = first;
        base.entry.LastName = card.family;
    } else {
        base.entry.FirstName = card.formatted;
    }
    QStringList notes = card.notes;
    // A company's card: the organisation is its name.
    const auto blank = [](const QString &text) {
        // An empty string counts as blank too, since all_of is true for no characters.
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
    };
    if (!card.organisation.isEmpty() && blank(base.entry.FirstName) && blank(base.entry.LastName)
        && !blank(card.organisation)) {
        base.entry.FirstName = card.organisation;
        notes.prepend(QStringLiteral("имени нет, взято название организации (ORG)"));
    }
    // Name, address, note and doubt are shared: each entry made below is a copy of base that
    // differs in its number.
    base.entry.Email = card.email;
    base.note = notes.join(QLatin1String("; "));
    base.unsure = card.unsure;

    // Every mobile number is an entry, the preferred one first.
    qsizetype firstMobile = out.size();
    // Entries of earlier cards stand before firstMobile and must stay there, so a preferred number
    // is inserted at that index, not at the front of out. Only the strongest is sure of its place;
    // the others are not sorted. Numbers with preferences 0, 2, 1 come out as 1, 2, 0, while 2, 0,
    // 3 keep their order.
    int bestPref = 0;
    for (const Card::Tel &tel : card.tels) {
        if (!IsMobileOrUntyped(tel.types))
            continue;
        ImportedContact contact = base;
        contact.entry.MobilePhone = tel.number;
        if (Prefers(tel.pref, bestPref)) {
            bestPref = tel.pref;
            out.insert(firstMobile, contact);
        } else {
            out.append(contact);
        }
    }
    if (out.size() > firstMobile)
        return;
    // No mobile number: a home or work one is better than none, the
    // preferred one first, and the preview says which it is.
    const Card::Tel *chosen = nullptr;
    // The first number that is no fax, pager or modem is taken, and a later one replaces it only
    // by a stronger preference. If none is left, the card goes on without a number.
    for (const Card::Tel &tel : card.tels) {
        if (IsFaxOrPager(tel.types))
            continue;
        if (!chosen || Prefers(tel.pref, chosen->pref))
            chosen = &tel;
    }
    if (chosen) {
        QList<QByteArray> types = chosen->types;
        // "pref" does not tell the kind of phone, so the note shows just the rest, such as
        // HOME,VOICE.
        types.removeAll("pref");
        ImportedContact contact = base;
        contact.entry.MobilePhone = chosen->number;
        const QString note =
            QStringLiteral("номер не отмечен как мобильный (%1)").arg(QString::fromLatin1(types.join(',')).toUpper());
        // The remark on the number comes before the card's own notes.
        contact.note = contact.note.isEmpty() ? note : note + QLatin1String("; ") + contact.note;
        out.append(contact);
        return;
    }
    const AddressBookEntry &e = base.entry;
    // The number is not looked at: a card with nothing but a fax number adds no entry, while one
    // with just an address does.
    if (e.FirstName.isEmpty() && e.LastName.isEmpty() && e.Email.isEmpty())
        return;  // nothing to add
    out.append(base);
}

// Properties whose lines are passed over without being copied, so the size of a picture does not
// count against MaxContactLine.
bool IsSkippedBlob(const QByteArray &name)
{
    return name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY";
}

// The property name of a physical line, cheaply, to skip pictures.
QByteArray NameOf(QByteArrayView line)
{
    // Stops at the first ";" or ":" and drops the group as ParseProperty does, but reads no
    // parameters and copies no value.
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':')
        ++end;
    QByteArray name = line.first(end).toByteArray().trimmed().toUpper();
    const qsizetype dot = name.lastIndexOf('.');
    return dot >= 0 ? name.sliced(dot + 1) : name;
}

// The physical lines of a file one after another, as SplitLines cuts them
// (CR, LF or CR LF), without a list of them all: a file of blank lines
// would cost sixteen bytes a byte.
class LineCursor
{
public:
    // Keeps pointers into data, so the bytes must outlive the cursor and the views it returns.
    // Check atEnd() before using line() or advance().
    explicit LineCursor(QByteArrayView data)
        : m_p(data.data())
        , m_end(data.data() + data.size())
        , m_atEnd(data.isEmpty())
    {
        if (!m_atEnd)
            find();
    }

    bool atEnd() const { return m_atEnd; }
    QByteArrayView line() const { return QByteArrayView(m_p, m_q - m_p); }
    qsizetype number() const { return m_number; }  // 1-based

    void advance()
    {
        // The last line had no line end after it, so there is nothing to step over.
        if (m_q == m_end) {
            m_atEnd = true;
            return;
        }
        const char *q = m_q;
        // CR LF is stepped over as one line end; otherwise the LF would start an extra empty line
        // and shift the numbers used in messages.
        if (*q == '\r' && q + 1 < m_end && q[1] == '\n')
            ++q;
        m_p = q + 1;
        ++m_number;
        // A line end at the very end starts no line.
        if (m_p >= m_end) {
            m_atEnd = true;
            return;
        }
        find();
    }

private:
    // The next CR and the next LF are kept until passed: a long line costs
    // no byte loop, and a file of lone CRs no search for an LF at each line.
    void find()
    {
        // A character that is not found gives m_end. That serves as the end of the last line in
        // the minimum below, and it is not behind m_p, so the search is not repeated on later
        // lines.
        auto next = [this](const char *from, char c) {
            const void *found = std::memchr(from, c, size_t(m_end - from));
            return found ? static_cast<const char *>(found) : m_end;
        };
        if (!m_nextLf || m_nextLf < m_p)
            m_nextLf = next(m_p, '\n');
        if (!m_nextCr || m_nextCr < m_p)
            m_nextCr = next(m_p, '\r');
        m_q = qMin(m_nextLf, m_nextCr);
    }

    const char *m_p;
    const char *const m_end;
    // End of the current line, pointing at its CR or LF or at m_end; line() leaves the line end
    // out.
    const char *m_q = nullptr;
    const char *m_nextLf = nullptr;
    const char *m_nextCr = nullptr;
    qsizetype m_number = 1;
    bool m_atEnd;
};

// Looks at the bytes before the first colon, because ParseVCards must know about soft breaks while
// it is still joining lines, before ParseProperty can run. Both the bare form and ENCODING= match.
bool IsQuotedPrintable(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView head = colon < 0 ? line : line.first(colon);
    return head.toByteArray().toUpper().contains("QUOTED-PRINTABLE");
}

}  // namespace

// Yields either at least one contact, perhaps with warnings, or an error and no contacts.
// fileEncoding applies to properties that name no charset.
ContactParse ParseVCards(QByteArrayView bytes, TextEncoding fileEncoding)
{
    ContactParse result;
    LineCursor lines(bytes);

    Card card;
    bool inCard = false;
    // Above 0 only while inCard is true: an inner BEGIN raises it and an inner END lowers it, and
    // properties read meanwhile do not touch the outer card.
    int nested = 0;  // cards inside an AGENT property, skipped
    // True between an AGENT line with an empty value and the next line that is not blank; a BEGIN
    // there opens a nested card instead of ending the current one.
    bool lastWasAgent = false;
    qsizetype strayLines = 0;
    qsizetype badLines = 0;  // inside cards, without a colon

    // Contacts already read are dropped with the warnings, so an import cannot go on with part of
    // a file.
    auto fail = [&](const QString &error) {
        result.contacts.clear();
        result.warnings.clear();
        result.error = error;
        return result;
    };
    // The card is replaced by a new one, or names, notes and doubt would pass on to the next.
    auto finish = [&] {
        AddEntries(card, result.contacts);
        card = Card();
        inCard = false;
    };
    auto tooMany = [&] {
        return fail(QStringLiteral("В файле больше %1 контактов: столько адресная книга не вместит. "
                                   "Ничего не добавлено.")
                        .arg(MaxImportedContacts));
    };

    while (!lines.atEnd()) {
        // Taken before advance(), so messages name the first physical line of a folded property.
        const qsizetype lineNumber = lines.number();
        const QByteArrayView first = lines.line();
        lines.advance();
        if (first.trimmed().isEmpty())
            continue;
        // A folded line continues on the lines that start with a space or a
        // tab; a quoted-printable value also on those after a soft break "=".
        QByteArray logical;
        const bool skip = IsSkippedBlob(NameOf(first));
        if (!skip)
            logical = first.toByteArray();
        const bool qp = !skip && IsQuotedPrintable(first);
        // Joins the physical lines of one property. "FN:An" followed by " na" becomes "FN:Anna",
        // with just one leading character dropped, and a quoted-printable "=D0=" followed by "=9F"
        // becomes "=D0=9F".
        while (!lines.atEnd()) {
            const QByteArrayView next = lines.line();
            if (!next.isEmpty() && IsSpace(next[0])) {
                if (!skip)
                    logical.append(next.sliced(1));
            } else if (qp && logical.endsWith('=')) {
                logical.chop(1);
                logical.append(next);
            } else {
                break;
            }
            lines.advance();
            // Checked after each joined line, so an overlong property stops here before the rest
            // of it is gathered. For a skipped picture logical stays empty.
            if (logical.size() > MaxContactLine) {
                return fail(QStringLiteral("Строка %1 файла длиннее %2 МБ: это не похоже на карточку vCard. "
                                           "Ничего не добавлено.")
                                .arg(lineNumber)
                                .arg(MaxContactLine / (1024 * 1024)));
            }
        }
        if (skip) {
            lastWasAgent = false;
            continue;
        }
        // The check in the loop runs after a continuation line is added; this one covers a
        // property that is a single long line.
        if (logical.size() > MaxContactLine) {
            return fail(QStringLiteral("Строка %1 файла длиннее %2 МБ: это не похоже на карточку vCard. "
                                       "Ничего не добавлено.")
                            .arg(lineNumber)
                            .arg(MaxContactLine / (1024 * 1024)));
        }

        Property property;
        // A line without a colon inside a nested card goes into neither count.
        if (!ParseProperty(logical, property)) {
            // Counted, not listed: a picture's data without its indent
            // would give hundreds of them.
            if (inCard && nested == 0)
                ++badLines;
            else if (!inCard)
                ++strayLines;
            lastWasAgent = false;
            continue;
        }
        const QByteArray value = property.value.trimmed().toUpper();
        if (property.name == "BEGIN" && value == "VCARD") {
            // A BEGIN inside an open card is either the card of an AGENT, one nested deeper still,
            // or a sign that the END was left out. In the last case the open card is finished with
            // what it has, and a new one starts here.
            if (inCard && lastWasAgent) {
                ++nested;
            } else if (inCard && nested == 0) {
                AddWarning(result,
                           QStringLiteral("карточка со строки %1 не закрыта (нет END:VCARD) до строки %2")
                               .arg(card.line)
                               .arg(lineNumber));
                finish();
            } else if (nested > 0) {
                ++nested;
            }
            // True for a first BEGIN and also after finish() above; a nested BEGIN leaves inCard
            // set and keeps the outer card's line.
            if (!inCard) {
                inCard = true;
                card.line = lineNumber;
            }
            lastWasAgent = false;
            if (result.contacts.size() > MaxImportedContacts)
                return tooMany();
            continue;
        }
        if (property.name == "END" && value == "VCARD") {
            // END closes the innermost card, so the outer one is finished only when no nested card
            // is open.
            if (nested > 0)
                --nested;
            else if (inCard)
                finish();
            else
                AddWarning(result, QStringLiteral("строка %1: END:VCARD без BEGIN:VCARD").arg(lineNumber));
            lastWasAgent = false;
            if (result.contacts.size() > MaxImportedContacts)
                return tooMany();
            continue;
        }
        // With "AGENT:" followed by a BEGIN, nested goes to 1 and the agent's END brings it back
        // to 0; the outer card then goes on.
        lastWasAgent = property.name == "AGENT" && property.value.trimmed().isEmpty();
        if (!inCard
            && (property.name == "VERSION" || property.name == "N" || property.name == "FN" || property.name == "TEL"
                || property.name == "EMAIL" || property.name == "ORG")) {
            // A card whose writer left out its BEGIN: kept, and said.
            AddWarning(result, QStringLiteral("строка %1: карточка без BEGIN:VCARD").arg(lineNumber));
            // There is no continue after this: the line that opened the card is also read as its
            // first property.
            inCard = true;
            card.line = lineNumber;
        }
        if (!inCard) {
            ++strayLines;
            continue;
        }
        if (nested > 0)
            continue;
        // Encoded binary data is no text for an entry, whatever property carries it.
        if (property.encoding == "BASE64" || property.encoding == "B")
            continue;

        const bool interesting = property.name == "N" || property.name == "FN" || property.name == "TEL"
            || property.name == "EMAIL" || property.name == "ORG";
        if (!interesting)
            continue;
        // Quoted-printable is undone before the charset is applied, since one letter may take
        // several "=XX" groups.
        const QByteArray raw = property.encoding == "QUOTED-PRINTABLE" ? DecodeQuotedPrintable(property.value)
                                                                       : property.value;
        TextEncoding encoding = fileEncoding;
        bool declared = false;  // UTF-8 or Windows-1251 named: held to it
        bool table = false;     // another set the program knows
        bool unknown = false;
        // A named UTF-8 or Windows-1251 replaces the file's encoding and is held to: text that
        // does not fit it makes decode() refuse the file.
        if (property.charset == "UTF-8" || property.charset == "UTF8") {
            encoding = TextEncoding::Utf8;
            declared = true;
        } else if (property.charset == "WINDOWS-1251" || property.charset == "CP1251"
                   || property.charset == "CP-1251") {
            encoding = TextEncoding::Windows1251;
            declared = true;
        } else if (!property.charset.isEmpty() && property.charset != "US-ASCII") {
            // Decoding no bytes just asks whether the set is known. US-ASCII does not come here
            // and is read in the file's encoding.
            table = DecodeCharset(QByteArrayView(), property.charset).has_value();
            unknown = !table;
        }
        // The same remark is kept once per card, however many properties cause it, and doubt once
        // raised is not taken back by a later note.
        auto note = [&card](const QString &text, bool unsure) {
            if (!card.notes.contains(text))
                card.notes.append(text);
            card.unsure = card.unsure || unsure;
        };
        if (unknown)
            note(QStringLiteral("кодировка %1 не поддерживается").arg(QString::fromLatin1(property.charset)), true);

        // Puts the text of one piece into text. False comes back only when a declared encoding
        // does not fit; result.error is then set and the caller must return through fail().
        auto decode = [&](const QByteArray &piece, QString &text) {
            if (table) {
                // The optional holds a value here because table was set by the same lookup of the
                // same charset.
                text = *DecodeCharset(piece, property.charset);
                if (text.contains(QChar::ReplacementCharacter))
                    note(QStringLiteral("в тексте есть байты, которых нет в кодировке %1")
                             .arg(QString::fromLatin1(property.charset)),
                         true);
                return true;
            }
            QString why;
            if (DecodeText(piece, encoding, text, &why))
                return true;
            if (!declared) {
                // Bytes hidden by quoted-printable in the writer's own code
                // page, or in a set the program does not know: one
                // property never refuses the file.
                bool sure = false;
                QString which;
                text = DecodeUnlabelled(piece, sure, which);
                // For an unknown charset the note was already made before decoding, so no second
                // one is added.
                if (!unknown) {
                    note(sure ? QStringLiteral("кодировка не указана, прочитано как %1").arg(which)
                              : QStringLiteral("кодировка не указана и не распознана, прочитано как %1: проверьте")
                                    .arg(which),
                         !sure);
                }
                return true;
            }
            result.error = QStringLiteral("Карточка со строки %1 повреждена: свойство %2 в строке %3 не является "
                                          "текстом %4. Ничего не добавлено.")
                               .arg(card.line)
                               .arg(QString::fromLatin1(property.name))
                               .arg(lineNumber)
                               .arg(EncodingName(encoding));
            return false;
        };

        if (property.name == "N") {
            // Split first, then decoded and unescaped, so an escaped separator stays in the name:
            // N:Smith\;Jones;Ann gives the family name "Smith;Jones" and the given name "Ann".
            const QList<QByteArray> parts = SplitUnescaped(raw, ';');
            QString pieces[3];
            // Just family, given and additional names are read; parts the line lacks stay empty,
            // and later parts are ignored.
            for (int k = 0; k < 3 && k < parts.size(); ++k) {
                if (!parts[k].contains(',')) {
                    if (!decode(parts[k], pieces[k]))
                        return fail(result.error);
                    pieces[k] = Unescape(pieces[k]);
                    continue;
                }
                // "Richter,James": a list of names, joined as a name is written.
                QStringList names;
                // An escaped comma also leads here but does not split: a\,b is one listed name and
                // becomes "a,b". Empty names are dropped so that no double spaces appear.
                for (const QByteArray &listed : SplitUnescaped(parts[k], ',')) {
                    QString name;
                    if (!decode(listed, name))
                        return fail(result.error);
                    name = Unescape(name);
                    if (!name.isEmpty())
                        names.append(name);
                }
                pieces[k] = names.join(QLatin1Char(' '));
            }
            // A second N in the same card replaces all three parts.
            card.family = pieces[0];
            card.given = pieces[1];
            card.additional = pieces[2];
            card.hasName = true;
        } else if (property.name == "ORG") {
            // "Company;Department": the company.
            QString text;
            if (!decode(SplitUnescaped(raw, ';').value(0), text))
                return fail(result.error);
            card.organisation = Unescape(text);
        } else if (property.name == "FN") {
            QString text;
            if (!decode(raw, text))
                return fail(result.error);
            card.formatted = Unescape(text);
        } else if (property.name == "TEL") {
            QString text;
            if (!decode(raw, text))
                return fail(result.error);
            text = Unescape(text);
            // A number may be given as a tel: URI; "tel:+123" is stored as "+123".
            if (text.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                text = text.sliced(4);
            if (!text.isEmpty())
                card.tels.append({text, property.types, property.pref});
            // Each number may become an entry: one card of ten million
            // numbers is stopped here, not after a list of them all.
            if (result.contacts.size() + card.tels.size() > MaxImportedContacts) {
                // With earlier contacts present the message speaks of the whole file; otherwise
                // this one card alone exceeds the limit and is named by its line.
                if (!result.contacts.isEmpty())
                    return tooMany();
                return fail(QStringLiteral("В карточке со строки %1 больше %2 номеров: столько адресная книга "
                                           "не вместит. Ничего не добавлено.")
                                .arg(card.line)
                                .arg(MaxImportedContacts));
            }
        } else if (property.name == "EMAIL") {
            QString text;
            if (!decode(raw, text))
                return fail(result.error);
            text = Unescape(text);
            // The first address stays unless a later one is more strongly preferred: a PREF=1
            // address replaces one without preference, but not another with 1.
            if (!text.isEmpty() && (card.email.isEmpty() || Prefers(property.pref, card.emailPref))) {
                card.email = text;
                card.emailPref = property.pref;
            }
        }
    }
    // A file cut off before END:VCARD still gives the card as far as it was read.
    if (inCard) {
        AddWarning(result,
                   QStringLiteral("карточка со строки %1 не закрыта: файл кончился раньше END:VCARD").arg(card.line));
        finish();
    }
    // The counts close the list even when it is full: they sum up the rest.
    if (badLines > 0)
        result.warnings.append(QStringLiteral("строк без двоеточия внутри карточек пропущено: %1").arg(badLines));
    if (strayLines > 0)
        result.warnings.append(QStringLiteral("строк вне карточек пропущено: %1").arg(strayLines));
    // The checks in the loop come at BEGIN and END, so a last card finished at the end of the file
    // is counted here.
    if (result.contacts.size() > MaxImportedContacts)
        return tooMany();
    ComposeFields(result.contacts);
    if (result.contacts.isEmpty())
        return fail(QStringLiteral("В файле нет ни одной карточки vCard с именем, телефоном или адресом. "
                                   "Ничего не добавлено."));
    return result;
}

namespace {

// The counterpart of Unescape for writing. CR is dropped and LF becomes a backslash and "n", so a
// CR LF inside a field comes out as one escaped break and cannot end the vCard line. The bytes are
// UTF-8, which AppendFolded relies on.
QByteArray Escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            out.append(QLatin1Char('\\'));
        if (c == QLatin1Char('\n')) {
            out.append(QLatin1String("\\n"));
            continue;
        }
        if (c == QLatin1Char('\r'))
            continue;
        out.append(c);
    }
    return out.toUtf8();
}

// Folds at 75 bytes without splitting a UTF-8 sequence.
void AppendFolded(QByteArray &out, const QByteArray &line)
{
    qsizetype start = 0;
    qsizetype limit = 75;
    // A line of 200 ASCII bytes is written as 75, 74 and 51 bytes, the last two after a space.
    // ParseVCards drops that space again when it joins the lines.
    while (line.size() - start > limit) {
        qsizetype cut = start + limit;
        while (cut > start && (uchar(line[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(line.sliced(start, cut - start));
        out.append("\r\n ");
        start = cut;
        limit = 74;  // the leading space counts
    }
    out.append(line.sliced(start));
    out.append("\r\n");
}

}  // namespace

// Writes one card per entry, in the order given; no entries give an empty array. N and FN are
// written even when empty, phone and address only when there is one.
QByteArray FormatVCards(const QList<AddressBookEntry> &entries)
{
    QByteArray out;
    for (const AddressBookEntry &e : entries) {
        out.append("BEGIN:VCARD\r\nVERSION:3.0\r\n");
        // N is written as family name, given name and three empty parts, as in "N:Smith;Ann;;;".
        // The separators are added after Escape, which would put a backslash before them.
        AppendFolded(out, "N:" + Escape(e.LastName) + ';' + Escape(e.FirstName) + ";;;");
        QString formatted = e.FirstName;
        if (!e.LastName.isEmpty())
            formatted = formatted.isEmpty() ? e.LastName : formatted + QLatin1Char(' ') + e.LastName;
        AppendFolded(out, "FN:" + Escape(formatted));
        // The CELL type makes ParseVCards take the number as mobile when the file is read back,
        // without the note given to other kinds.
        if (!e.MobilePhone.isEmpty())
            AppendFolded(out, "TEL;TYPE=CELL:" + Escape(e.MobilePhone));
        if (!e.Email.isEmpty())
            AppendFolded(out, "EMAIL;TYPE=INTERNET:" + Escape(e.Email));
        out.append("END:VCARD\r\n");
    }
    return out;
}

}  // namespace telvoro
