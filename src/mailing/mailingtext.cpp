/*
 * Parses a mailing's text once and then fills it in for each recipient. The MailingText
 * constructor cuts the text into literal and name pieces, noting which names are used and the
 * first unknown field; textFor() joins the pieces with one recipient's names. NamesByPhoneKey()
 * supplies those names from the address book.
 */
#include "mailing/mailingtext.h"

#include "addressbook/addressbookentries.h"
#include "contacts/importplan.h"

#include <utility>

namespace telvoro {

namespace {

// An opening brace ends a field as well: in "{Имя{Фамилия}" the first brace and "Имя" stay
// literal, and only {Фамилия} is a field.
bool EndsField(QChar c)
{
    return c == u'{' || c == u'}' || c == u'\r' || c == u'\n' || c == QChar::LineSeparator
        || c == QChar::ParagraphSeparator;
}

}  // namespace

QHash<QString, RecipientNames> NamesByPhoneKey(const AddressBookEntries &book)
{
    QHash<QString, RecipientNames> names;
    names.reserve(book.size());
    book.forEach([&names](qsizetype, const AddressBookEntries::Fieldviews &fields) {
        const QString key = PhoneKey(fields[2].toString());
        // The first entry with a number wins; later ones do not overwrite it.
        if (!key.isEmpty() && !names.contains(key))
            names.insert(key, {fields[0].toString(), fields[1].toString()});
        return true;
    });
    return names;
}

MailingText::MailingText(QStringView text)
    : m_source(text.toString())
{
    QString literal;
    // Has to run before a name piece is added, and once at the end, or literal text would land out
    // of order or be lost.
    auto flush = [&] {
        if (!literal.isEmpty())
            m_pieces.append({Kind::Literal, std::exchange(literal, QString())});
    };
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size;) {
        const QChar c = text[at];
        // Tested before fields, so "{{Имя}}" comes out as the literal "{Имя}".
        if ((c == u'{' || c == u'}') && at + 1 < size && text[at + 1] == c) {
            literal += c;
            at += 2;
            m_plain = false;
            continue;
        }
        if (c == u'{') {
            qsizetype end = at + 1;
            while (end < size && !EndsField(text[end]))
                ++end;
            if (end < size && text[end] == u'}') {
                const QStringView name = text.sliced(at + 1, end - at - 1);
                m_plain = false;
                // The match is exact: "{ Имя }" with spaces, or an empty "{}", is an unknown
                // field.
                if (name == u"Имя" || name == u"Фамилия") {
                    flush();
                    const bool first = name == u"Имя";
                    m_pieces.append({first ? Kind::FirstName : Kind::LastName, QString()});
                    (first ? m_usesFirst : m_usesLast) = true;
                } else {
                    if (m_error.isEmpty())
                        m_error = QStringLiteral("неизвестное поле {%1}").arg(name);
                    // The unknown field stays in the text as written, and parsing goes on.
                    literal += text.sliced(at, end - at + 1);
                }
                at = end + 1;
                continue;
            }
        }
        literal += c;
        ++at;
    }
    flush();
}

bool MailingText::missesName(const RecipientNames &names) const
{
    // An empty name counts only if the text uses its field.
    return (m_usesFirst && names.firstName.isEmpty()) || (m_usesLast && names.lastName.isEmpty());
}

QString MailingText::textFor(const RecipientNames &names) const
{
    if (m_plain)
        return m_source;
    QString out;
    out.reserve(m_source.size() + 32);
    for (const Piece &piece : m_pieces) {
        switch (piece.kind) {
        case Kind::Literal:
            out += piece.text;
            break;
        case Kind::FirstName:
            out += names.firstName;
            break;
        case Kind::LastName:
            out += names.lastName;
            break;
        }
    }
    return out;
}

}  // namespace telvoro
