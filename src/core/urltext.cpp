#include "core/urltext.h"

namespace telvoro {

namespace {

const QString Hidden = QStringLiteral("***");

// The part of one address after its scheme: user info, host and the rest.
QString hideInAuthority(QStringView rest)
{
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at < 0)
        return rest.toString();
    const qsizetype colon = rest.left(at).indexOf(u':');
    if (colon < 0)
        return rest.toString();  // a user name alone
    return rest.left(colon + 1).toString() + Hidden + rest.mid(at).toString();
}

}  // namespace

QString HideUrlPassword(QStringView url)
{
    const qsizetype scheme = url.indexOf(u"://");
    if (scheme < 0)
        return hideInAuthority(url);
    return url.left(scheme + 3).toString() + hideInAuthority(url.mid(scheme + 3));
}

QString HideUrlPasswords(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype scheme = text.indexOf(u"://", from);
        if (scheme < 0)
            break;
        qsizetype end = scheme + 3;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        out += text.mid(from, scheme + 3 - from);
        out += hideInAuthority(text.mid(scheme + 3, end - scheme - 3));
        from = end;
    }
    out += text.mid(from);
    return out;
}

}  // namespace telvoro
