#include "send/sendtool.h"

#include "core/applicationfolder.h"
#include "journal/journal.h"
#include "journal/journalworker.h"
#include "outbox/outboxfile.h"
#include "outbox/sendlatertime.h"
#include "platform/singleinstance.h"
#include "profile/profilefile.h"
#include "sending/formbody.h"
#include "sending/gatewayaddress.h"
#include "sending/messagetext.h"

#include <QCoreApplication>
#include <QNetworkProxyFactory>

#include <optional>

namespace telvoro {

namespace {

const QString kProgram = QStringLiteral("telvoro-send: ");

// Leaves send unset, which is what RunSendTool tests to end with the usage exit code.
PrepareResult refuse(const QString &why)
{
    PrepareResult result;
    result.error = why;
    return result;
}

// The sender's name when none is given: the profile's first name, read
// without creating anything (a first start is the window's business).
std::optional<QString> profileName(const QString &folder, const QString &folderError, QString *error)
{
    if (!folderError.isEmpty()) {
        *error = QStringLiteral("Имя отправителя не задано (--name), а папка данных недоступна: %1").arg(folderError);
        return std::nullopt;
    }
    const ProfileReadResult profile = ReadProfile(folder);
    switch (profile.status) {
    case ProfileReadResult::Ok:
    case ProfileReadResult::Short:
        // A Short profile is good enough, since the first name is the file's first line. A file
        // with no lines leaves it empty and is refused here.
        if (profile.profile.FirstName.isEmpty()) {
            *error = QStringLiteral("Имя отправителя не задано: в профиле нет имени. Укажите --name или заполните "
                                    "профиль в программе Telvoro");
            return std::nullopt;
        }
        return profile.profile.FirstName;
    // ReadProfile itself does not return RecoveryFailed; the label is there so that the switch
    // covers each status.
    case ProfileReadResult::Missing:
    case ProfileReadResult::RecoveryFailed:
        *error = QStringLiteral("Имя отправителя не задано: профиль не найден в %1. Укажите --name").arg(folder);
        return std::nullopt;
    case ProfileReadResult::Unreadable:
        break;
    }
    *error = QStringLiteral("Имя отправителя не задано, а профиль не читается: %1").arg(profile.error);
    return std::nullopt;
}

// A text read to its end ends in the line end of its last line.
QString withoutFinalLineEnd(QString text)
{
    // CR LF is tested first, otherwise only the LF would go and a CR would stay in the message.
    // One line end is removed at most: "hi" with two LFs keeps one.
    if (text.endsWith(u"\r\n"))
        text.chop(2);
    else if (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

QString outcomeLine(SendOutcome outcome, const QString &reason)
{
    switch (outcome) {
    case SendOutcome::Delivered:
        return QStringLiteral("сообщение принято шлюзом");
    case SendOutcome::NotSent:
        return QStringLiteral("сообщение не отправлено: %1").arg(reason);
    case SendOutcome::Unknown:
        return QStringLiteral("исход неизвестен, проверьте, дошло ли сообщение: %1").arg(reason);
    }
    return {};
}

// --at: the message into the outbox, for the window program to send.
int QueueForLater(const SendOptions &options, const SendRequest &request, const QString &folder,
                  const QString &folderError)
{
    auto say = [&options](const QString &line) {
        if (!options.quiet)
            WriteErrorLine(kProgram + line);
    };
    QString error;
    const std::optional<QDateTime> when = ParseSendTime(*options.at, &error);
    if (!when) {
        say(error);
        return int(SendExit::Usage);
    }
    if (const QString refusal = SendLaterRefusal(*when, QDateTime::currentDateTime()); !refusal.isEmpty()) {
        say(QStringLiteral("сообщение не запланировано: %1").arg(refusal));
        return int(SendExit::Usage);
    }
    const QString whenText = OutboxTimeText(when->toMSecsSinceEpoch());
    if (options.dryRun) {
        WriteOutputLine(QStringLiteral("запланировано было бы на %1; в очередь ничего не поставлено").arg(whenText));
        WriteOutputLine(QString::fromLatin1(BuildBody(request)));
        return 0;
    }
    if (!folderError.isEmpty()) {
        say(QStringLiteral("сообщение не запланировано: папка данных недоступна: %1").arg(folderError));
        return int(SendExit::NotSent);
    }
    OutboxItem item;
    item.phone = request.phone;
    item.name = request.name;
    item.text = request.text;
    item.due = when->toMSecsSinceEpoch();
    if (const SaveResult saved = OutboxFile(folder).add({item}); !saved) {
        say(QStringLiteral("сообщение не запланировано: %1").arg(saved.error));
        return int(SendExit::NotSent);
    }
    if (!options.quiet)
        WriteOutputLine(QStringLiteral("запланировано на %1").arg(whenText));
    if (!SingleInstance::isRunning(folder))
        say(QStringLiteral("программа Telvoro не запущена: сообщение будет отправлено, только пока она работает "
                           "(в окне или в трее)"));
    return 0;
}

}  // namespace

SendExit ExitFor(SendOutcome outcome)
{
    switch (outcome) {
    case SendOutcome::Delivered:
        return SendExit::Delivered;
    case SendOutcome::NotSent:
        return SendExit::NotSent;
    case SendOutcome::Unknown:
        return SendExit::Unknown;
    }
    // For a value outside the enumeration, the answer that claims neither delivery nor failure.
    return SendExit::Unknown;
}

PrepareResult PrepareSend(const SendOptions &options, const QString &builtInGateway, const QString &folder,
                          const QString &folderError, const std::function<StandardInput()> &readInput)
{
    if (options.phone.isEmpty())
        return refuse(QStringLiteral("Номер телефона пуст"));

    QString gatewayError;
    const std::optional<QUrl> base = ParseGatewayBase(options.gateway.value_or(builtInGateway), &gatewayError);
    if (!base)
        return refuse(gatewayError);

    QString name;
    if (options.name) {
        if (options.name->isEmpty())
            return refuse(QStringLiteral("Имя отправителя пусто"));
        name = *options.name;
    } else {
        QString error;
        const std::optional<QString> fromProfile = profileName(folder, folderError, &error);
        if (!fromProfile)
            return refuse(error);
        name = *fromProfile;
    }

    QString text;
    if (options.text) {
        text = *options.text;
    } else {
        const StandardInput input = readInput();
        if (!input.error.isEmpty())
            return refuse(input.error);
        text = withoutFinalLineEnd(input.text);
    }
    text = MessageToWire(text);
    if (text.isEmpty())
        return refuse(QStringLiteral("Текст сообщения пуст"));
    const int length = MessageLength(text);
    if (length > kMessageLimit)
        return refuse(QStringLiteral("Текст длиннее %1 знаков: %2 (перенос строки считается за два); "
                                     "сообщение не отправлено")
                          .arg(kMessageLimit)
                          .arg(length));

    PrepareResult result;
    result.request = SendRequest{options.phone, name, text};
    result.gateway.base = *base;
    result.gateway.timeout = std::chrono::seconds(options.timeoutSeconds);
    return result;
}

int RunSendTool(const QStringList &arguments, const QString &builtInGateway)
{
    const SendOptionsResult parsed = ParseSendOptions(arguments);
    if (!parsed.error.isEmpty()) {
        WriteErrorLine(kProgram + parsed.error + QStringLiteral(" (справка: telvoro-send --help)"));
        return int(SendExit::Usage);
    }
    const SendOptions &options = parsed.options;
    // What was asked for is the output itself: when it cannot be written
    // (a full disk, a closed stream), the caller must not take it as given.
    auto written = [&options](const QStringList &lines) {
        QString error;
        for (const QString &line : lines) {
            if (!WriteOutputLine(line, &error)) {
                if (!options.quiet)
                    WriteErrorLine(kProgram + QStringLiteral("не удалось записать в стандартный вывод: %1").arg(error));
                return int(SendExit::Unknown);
            }
        }
        return 0;
    };
    if (options.help)
        return written({SendUsageText()});
    if (options.version)
        return written({QStringLiteral("telvoro-send ") + QCoreApplication::applicationVersion()});
    auto say = [&options](const QString &line) {
        if (!options.quiet)
            WriteErrorLine(kProgram + line);
    };

    // Chosen as the window chooses it: the same profile, journal and settings.
    const DataFolderChoice &dataFolder = ApplicationDataFolder();
    const PrepareResult prepared = PrepareSend(
        options, builtInGateway, dataFolder.folder, dataFolder.error, [&options] {
            if (StandardInputIsInteractive() && !options.quiet)
                WriteErrorLine(QStringLiteral(
#ifdef Q_OS_WIN
                    "Введите текст сообщения; в конце Ctrl+Z и Enter на новой строке."
#else
                    "Введите текст сообщения; в конце Ctrl+D на новой строке."
#endif
                    ));
            return ReadStandardInput();
        });
    if (!prepared.request) {
        say(prepared.error);
        return int(SendExit::Usage);
    }
    const SendRequest &request = *prepared.request;

    if (options.at)
        return QueueForLater(options, request, dataFolder.folder, dataFolder.error);

    if (options.dryRun) {
        return written(
            {QString::fromLatin1(prepared.gateway.endpoint().toEncoded()), QString::fromLatin1(BuildBody(request))});
    }

    // As the window: the system's proxy settings (http_proxy, no_proxy;
    // on Windows the system's own).
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    // The window's journal; GatewaySend writes to it unless telvoro.ini
    // has it off.
    GatewayConfig gateway = prepared.gateway;
    if (dataFolder.error.isEmpty()) {
        const GatewayConfig ofFolder = GatewayConfig::ForFolder(gateway.base, dataFolder.folder);
        gateway.journal = ofFolder.journal;
        gateway.settings = ofFolder.settings;
    }
    const bool journal = gateway.journal != nullptr;

    GatewaySend gatewaySend(gateway);
    int exitCode = int(SendExit::NotSent);
    bool ended = false;
    QObject::connect(&gatewaySend, &GatewaySend::finished, &gatewaySend, [&] {
        ended = true;
        exitCode = int(ExitFor(gatewaySend.outcome()));
        say(outcomeLine(gatewaySend.outcome(), gatewaySend.reason()));
        // The message's fate matters more; the exit code stays its own. The
        // records written first: this program ends here.
        if (gatewaySend.journalWorker())
            gatewaySend.journalWorker()->waitForDone();
        const QString journalError = journal ? gatewaySend.journalError() : dataFolder.error;
        if (!journalError.isEmpty())
            say(QStringLiteral("в журнал отправки не записано: %1").arg(journalError));
        QCoreApplication::exit(exitCode);
    });
    if (!gatewaySend.start(request)) {
        say(outcomeLine(SendOutcome::NotSent, gatewaySend.reason()));
        return int(SendExit::NotSent);
    }
    if (!ended)
        QCoreApplication::exec();
    return exitCode;
}

}  // namespace telvoro
