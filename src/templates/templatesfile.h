#pragma once

#include "core/recordfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace telvoro {

// The message templates: named texts kept in "templates.tvt" in the data
// folder, for the message box.
//
// UTF-8, LF line ends, first line "Telvoro templates<TAB>1" (the format's name
// and version), then one line per template: "T<TAB><name><TAB><text>", the
// fields escaped as the journal's (\\, \t, \n, \r, \xHH). Fields after the
// known ones are ignored, so that a later version 1 writer may add some.
// A file this version cannot read whole (another format, a newer version, a
// broken line, a last line cut short) is shown as far as it goes and never
// written.

struct MessageTemplate
{
    QString name;
    QString text;  // line breaks as "\n"

    bool operator==(const MessageTemplate &other) const { return name == other.name && text == other.text; }
    bool operator!=(const MessageTemplate &other) const { return !(*this == other); }
};

inline const QString TemplatesFileName = QStringLiteral("templates.tvt");
inline constexpr int TemplatesFormatVersion = 1;
inline constexpr int MaxTemplates = 1000;
inline constexpr int MaxTemplateName = 100;
// Far above 1,000 templates of 200 characters (each at most 4 bytes as
// written) and their names.
inline constexpr qint64 MaxTemplatesFileSize = qint64(4) * 1024 * 1024;

// Why name cannot be a template's name (empty, a line break, too long), as a
// sentence; empty when it can.
QString CheckTemplateName(QStringView name);
// Why text cannot be a template's text: empty, or longer than the message
// box takes (200, a line break counting two); empty when it can.
QString CheckTemplateText(QStringView text);
// The first words of text, up to about 30 characters: the name proposed
// when a template is made of it.
QString ProposedTemplateName(QStringView text);

QByteArray FormatTemplates(const QList<MessageTemplate> &templates);

struct TemplatesParse
{
    enum Status {
        Ok = RecordFileParse::Ok,
        Empty = RecordFileParse::Empty,
        NotTemplates = RecordFileParse::OtherKind,
        NewerVersion = RecordFileParse::NewerVersion,
        Damaged = RecordFileParse::Damaged,
    };
    Status status = Empty;
    QList<MessageTemplate> templates;  // Damaged: those before the first bad line
    int badLine = 0;                   // Damaged: the first bad line, from 1
    int version = 0;                   // NewerVersion: the file's
};
TemplatesParse ParseTemplates(QByteArrayView data);

struct TemplatesRead
{
    enum Status { Ok = FileReadResult::Ok, Missing = FileReadResult::Missing, Unreadable = FileReadResult::Unreadable };
    Status status = Missing;
    QList<MessageTemplate> templates;
    // Unreadable: why; Ok: why the file will not be changed (its format),
    // empty when it can be.
    QString error;
    bool writable() const { return status != Unreadable && error.isEmpty(); }
};

// The templates file of one data folder. Every change reads the file anew
// under its lock and applies itself to what it finds, so that templates
// another copy of the program added meanwhile are kept.
class TemplatesFile
{
public:
    explicit TemplatesFile(const QString &folder);

    const QString &path() const { return m_file.path(); }
    TemplatesRead read() const;

    // Refused: a bad name or text, a name taken, the limit reached.
    SaveResult add(const MessageTemplate &item) const;
    // Replaces old (the first template equal to it) with now; refused when
    // old is no longer there (changed or removed by another copy).
    SaveResult replace(const MessageTemplate &old, const MessageTemplate &now) const;
    SaveResult remove(const MessageTemplate &old) const;

private:
    using Change = std::function<QString(QList<MessageTemplate> &templates)>;
    SaveResult change(const Change &change) const;

    RecordFile m_file;
};

}  // namespace telvoro
