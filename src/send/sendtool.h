#pragma once

#include "core/sendoutcome.h"
#include "platform/console.h"
#include "send/sendoptions.h"
#include "sending/gatewaysend.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace telvoro {

// telvoro-send's exit codes.
enum class SendExit { Delivered = 0, NotSent = 1, Usage = 2, Unknown = 3 };
SendExit ExitFor(SendOutcome outcome);

// A send made ready from the command line: what goes to which gateway.
struct PrepareResult
{
    std::optional<SendRequest> request;  // text with CR LF line breaks
    GatewayConfig gateway;               // its base and time-out; no journal yet
    QString error;                       // Russian, one line; set when request is not
};

// Resolves and checks the options as the window's send would: the name from
// the profile in folder when not given, the text from readInput when not
// given, the message rules of the counter (200 at most, a line break counts
// two; a longer text is refused with its count, never cut), no empty field,
// the gateway address as TELVORO_GATEWAY takes it. One final line end of
// standard input is the end of its last line, not part of the message.
PrepareResult PrepareSend(const SendOptions &options, const QString &builtInGateway, const QString &folder,
                          const QString &folderError, const std::function<StandardInput()> &readInput);

// The whole program once a QCoreApplication exists; returns the exit code.
// Runs the application's event loop while the attempt runs.
int RunSendTool(const QStringList &arguments, const QString &builtInGateway);

}  // namespace telvoro
