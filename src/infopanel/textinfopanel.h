#pragma once

#include "infopanel/infopanel.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>

class QNetworkAccessManager;
class QNetworkRequest;
class QTextBrowser;

namespace telvoro {

class PanelTextBrowser;

// The light panel: the page fetched with the program's own network access
// and shown by a text browser. It runs no scripts, follows links inside the
// panel over http and https only, and loads the page's images within limits.
class TextInfoPanel : public InfoPanel
{
    Q_OBJECT
public:
    // Larger pages are refused: the text browser lays a page out at once,
    // and a huge one would hold up the window.
    static constexpr qint64 MaxPageBytes = 1024 * 1024;
    static constexpr qint64 MaxImageBytes = 2 * 1024 * 1024;
    static constexpr int MaxImageSide = 4096;
    static constexpr int MaxImagesPerPage = 64;

    // Stands at the top of a page shown cut (see pagebounds.h).
    static QString CutNotice();

    explicit TextInfoPanel(QWidget *parent = nullptr);
    ~TextInfoPanel() override;

    void navigate(const QUrl &url) override;
    void reload(const QUrl &url) override;
    void stop() override;
    QUrl url() const override { return m_url; }
    bool isLoading() const override { return m_pageReply != nullptr; }
    void toPlainText(const std::function<void(const QString &)> &result) const override;

    QTextBrowser *browser() const;

    // The image for an <img> of the page shown, once fetched; an unknown one
    // is fetched now and the page laid out again when it arrives.
    QImage image(const QUrl &url);
    void linkClicked(const QUrl &url);

private:
    void load(const QUrl &url);
    QNetworkReply *get(const QUrl &url);
    void pageFinished(QNetworkReply *reply);
    void showFailure(const QString &reason);
    void abandonImages();

    PanelTextBrowser *m_browser = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_pageReply;
    QByteArray m_pageBody;
    QList<QPointer<QNetworkReply>> m_imageReplies;
    QHash<QUrl, QImage> m_images;
    QSet<QUrl> m_imagesAsked;
    QUrl m_url;
};

}  // namespace telvoro
