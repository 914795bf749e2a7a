#include "templates/templatesfile.h"

#include "journal/journalformat.h"
#include "sending/messagetext.h"

#include <QDir>
#include <QRegularExpression>

namespace telvoro {

namespace {

constexpr QByteArrayView kMagic = "Telvoro templates\t";
constexpr int kProposedName = 30;

bool HasLineBreak(QStringView text)
{
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

}  // namespace

QString CheckTemplateName(QStringView name)
{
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
        if (!name.isEmpty() && name.size() + 1 + word.size() > kProposedName)
            break;
        if (!name.isEmpty())
            name += QLatin1Char(' ');
        name += word;
    }
    if (name.size() > kProposedName)
        name = FitMessage(name, kProposedName);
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
    if (data.isEmpty())
        return parse;
    const qsizetype headerEnd = data.indexOf('\n');
    const QByteArrayView header = headerEnd < 0 ? data : data.first(headerEnd);
    if (!header.startsWith(kMagic)) {
        parse.status = TemplatesParse::NotTemplates;
        return parse;
    }
    bool numeric = false;
    const int version = SplitJournalFields(header.sliced(kMagic.size())).first().toInt(&numeric);
    if (!numeric || version < 1) {
        parse.status = TemplatesParse::NotTemplates;
        return parse;
    }
    if (version > TemplatesFormatVersion) {
        parse.status = TemplatesParse::NewerVersion;
        parse.version = version;
        return parse;
    }
    parse.status = TemplatesParse::Ok;
    auto damaged = [&parse](int line) {
        parse.status = TemplatesParse::Damaged;
        parse.badLine = line;
        return parse;
    };
    if (headerEnd < 0)
        return damaged(1);
    qsizetype at = headerEnd + 1;
    int lineNumber = 1;
    while (at < data.size()) {
        ++lineNumber;
        const qsizetype end = data.indexOf('\n', at);
        // A last line without its end: a write cut short.
        if (end < 0)
            return damaged(lineNumber);
        const QByteArrayView line = data.sliced(at, end - at);
        at = end + 1;
        const QList<QByteArrayView> fields = SplitJournalFields(line);
        if (fields.size() < 3 || fields.at(0) != "T")
            return damaged(lineNumber);
        MessageTemplate item;
        if (!DecodeJournalField(fields.at(1), item.name) || !DecodeJournalField(fields.at(2), item.text)
            || !CheckTemplateName(item.name).isEmpty() || !CheckTemplateText(item.text).isEmpty()
            || parse.templates.size() >= MaxTemplates)
            return damaged(lineNumber);
        parse.templates.append(std::move(item));
    }
    return parse;
}

TemplatesFile::TemplatesFile(const QString &folder)
    : m_file(folder, TemplatesFileName, QString())
{}

namespace {

// Why a file of this parse is not written; empty when it may be.
QString RefusalOf(const QString &path, const TemplatesParse &parse)
{
    switch (parse.status) {
    case TemplatesParse::Ok:
    case TemplatesParse::Empty:
        return {};
    case TemplatesParse::NotTemplates:
        return QStringLiteral("Файл «%1» — не файл шаблонов этой программы; он не будет изменён.").arg(Native(path));
    case TemplatesParse::NewerVersion:
        return QStringLiteral("Файл шаблонов «%1» записан более новой версией программы (формат %2); он не будет "
                              "изменён.")
            .arg(Native(path))
            .arg(parse.version);
    case TemplatesParse::Damaged:
        return QStringLiteral("Файл шаблонов «%1» повреждён (строка %2); он не будет изменён.")
            .arg(Native(path))
            .arg(parse.badLine);
    }
    return {};
}

}  // namespace

TemplatesRead TemplatesFile::read() const
{
    TemplatesRead result;
    const FileReadResult file = ReadWholeFile(path(), MaxTemplatesFileSize);
    if (file.status == FileReadResult::Missing)
        return result;
    if (file.status == FileReadResult::Unreadable) {
        result.status = TemplatesRead::Unreadable;
        result.error = file.error;
        return result;
    }
    result.status = TemplatesRead::Ok;
    TemplatesParse parse = ParseTemplates(file.data);
    result.error = RefusalOf(path(), parse);
    result.templates = std::move(parse.templates);
    return result;
}

SaveResult TemplatesFile::change(const Change &change) const
{
    return m_file.change([&](FileReadResult &current, const FileStamp &, QByteArray &bytes) {
        QList<MessageTemplate> templates;
        if (current.status == FileReadResult::Ok) {
            if (current.data.size() > MaxTemplatesFileSize)
                return ReadErrorText(path(), QStringLiteral("файл слишком велик"));
            TemplatesParse parse = ParseTemplates(current.data);
            if (QString refusal = RefusalOf(path(), parse); !refusal.isEmpty())
                return refusal;
            templates = std::move(parse.templates);
        }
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
        const qsizetype index = templates.indexOf(old);
        if (index < 0)
            return GoneText(old);
        for (qsizetype i = 0; i < templates.size(); ++i) {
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
        const qsizetype index = templates.indexOf(old);
        if (index < 0)
            return GoneText(old);
        templates.removeAt(index);
        return QString();
    });
}

}  // namespace telvoro
