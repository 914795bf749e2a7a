#include "infopanel/infopanel.h"

namespace telvoro {

QString InfoPanelErrorPage(const QString &reason)
{
    // No script and nothing fetched: the notice shows even with the network down.
    return QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Полезная информация</title></head>"
                          "<body style=\"font-family: sans-serif; font-size: 9pt\">"
                          "<p><b>Не удалось получить полезную информацию с сервера.</b></p>"
                          "<p>%1</p>"
                          "<p>Чтобы попробовать ещё раз, нажмите Ctrl+R "
                          "(меню «Операции», «Обновить полезную информацию»).</p>"
                          "</body></html>")
        .arg(reason.toHtmlEscaped());
}

}  // namespace telvoro
