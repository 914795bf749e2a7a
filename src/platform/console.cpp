#include "platform/console.h"

#include <QStringDecoder>

namespace telvoro {

std::optional<QString> DecodeUtf8Input(const QByteArray &bytes)
{
    // The default flags skip a leading byte order mark.
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}  // namespace telvoro
