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
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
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

QString TextInfoPanel::ImagesLeftOutText()
{
    return QStringLiteral("Часть изображений не показана: страница слишком велика для панели.");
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
    clearImages();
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
    clearImages();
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
        imageArrived(url, *body);
    });
    return {};
}

void TextInfoPanel::clearImages()
{
    m_images.clear();
    m_imageBytes = 0;
    m_imagesLeftOut = false;
    m_imagesAsked.clear();
}

void TextInfoPanel::imageArrived(const QUrl &url, const QByteArray &body)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Checked before decoding: a small file may claim a huge picture.
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.width() > MaxImageSide || natural.height() > MaxImageSide)
        return;
    const QSize size = decodeSize(url, natural);
    // Four bytes a pixel: what a picture costs once decoded (deeper ones are
    // brought down to that below).
    if (m_imageBytes + qint64(size.width()) * size.height() * 4 > MaxImageMemoryPerPage) {
        leaveOut(url);
        return;
    }
    if (size != natural)
        reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull())
        return;
    if (image.depth() > 32)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (size != natural)
        image.setDevicePixelRatio(m_browser->devicePixelRatioF());
    if (m_imageBytes + image.sizeInBytes() > MaxImageMemoryPerPage) {
        leaveOut(url);
        return;
    }
    m_imageBytes += image.sizeInBytes();
    m_images.insert(url, image);
    // Laid out again: the document asks for its images anew.
    QTextDocument *document = m_browser->document();
    document->markContentsDirty(0, document->characterCount());
}

namespace {

// Every place of the document that shows the picture at url (names resolved
// from base).
QList<std::pair<int, QTextImageFormat>> ImagePlaces(QTextDocument *document, const QUrl &base, const QUrl &url)
{
    QList<std::pair<int, QTextImageFormat>> places;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            const QTextImageFormat format = fragment.charFormat().toImageFormat();
            if (base.resolved(QUrl(format.name())) != url)
                continue;
            // Pictures side by side with one format share a fragment.
            for (int i = 0; i < fragment.length(); ++i)
                places.append({fragment.position() + i, format});
        }
    }
    return places;
}

}  // namespace

QSize TextInfoPanel::decodeSize(const QUrl &url, QSize natural) const
{
    // The largest size the page gives it; a missing width or height follows
    // the picture's proportions, and none at all is its natural size.
    QSizeF shown;
    for (const auto &[position, format] : ImagePlaces(m_browser->document(), m_url, url)) {
        Q_UNUSED(position);
        qreal width = format.hasProperty(QTextFormat::ImageWidth) ? format.width() : 0;
        qreal height = format.hasProperty(QTextFormat::ImageHeight) ? format.height() : 0;
        if (width <= 0 && height <= 0) {
            width = natural.width();
            height = natural.height();
        } else if (width <= 0) {
            width = height * natural.width() / natural.height();
        } else if (height <= 0) {
            height = width * natural.height() / natural.width();
        }
        shown = shown.expandedTo(QSizeF(width, height));
    }
    if (shown.isEmpty())
        shown = natural;
    QSize panel = m_browser->viewport()->size();
    if (panel.isEmpty())
        panel = size();
    const qreal ratio = m_browser->devicePixelRatioF();
    const QSize box = (shown * ratio).toSize().boundedTo(panel * ratio).expandedTo(QSize(1, 1));
    if (natural.width() <= box.width() && natural.height() <= box.height())
        return natural;
    return natural.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void TextInfoPanel::leaveOut(const QUrl &url)
{
    QTextDocument *document = m_browser->document();
    const auto places = ImagePlaces(document, m_url, url);
    QTextCursor cursor(document);
    // From the end: a change leaves the places before it where they were.
    for (auto it = places.crbegin(); it != places.crend(); ++it) {
        const auto &[position, image] = *it;
        const QString alt = image.stringProperty(QTextFormat::ImageAltText);
        // The picture's character format without the picture: a linked
        // picture's alt text stays the link.
        QTextCharFormat text = image;
        text.setObjectType(QTextFormat::NoObject);
        for (const int property :
             {int(QTextFormat::ImageName), int(QTextFormat::ImageWidth), int(QTextFormat::ImageHeight),
              int(QTextFormat::ImageAltText), int(QTextFormat::ImageTitle), int(QTextFormat::ImageQuality)})
            text.clearProperty(property);
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        if (alt.isEmpty())
            cursor.removeSelectedText();
        else
            cursor.insertText(alt, text);
    }
    if (m_imagesLeftOut)
        return;
    m_imagesLeftOut = true;
    // Said once, at the top of the page, as the notice of a page shown cut.
    cursor.setPosition(0);
    cursor.insertBlock();
    cursor.setPosition(0);
    cursor.setBlockFormat(QTextBlockFormat());
    QTextCharFormat notice;
    notice.setFontFamilies({QStringLiteral("sans-serif")});
    notice.setFontPointSize(9);
    notice.setFontWeight(QFont::Bold);
    cursor.insertText(ImagesLeftOutText(), notice);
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
