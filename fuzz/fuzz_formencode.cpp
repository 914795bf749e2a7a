// The gateway form encoder: any text, including unpaired surrogates, gives
// only letters, digits and "*-._+%", with every "%" starting an upper-case
// escape; text the code page holds decodes back to itself.

#include "core/cp1251.h"
#include "fuzzcheck.h"
#include "sending/formbody.h"

#include <cstdint>

using namespace telvoro;

namespace {

bool Allowed(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
        || c == '.' || c == '_' || c == '+' || c == '%';
}

bool UpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The form decoding of a server: "+" is a space, "%XX" a byte.
QByteArray FormDecode(const QByteArray &encoded)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '+') {
            bytes.append(' ');
        } else if (encoded[i] == '%') {
            bytes.append(char(QByteArray::fromHex(encoded.mid(i + 1, 2)).at(0)));
            i += 2;
        } else {
            bytes.append(encoded[i]);
        }
    }
    return bytes;
}

void Check(const QString &text)
{
    const QByteArray encoded = FormEncode(text);
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        FUZZ_CHECK(Allowed(encoded[i]));
        if (encoded[i] == '%') {
            FUZZ_CHECK(i + 2 < encoded.size());
            FUZZ_CHECK(UpperHex(encoded.at(i + 1)) && UpperHex(encoded.at(i + 2)));
        }
    }
    if (Cp1251::encode(text).ok())
        FUZZ_CHECK(Cp1251::decode(FormDecode(encoded)) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // As Windows-1251 text (rich in Cyrillic) and as UTF-16 (any character).
    Check(Cp1251::decode(bytes));
    Check(QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2));
    return 0;
}
