#include "infopanel/textinfopanel.h"

#include "core/cp1251.h"
#include "core/urltext.h"
#include "infopanel/pagebounds.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace telvoro {

namespace {

constexpr int TransferTimeoutMs = 30'000;
constexpr int MaxRedirects = 5;

bool IsWebUrl(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

// The charset named in a Content-Type value or in the page's own <meta>.
QByteArray CharsetOf(const QByteArray &text)
{
    const QByteArray lower = text.toLower();
    const qsizetype at = lower.indexOf("charset=");
    if (at < 0)
        return {};
    qsizetype begin = at + 8;
    while (begin < lower.size() && (lower[begin] == '"' || lower[begin] == '\'' || lower[begin] == ' '))
        ++begin;
    qsizetype end = begin;
    while (end < lower.size() && (std::isalnum(uchar(lower[end])) || lower[end] == '-' || lower[end] == '_'))
        ++end;
    return lower.mid(begin, end - begin);
}

QString DecodePage(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset = CharsetOf(contentType);
    if (charset.isEmpty())
        charset = CharsetOf(body.left(2048));
    // Our own table: the Windows builds have no ICU converters.
    if (charset == "windows-1251" || charset == "cp1251")
        return Cp1251::decode(body);
    if (!charset.isEmpty() && charset != "utf-8" && charset != "utf8") {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    // Neither named nor valid UTF-8: a Russian server's other usual code page.
    if (utf8.hasError() && charset.isEmpty())
        return Cp1251::decode(body);
    return text;
}

bool IsSuccess(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

QString FailureReason(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A redirect that was refused, or that ended in something else than a page.
    if (reply->error() == QNetworkReply::NoError && reply->property("redirected").toBool())
        return QStringLiteral("Сервер перенаправил запрос, но страницу так и не отдал.");
    if (status >= 400) {
        return QStringLiteral("Сервер ответил: %1 %2")
            .arg(status)
            .arg(QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()));
    }
    switch (reply->error()) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return QStringLiteral("Сервер не ответил вовремя.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Сервер не найден: проверьте подключение к интернету.");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Сервер недоступен.");
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("Сервер перенаправил запрос по недопустимому адресу.");
    default:
        // Qt's text may name the address, and a page's link may carry a password.
        return QStringLiteral("Ошибка сети: %1").arg(HideUrlPasswords(reply->errorString()));
    }
}

}  // namespace

QString TextInfoPanel::CutNotice()
{
    return QStringLiteral("<p style=\"font-family: sans-serif; font-size: 9pt\"><b>"
                          "Страница показана не полностью: она устроена слишком сложно для панели."
                          "</b></p>");
}

// The page's document asks the panel for every image and loads nothing
// itself: QTextDocument would otherwise read local files named by the page.
class PanelDocument : public QTextDocument
{
public:
    PanelDocument(TextInfoPanel *panel, QObject *parent)
        : QTextDocument(parent)
        , m_panel(panel)
    {}

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (type == QTextDocument::ImageResource) {
            const QImage image = m_panel->image(name);
            if (!image.isNull())
                return image;
        }
        // Style sheets and other documents are not fetched.
        return {};
    }

private:
    TextInfoPanel *m_panel;
};

// Never opens a link on its own: the panel decides where a click leads.
class PanelTextBrowser : public QTextBrowser
{
public:
    explicit PanelTextBrowser(TextInfoPanel *panel)
        : QTextBrowser(panel)
    {
        setDocument(new PanelDocument(panel, this));
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setFrameShape(QFrame::NoFrame);
        connect(this, &QTextBrowser::anchorClicked, panel, &TextInfoPanel::linkClicked);
    }

    QVariant loadResource(int, const QUrl &) override { return {}; }
};

TextInfoPanel::TextInfoPanel(QWidget *parent)
    : InfoPanel(parent)
{
    m_browser = new PanelTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("panelText"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    setFocusProxy(m_browser);
    setFocusPolicy(m_browser->focusPolicy());

    // Our own access without a cache: every page comes from the server.
    m_network = new QNetworkAccessManager(this);
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

TextInfoPanel::~TextInfoPanel()
{
    // Replies finishing during the destruction must not reach a half-gone panel.
    m_network->disconnect(this);
    stop();
    // The browser asks for its images while it goes (its focus leaves it):
    // it goes while the panel can still answer.
    delete m_browser;
    m_browser = nullptr;
}

QTextBrowser *TextInfoPanel::browser() const
{
    return m_browser;
}

void TextInfoPanel::navigate(const QUrl &url)
{
    load(url);
}

// Every load is fresh: the panel keeps no cache.
void TextInfoPanel::reload(const QUrl &url)
{
    load(url);
}

void TextInfoPanel::stop()
{
    abandonImages();
    if (QNetworkReply *reply = m_pageReply) {
        m_pageReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void TextInfoPanel::abandonImages()
{
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_imageReplies)) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    m_imageReplies.clear();
}

void TextInfoPanel::toPlainText(const std::function<void(const QString &)> &result) const
{
    result(m_browser->toPlainText());
}

QNetworkReply *TextInfoPanel::get(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(TransferTimeoutMs);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setRawHeader("Accept-Language", InfoPanelAcceptLanguage);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // AlwaysNetwork also asks proxies on the way for a fresh copy
    // (Cache-Control and Pragma: no-cache).
    QNetworkReply *reply = m_network->get(request);
    // Redirects stay on http and https, and never from https down to http.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        reply->setProperty("redirected", true);
        const QUrl from = reply->url();
        if (IsWebUrl(target) && !(from.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http")))
            emit reply->redirectAllowed();
    });
    return reply;
}

void TextInfoPanel::load(const QUrl &url)
{
    stop();
    m_url = url;
    if (!IsWebUrl(url)) {
        showFailure(QStringLiteral("Адрес страницы недопустим: %1").arg(url.toDisplayString()));
        emit loadFinished(false);
        return;
    }
    m_pageBody.clear();
    QNetworkReply *reply = get(url);
    m_pageReply = reply;
    auto readLimited = [this, reply] {
        m_pageBody += reply->readAll();
        if (m_pageBody.size() > MaxPageBytes)
            reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MaxPageBytes)
            reply->abort();
    });
    connect(reply, &QIODevice::readyRead, this, readLimited);
    connect(reply, &QNetworkReply::finished, this, [this, reply, readLimited] {
        if (reply->isOpen())
            readLimited();
        pageFinished(reply);
    });
}

void TextInfoPanel::pageFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_pageReply)
        return;
    m_pageReply = nullptr;
    const QByteArray body = std::exchange(m_pageBody, {});

    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (body.size() > MaxPageBytes || announced > MaxPageBytes) {
        showFailure(QStringLiteral("Страница слишком велика для панели (больше %1 КБ).").arg(MaxPageBytes / 1024));
        emit loadFinished(false);
        return;
    }
    if (!IsSuccess(reply)) {
        showFailure(FailureReason(reply));
        emit loadFinished(false);
        return;
    }

    const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QByteArray mimeType = contentType.split(';').value(0).trimmed().toLower();
    const bool plain = mimeType == "text/plain";
    if (!plain && !mimeType.isEmpty() && mimeType != "text/html" && mimeType != "application/xhtml+xml") {
        showFailure(
            QStringLiteral("Панель не показывает содержимое этого вида (%1).").arg(QString::fromLatin1(mimeType)));
        emit loadFinished(false);
        return;
    }

    // Where the redirects led: links and images resolve from there.
    m_url = reply->url();
    m_images.clear();
    m_imagesAsked.clear();
    m_browser->document()->clear();
    m_browser->document()->setBaseUrl(m_url);
    const QString text = DecodePage(body, contentType);
    if (plain) {
        m_browser->setPlainText(text);
    } else {
        // Rebuilt within bounds first: the browser lays the page out at once,
        // and a deeply nested one would hold the window for minutes.
        m_browser->setHtml(BoundPanelPage(text, CutNotice()).html);
    }
    if (!m_url.fragment().isEmpty())
        m_browser->scrollToAnchor(m_url.fragment());
    emit loadFinished(true);
}

void TextInfoPanel::showFailure(const QString &reason)
{
    abandonImages();
    m_images.clear();
    m_imagesAsked.clear();
    m_browser->document()->clear();
    m_browser->document()->setBaseUrl(QUrl());
    m_browser->setHtml(InfoPanelErrorPage(reason));
}

QImage TextInfoPanel::image(const QUrl &name)
{
    if (!m_browser)
        return {};
    const QUrl url = m_url.resolved(name);
    const auto known = m_images.constFind(url);
    if (known != m_images.constEnd())
        return *known;
    if (!IsWebUrl(url) || m_imagesAsked.contains(url) || m_imagesAsked.size() >= MaxImagesPerPage)
        return {};
    m_imagesAsked.insert(url);

    QNetworkReply *reply = get(url);
    m_imageReplies.append(reply);
    auto *body = new QByteArray;
    connect(reply, &QObject::destroyed, reply, [body] { delete body; });
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MaxImageBytes)
            reply->abort();
    });
    connect(reply, &QIODevice::readyRead, this, [reply, body] {
        *body += reply->readAll();
        if (body->size() > MaxImageBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, url] {
        if (reply->isOpen())
            *body += reply->readAll();
        m_imageReplies.removeAll(reply);
        reply->deleteLater();
        if (!IsSuccess(reply) || body->size() > MaxImageBytes)
            return;
        QBuffer buffer(body);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Checked before decoding: a small file may claim a huge picture.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > MaxImageSide || size.height() > MaxImageSide)
            return;
        const QImage image = reader.read();
        if (image.isNull())
            return;
        m_images.insert(url, image);
        // Laid out again: the document asks for its images anew.
        QTextDocument *document = m_browser->document();
        document->markContentsDirty(0, document->characterCount());
    });
    return {};
}

void TextInfoPanel::linkClicked(const QUrl &link)
{
    if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) {
        m_browser->scrollToAnchor(link.fragment());
        return;
    }
    const QUrl target = m_url.resolved(link);
    // Other schemes (file, mailto, javascript, ...) are not followed.
    if (IsWebUrl(target))
        navigate(target);
}

}  // namespace telvoro
