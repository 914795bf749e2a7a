/*
 * Converts between the lines of the profile file and a UserProfile, and leaves the disk work to a
 * DataFile made afresh for each call. Reading runs from ReadProfile to ParseProfile; writing runs
 * through FormatProfile first, so a refused field ends the save before the disk is touched. The
 * kFields table ties a line's position to its field, and both directions walk it, so reordering it
 * changes the file format.
 */
#include "profile/profilefile.h"

#include "core/cp1251.h"
#include "core/datafile.h"
#include "core/linefile.h"

#include <array>
#include <utility>

namespace telvoro {

namespace {

// The fields in the order of the file's lines.
constexpr std::array<QString UserProfile::*, 5> kFields = {
    &UserProfile::FirstName, &UserProfile::LastName,    &UserProfile::Patronymic,
    &UserProfile::Email,     &UserProfile::MobilePhone,
};
constexpr int kLines = int(kFields.size());

DataFile ProfileFile(const QString &folder)
{
    return DataFile(folder, ProfileFileName, QStringLiteral("Файл профайла не найден."));
}

}  // namespace

QString ProfileFieldCaption(int index)
{
    // Must keep the order of kFields: FormatProfile passes the index of the field it was writing,
    // and a swapped pair would make the refusal blame the wrong one.
    static const std::array<QString, kLines> captions = {
        QStringLiteral("Имя"),    QStringLiteral("Фамилия"),         QStringLiteral("Отчество"),
        QStringLiteral("E-mail"), QStringLiteral("Сотовый телефон"),
    };
    return index >= 0 && index < kLines ? captions[index] : QString();
}

QString ProfileFirstStartText(const QString &folder)
{
    return ProfileFile(folder).firstStartText();
}

ProfileReadResult ParseProfile(QByteArrayView data)
{
    ProfileReadResult result;
    const QList<QByteArrayView> lines = SplitLines(data);
    // Lines past the fifth are ignored. A file of three lines gives count 3, status Short, and an
    // empty Email and MobilePhone.
    const int count = int(qMin<qsizetype>(lines.size(), kLines));
    for (int i = 0; i < count; ++i)
        result.profile.*kFields[i] = Cp1251::decode(lines[i]);
    result.linesRead = count;
    result.status = count == kLines ? ProfileReadResult::Ok : ProfileReadResult::Short;
    return result;
}

QString FormatProfile(const UserProfile &profile, QByteArray &bytes)
{
    bytes.clear();
    // Two bytes of CR LF per line, to which the loop adds one byte per character, as Windows-1251
    // needs.
    qsizetype size = 2 * kLines;
    for (int i = 0; i < kLines; ++i)
        size += (profile.*kFields[i]).size();
    bytes.reserve(size);
    for (int i = 0; i < kLines; ++i) {
        const QString why = AppendField(profile.*kFields[i], bytes);
        if (!why.isEmpty()) {
            // The fields before the refused one are already in bytes; clearing them keeps half a
            // profile from being stored.
            bytes.clear();
            return QStringLiteral("Поле «%1» %2. Профайл не сохранён.").arg(ProfileFieldCaption(i), why);
        }
        bytes.append("\r\n", 2);
    }
    return QString();
}

ProfileReadResult ReadProfile(const QString &folder)
{
    // Five lines are all the file has to say: a huge file costs no more.
    const FileReadResult file = ProfileFile(folder).readLines(kLines);
    switch (file.status) {
    case FileReadResult::Missing: {
        ProfileReadResult result;
        result.status = ProfileReadResult::Missing;
        return result;
    }
    case FileReadResult::Unreadable: {
        ProfileReadResult result;
        result.status = ProfileReadResult::Unreadable;
        result.error = file.error;
        return result;
    }
    case FileReadResult::Ok:
        break;
    }
    return ParseProfile(file.data);
}

SaveResult WriteProfile(const QString &folder, const UserProfile &profile)
{
    QByteArray bytes;
    const QString refusal = FormatProfile(profile, bytes);
    if (!refusal.isEmpty())
        return {refusal};
    return ProfileFile(folder).save(bytes);
}

SaveResult CreateDefaultProfile(const QString &folder)
{
    QByteArray bytes;
    // Five empty fields go through the same formatter, so the default file is laid out like a
    // saved one.
    if (const QString refusal = FormatProfile(UserProfile(), bytes); !refusal.isEmpty())
        return {refusal};
    return ProfileFile(folder).create(bytes);
}

ProfileReadResult LoadProfile(const QString &folder, const NoticeCallback &notice,
                              std::optional<ProfileReadResult> firstRead)
{
    // The first call hands out firstRead and empties it. A later call, such as one after the
    // default file was created, then reads the disk instead of repeating the old result.
    auto read = [&] {
        if (firstRead)
            return *std::exchange(firstRead, std::nullopt);
        return ReadProfile(folder);
    };
    return ProfileFile(folder).load<ProfileReadResult>(notice, read, [&] { return CreateDefaultProfile(folder); });
}

}  // namespace telvoro
