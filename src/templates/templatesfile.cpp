/*
 * Stores named message texts as one escaped, tab-separated line each and checks them against the
 * limits on names, texts and their number. Reading passes the file's bytes through ParseTemplates,
 * which applies the same name and text checks as saving does. add, replace and remove hand an edit
 * function to change, which parses the current file, runs the edit on that list and formats the
 * result for writing. A non-empty string from a check or an edit is the reason for a refusal; an
 * empty one means success.
 */
#include "templates/templatesfile.h"

#include "journal/journalformat.h"
#include "sending/messagetext.h"

#include <QRegularExpression>

namespace telvoro {

namespace {

constexpr QByteArrayView kMagic = "Telvoro templates\t";
constexpr int kProposedName = 30;
const RecordFileFormat kFormat{kMagic, TemplatesFormatVersion, MaxTemplatesFileSize, QStringLiteral("шаблонов")};

bool HasLineBreak(QStringView text)
{
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// The parse's outcome for the file's steps, the templates moved into templates.
RecordFileParse TakeTemplates(TemplatesParse &&parse, QList<MessageTemplate> &templates)
{
    // Moved whatever the status, so a damaged file still yields the templates before its bad line.
    templates = std::move(parse.templates);
    // The cast holds because TemplatesParse::Status takes its values from RecordFileParse.
    return {RecordFileParse::Status(parse.status), parse.badLine, parse.version};
}

}  // namespace

QString CheckTemplateName(QStringView name)
{
    // A name of spaces alone counts as empty, though the name itself is not trimmed here.
    if (name.trimmed().isEmpty())
        return QStringLiteral("Введите название шаблона.");
    if (HasLineBreak(name))
        return QStringLiteral("Название шаблона не может содержать перенос строки.");
    if (name.size() > MaxTemplateName)
        return QStringLiteral("Название шаблона длиннее %1 символов.").arg(MaxTemplateName);
    return {};
}

QString CheckTemplateText(QStringView text)
{
    if (text.isEmpty())
        return QStringLiteral("Текст шаблона пуст.");
    if (const int length = MessageLength(text); length > kMessageLimit)
        return QStringLiteral("Текст шаблона длиннее %1 символов: %2 (перенос строки считается за два).")
            .arg(kMessageLimit)
            .arg(length);
    return {};
}

QString ProposedTemplateName(QStringView text)
{
    const QString line = NormalizeLineBreaks(text).section(QLatin1Char('\n'), 0, 0).simplified();
    QString name;
    for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The space counts too: 28 characters, a space and a 2-letter word make 31, so the word is
        // left out. The first word is taken at whatever length and cut below.
        if (!name.isEmpty() && name.size() + 1 + word.size() > kProposedName)
            break;
        if (!name.isEmpty())
            name += QLatin1Char(' ');
        name += word;
    }
    if (name.size() > kProposedName)
        name = FitMessage(name, kProposedName);
    // A text that starts with a line break or holds only spaces gives an empty first line, hence
    // the stock name.
    return name.isEmpty() ? QStringLiteral("Шаблон") : name;
}

QByteArray FormatTemplates(const QList<MessageTemplate> &templates)
{
    QByteArray out;
    out.append(kMagic).append(QByteArray::number(TemplatesFormatVersion)).append('\n');
    for (const MessageTemplate &item : templates) {
        out.append("T\t");
        AppendJournalField(item.name, out);
        out.append('\t');
        AppendJournalField(item.text, out);
        out.append('\n');
    }
    return out;
}

TemplatesParse ParseTemplates(QByteArrayView data)
{
    TemplatesParse parse;
    const RecordFileParse found = ParseRecords(data, kFormat, [&parse](QByteArrayView line) {
        const QList<QByteArrayView> fields = SplitJournalFields(line);
        if (fields.size() < 3 || fields.at(0) != "T")
            return false;
        MessageTemplate item;
        // A line that breaks a limit is rejected like one that cannot be decoded, so a file edited
        // by hand cannot bring in a text the message box would not hold.
        if (!DecodeJournalField(fields.at(1), item.name) || !DecodeJournalField(fields.at(2), item.text)
            || !CheckTemplateName(item.name).isEmpty() || !CheckTemplateText(item.text).isEmpty()
            || parse.templates.size() >= MaxTemplates)
            return false;
        parse.templates.append(std::move(item));
        return true;
    });
    parse.status = TemplatesParse::Status(found.status);
    parse.badLine = found.badLine;
    parse.version = found.version;
    return parse;
}

TemplatesFile::TemplatesFile(const QString &folder)
    : m_file(folder, TemplatesFileName, kFormat)
{}

TemplatesRead TemplatesFile::read() const
{
    TemplatesRead result;
    const RecordFile::Read file = m_file.read(
        [&result](QByteArrayView data) { return TakeTemplates(ParseTemplates(data), result.templates); });
    result.status = TemplatesRead::Status(file.status);
    result.error = file.error;
    return result;
}

SaveResult TemplatesFile::change(const Change &change) const
{
    // Filled by the first function and edited by the second, so the parse has to come before the
    // edit. A refusal returns before bytes is set.
    QList<MessageTemplate> templates;
    return m_file.change([&templates](QByteArrayView data) { return TakeTemplates(ParseTemplates(data), templates); },
                         [&](QByteArray &bytes) {
                             if (QString refusal = change(templates); !refusal.isEmpty())
                                 return refusal;
                             bytes = FormatTemplates(templates);
                             return QString();
                         });
}

SaveResult TemplatesFile::add(const MessageTemplate &item) const
{
    if (QString error = CheckTemplateName(item.name); !error.isEmpty())
        return {error};
    if (QString error = CheckTemplateText(item.text); !error.isEmpty())
        return {error};
    // Name and limit are tested inside the edit because only there is the list what the file holds
    // now, including templates added by another copy. Names are compared exactly, case included.
    return change([&item](QList<MessageTemplate> &templates) {
        for (const MessageTemplate &other : std::as_const(templates)) {
            if (other.name == item.name)
                return QStringLiteral("Шаблон с названием «%1» уже есть.").arg(item.name);
        }
        if (templates.size() >= MaxTemplates)
            return QStringLiteral("Шаблонов уже %1, больше не поместится. Удалите ненужные.").arg(MaxTemplates);
        templates.append(item);
        return QString();
    });
}

namespace {

QString GoneText(const MessageTemplate &old)
{
    return QStringLiteral("Шаблона «%1» в файле уже нет, или его изменила другая копия программы.").arg(old.name);
}

}  // namespace

SaveResult TemplatesFile::replace(const MessageTemplate &old, const MessageTemplate &now) const
{
    if (QString error = CheckTemplateName(now.name); !error.isEmpty())
        return {error};
    if (QString error = CheckTemplateText(now.text); !error.isEmpty())
        return {error};
    return change([&](QList<MessageTemplate> &templates) {
        // Found by name and text together, so a template changed elsewhere since it was read does
        // not match and is not overwritten.
        const qsizetype index = templates.indexOf(old);
        if (index < 0)
            return GoneText(old);
        for (qsizetype i = 0; i < templates.size(); ++i) {
            // Its own row is skipped, so the text can be changed while the name stays.
            if (i != index && templates.at(i).name == now.name)
                return QStringLiteral("Шаблон с названием «%1» уже есть.").arg(now.name);
        }
        templates[index] = now;
        return QString();
    });
}

SaveResult TemplatesFile::remove(const MessageTemplate &old) const
{
    return change([&](QList<MessageTemplate> &templates) {
        // Of several equal templates only the first is removed.
        const qsizetype index = templates.indexOf(old);
        if (index < 0)
            return GoneText(old);
        templates.removeAt(index);
        return QString();
    });
}

}  // namespace telvoro
