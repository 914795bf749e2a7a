#include "send/sendoptions.h"

#include <QDateTime>

namespace telvoro {

namespace {

enum class Key { Phone, Name, Text, Gateway, At, Timeout, DryRun, Quiet, Help, Version };

struct OptionName
{
    // Selects the case in the parser's switch that stores the value.
    Key key;
    const char *longName;
    char shortName;  // 0: none
    bool takesValue;
};

constexpr OptionName kOptions[] = {
    {Key::Phone, "phone", 'p', true},    {Key::Name, "name", 'n', true},  {Key::Text, "text", 't', true},
    {Key::Gateway, "gateway", 0, true},  {Key::At, "at", 0, true},        {Key::Timeout, "timeout", 0, true},
    {Key::DryRun, "dry-run", 0, false},  {Key::Quiet, "quiet", 0, false}, {Key::Help, "help", 'h', false},
    {Key::Version, "version", 0, false},
};

// The match is exact and case-sensitive, without abbreviations: "time" does not find "timeout".
const OptionName *findLong(QStringView name)
{
    for (const OptionName &option : kOptions) {
        if (name == QLatin1String(option.longName))
            return &option;
    }
    return nullptr;
}

const OptionName *findShort(QChar name)
{
    for (const OptionName &option : kOptions) {
        // Options without a short form carry 0 and are skipped, so no letter can select them.
        if (option.shortName != 0 && name == QLatin1Char(option.shortName))
            return &option;
    }
    return nullptr;
}

// "--phone" or "-p", as the user may have typed it.
QString spelled(const OptionName &option, bool asShort)
{
    // asShort may be true only for an option that has a letter; the parser sets it just before a
    // lookup by findShort.
    return asShort ? QStringLiteral("-") + QLatin1Char(option.shortName)
                   : QStringLiteral("--") + QLatin1String(option.longName);
}

}  // namespace

SendOptionsResult ParseSendOptions(const QStringList &arguments)
{
    SendOptionsResult result;
    SendOptions &o = result.options;
    bool havePhone = false;
    QStringList given;  // each option once: a second --text is more likely a slip than a wish
    auto fail = [&result](const QString &why) {
        result.error = why;
        return result;
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const OptionName *option = nullptr;
        bool asShort = false;
        std::optional<QString> inlineValue;
        if (argument == u"--") {
            if (i + 1 < arguments.size())
                return fail(QStringLiteral("Лишний аргумент: «%1». Текст сообщения задаётся через --text или "
                                           "стандартный ввод.")
                                .arg(arguments[i + 1]));
            break;
        }
        if (argument.startsWith(u"--")) {
            const qsizetype equals = argument.indexOf(u'=');
            const QStringView name = QStringView(argument).mid(2, equals < 0 ? -1 : equals - 2);
            option = findLong(name);
            if (!option)
                return fail(QStringLiteral("Неизвестный параметр: %1").arg(argument.left(equals < 0 ? -1 : equals)));
            if (equals >= 0) {
                if (!option->takesValue)
                    return fail(QStringLiteral("Параметр %1 не принимает значения").arg(spelled(*option, false)));
                inlineValue = argument.mid(equals + 1);
            }
        } else if (argument.size() >= 2 && argument.startsWith(u'-')) {
            option = findShort(argument[1]);
            asShort = true;
            if (!option)
                return fail(QStringLiteral("Неизвестный параметр: %1").arg(argument.left(2)));
            if (argument.size() > 2) {
                if (!option->takesValue)
                    return fail(QStringLiteral("Неизвестный параметр: %1").arg(argument));
                inlineValue = argument.mid(2);
            }
        } else {
            return fail(QStringLiteral("Лишний аргумент: «%1». Текст сообщения задаётся через --text или "
                                       "стандартный ввод.")
                            .arg(argument));
        }

        const QString longName = QLatin1String(option->longName);
        if (given.contains(longName))
            return fail(QStringLiteral("Параметр %1 указан дважды").arg(spelled(*option, asShort)));
        given.append(longName);

        QString value;
        if (option->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return fail(QStringLiteral("После %1 не указано значение").arg(spelled(*option, asShort)));
            }
        }

        switch (option->key) {
        case Key::Phone:
            o.phone = value;
            havePhone = true;
            break;
        case Key::Name:
            o.name = value;
            break;
        case Key::Text:
            o.text = value;
            break;
        case Key::Gateway:
            o.gateway = value;
            break;
        case Key::At:
            o.at = value;
            break;
        case Key::Timeout: {
            bool ok = false;
            const int seconds = value.trimmed().toInt(&ok);
            if (!ok || seconds < 1 || seconds > kMaxSendTimeoutSeconds)
                return fail(QStringLiteral("Время ожидания --timeout должно быть целым числом секунд от 1 до %1, "
                                           "а не «%2»")
                                .arg(kMaxSendTimeoutSeconds)
                                .arg(value));
            o.timeoutSeconds = seconds;
            break;
        }
        case Key::DryRun:
            o.dryRun = true;
            break;
        case Key::Quiet:
            o.quiet = true;
            break;
        case Key::Help:
            o.help = true;
            break;
        case Key::Version:
            o.version = true;
            break;
        }
    }

    if (!havePhone && !o.help && !o.version)
        return fail(QStringLiteral("Не указан номер телефона (--phone)"));
    // The queued message goes through the window program's gateway.
    if (o.at && o.gateway)
        return fail(QStringLiteral("--gateway нельзя указать вместе с --at: отложенное сообщение отправит программа "
                                   "Telvoro через свой шлюз"));
    return result;
}

std::optional<QDateTime> ParseSendTime(const QString &text, QString *error)
{
    QString iso = text.trimmed();
    // "2027-01-04 09:00" as people write it; ISO 8601 has a T there.
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime when = QDateTime::fromString(iso, Qt::ISODate);
    if (!when.isValid() || iso.size() < 16) {
        *error = QStringLiteral("Время --at «%1» не понято: укажите его как \"2027-01-04 09:00\" или "
                                "2027-01-04T09:00+03:00")
                     .arg(text);
        return std::nullopt;
    }
    return when;
}

QString SendUsageText()
{
    return QStringLiteral("Использование: telvoro-send --phone НОМЕР [--name ИМЯ] [--text ТЕКСТ] [параметры]\n"
                          "Отправляет SMS через шлюз Telvoro так же, как главное окно программы.\n"
                          "\n"
                          "  -p, --phone НОМЕР     номер телефона получателя\n"
                          "  -n, --name ИМЯ        имя отправителя (по умолчанию имя из профиля)\n"
                          "  -t, --text ТЕКСТ      текст сообщения (по умолчанию читается со\n"
                          "                        стандартного ввода до его конца)\n"
                          "      --gateway АДРЕС   другой адрес шлюза: http://host, https://host\n"
                          "                        (с :порт или без) или host:порт\n"
                          "      --timeout СЕКУНДЫ время ожидания ответа шлюза (по умолчанию 60)\n"
                          "      --at ВРЕМЯ        не отправлять сейчас, а поставить в очередь отложенных\n"
                          "                        сообщений: \"2027-01-04 09:00\" (местное время) или\n"
                          "                        ISO 8601 со смещением (2027-01-04T09:00+03:00);\n"
                          "                        отправит программа Telvoro, пока она запущена\n"
                          "      --dry-run         вывести адрес и тело запроса, ничего не отправляя\n"
                          "      --quiet           не выводить сообщений\n"
                          "  -h, --help            эта справка\n"
                          "      --version         версия программы\n"
                          "\n"
                          "Не более 200 знаков, перенос строки считается за два.\n"
                          "Коды завершения: 0 принято шлюзом (с --at: запланировано), 1 не отправлено,\n"
                          "3 исход неизвестен, 2 ошибка в параметрах или в тексте.");
}

}  // namespace telvoro
