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
};

// The separator, the header and the mapping of bytes read in encoding: the
// header's captions are matched against those common exporters write (in
// English and Russian); without a header the fields are taken by position.
// False with error when the file is not CSV that can be read.
bool DetectCsvLayout(QByteArrayView bytes, TextEncoding encoding, CsvLayout &layout, QString &error);

// The rows of bytes as layout maps them, one entry each; rows with nothing
// in them are left out.
ContactParse ParseCsv(QByteArrayView bytes, const CsvLayout &layout);

// UTF-8 with BOM, comma-separated, CR LF, the header Имя,Фамилия,Сотовый телефон,E-mail.
QByteArray FormatCsv(const QList<AddressBookEntry> &entries);

}  // namespace telvoro
