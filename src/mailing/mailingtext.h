#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

namespace telvoro {

// The names a recipient's text is filled with: the address book's entry of
// that number (empty for a number the book lacks).
struct RecipientNames
{
    QString firstName;  // {Имя}
    QString lastName;   // {Фамилия}
};

class AddressBookEntries;

// The book's names by PhoneKey of the number; the first entry of a number
// counts, as the mailing merges the others into it.
QHash<QString, RecipientNames> NamesByPhoneKey(const AddressBookEntries &book);

// A mailing's text with fields: {Имя} and {Фамилия} stand for each
// recipient's FirstName and LastName; {{ and }} for the braces themselves.
// Any other {…} (no brace or line break inside) is an unknown field, an
// error. A lone brace stays as it is. A text with neither a field nor a
// doubled brace is plain: every recipient gets it exactly as written.
class MailingText
{
public:
    MailingText() = default;
    explicit MailingText(QStringView text);

    bool isPlain() const { return m_plain; }
    // "неизвестное поле {Отчество}" for the first unknown field; empty
    // when there is none.
    const QString &error() const { return m_error; }
    bool usesFirstName() const { return m_usesFirst; }
    bool usesLastName() const { return m_usesLast; }
    // Whether names leave a field of the text empty ("нет имени").
    bool missesName(const RecipientNames &names) const;

    // The text for one recipient (the written text when plain).
    QString textFor(const RecipientNames &names) const;

private:
    enum class Kind { Literal, FirstName, LastName };
    struct Piece
    {
        Kind kind;
        QString text;  // Literal
    };
    QString m_source;
    QList<Piece> m_pieces;
    QString m_error;
    bool m_plain = true;
    bool m_usesFirst = false;
    bool m_usesLast = false;
};

}  // namespace telvoro
