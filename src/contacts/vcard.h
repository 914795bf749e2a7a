#pragma once

#include "contacts/contacttext.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// vCard 2.1, 3.0 and 4.0, as phones and mail programs write them.
namespace telvoro {

// The cards of bytes. A card gives one entry for each mobile or untyped
// number (one entry without a number when it has none); N gives the names,
// FN when N is empty. Lines without CHARSET= are in fileEncoding.
ContactParse ParseVCards(QByteArrayView bytes, TextEncoding fileEncoding = TextEncoding::Utf8);

// vCard 3.0 in UTF-8 with CR LF line ends, one card per entry.
QByteArray FormatVCards(const QList<AddressBookEntry> &entries);

}  // namespace telvoro
