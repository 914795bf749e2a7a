// The profile reader and writer: any bytes read without a crash, and every
// profile that a write accepts reads back the same.

#include "core/cp1251.h"
#include "fuzzcheck.h"
#include "profile/profilefile.h"

#include <cstdint>
#include <cstring>

using namespace telvoro;

namespace {

bool Storable(const QString &field)
{
    for (const QChar c : field) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x2028) || c == QChar(0x2029))
            return false;
    }
    return !Cp1251::firstUnmappable(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Data aligned for the UTF-16 view below.
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The bytes as a file.
    const ProfileReadResult read = ParseProfile(bytes);
    FUZZ_CHECK(read.status == ProfileReadResult::Ok || read.status == ProfileReadResult::Short);
    FUZZ_CHECK(read.linesRead >= 0 && read.linesRead <= 5);
    FUZZ_CHECK((read.status == ProfileReadResult::Ok) == (read.linesRead == 5));
    QByteArray written;
    // Whatever was read can be saved: every byte decodes to a character the
    // code page holds, and the line ends are gone.
    FUZZ_CHECK(FormatProfile(read.profile, written).isEmpty());
    const ProfileReadResult again = ParseProfile(written);
    FUZZ_CHECK(again.status == ProfileReadResult::Ok);
    FUZZ_CHECK(again.profile == read.profile);
    // A file that is already in the written form is left byte for byte.
    QByteArray rewritten;
    FUZZ_CHECK(FormatProfile(again.profile, rewritten).isEmpty());
    FUZZ_CHECK(rewritten == written);

    // The bytes as typed fields.
    const QStringList fields = FuzzFields(reinterpret_cast<const unsigned char *>(bytes.constData()), size);
    UserProfile typed;
    QString *targets[] = {&typed.FirstName, &typed.LastName, &typed.Patronymic, &typed.Email, &typed.MobilePhone};
    bool storable = true;
    for (int i = 0; i < 5 && i < fields.size(); ++i) {
        *targets[i] = fields[i];
        storable = storable && Storable(fields[i]);
    }
    QByteArray out;
    const QString refusal = FormatProfile(typed, out);
    FUZZ_CHECK(refusal.isEmpty() == storable);
    if (storable) {
        const ProfileReadResult back = ParseProfile(out);
        FUZZ_CHECK(back.status == ProfileReadResult::Ok);
        FUZZ_CHECK(back.profile == typed);
    } else {
        FUZZ_CHECK(out.isEmpty());
        FUZZ_CHECK(refusal.startsWith(QStringLiteral("Поле «")));
    }
    return 0;
}
