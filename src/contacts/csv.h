#pragma once

#include "contacts/contacttext.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include <array>

// Comma-, semicolon- and tab-separated contact lists, as web mail services,
// mail programs and spreadsheets write them.
namespace telvoro {

// The most columns a file's first row may have: the widest exports have a
// few hundred, and each column is offered in four lists of the preview.
inline constexpr int MaxCsvColumns = 1000;

struct CsvLayout
{
    static constexpr int NoColumn = -1;

    QChar separator = QLatin1Char(',');
    TextEncoding encoding = TextEncoding::Utf8;
    bool hasHeader = false;
    QStringList columns;  // the header's captions, or "Столбец 1" … without one
    // The column of FirstName, LastName, MobilePhone and Email, or NoColumn.
    std::array<int, 4> mapping{NoColumn, NoColumn, NoColumn, NoColumn};

    // What the header tells beyond the four columns, used while a field's
    // column is the one the header gave (found):
    std::array<int, 4> found{NoColumn, NoColumn, NoColumn, NoColumn};
    // "Additional Name", "Middle Name", «Отчество»: after the first name.
    int middleColumn = NoColumn;
    // Every phone column: the value, the column naming its type ("Phone 1 -
    // Type") or NoColumn, and the type its caption names ("Business Fax").
    struct PhoneColumn
    {
        int value = NoColumn;
        int type = NoColumn;
        QString captionType;  // empty: the caption names no type
    };
    QList<PhoneColumn> phones;
    // The program's own "Группы" column (names separated by ";"), or NoColumn.
    int groupsColumn = NoColumn;
};

// The separator, the header and the mapping of bytes read in encoding: the
// header's captions are matched against those common exporters write (in
// English and Russian); without a header the fields are taken by position.
// False with error when the file is not CSV that can be read.
bool DetectCsvLayout(QByteArrayView bytes, TextEncoding encoding, CsvLayout &layout, QString &error);

// The rows of bytes as layout maps them, one entry each; rows with nothing
// in them are left out. A field of several values joined by " ::: " gives
// its first; while the phone's column is the one found, each row's number
// is chosen by type as in a vCard: a mobile (or untyped) one first, then
// one not marked fax or pager; the numbers left are named in the note.
ContactParse ParseCsv(QByteArrayView bytes, const CsvLayout &layout);

// UTF-8 with BOM, comma-separated, CR LF, the header Имя,Фамилия,Сотовый телефон,E-mail.
// With groups (one list of names per entry), a fifth column "Группы" holds
// each entry's group names separated by ";".
QByteArray FormatCsv(const QList<AddressBookEntry> &entries, const QList<QStringList> &groups = {});

}  // namespace telvoro
