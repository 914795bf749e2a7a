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
    // What a page's pictures may hold once decoded, together. A picture is
    // decoded at the size the page shows it, never beyond the panel's; one
    // past the budget shows its alt text instead, and the page says so once.
    static constexpr qint64 MaxImageMemoryPerPage = 64 * 1024 * 1024;

    // Stands at the top of a page shown cut (see pagebounds.h).
    static QString CutNotice();
    // Stands at the top of a page when a picture was left out for the budget.
    static QString ImagesLeftOutText();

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
    void clearImages();
    void imageArrived(const QUrl &url, const QByteArray &body);
    // The size to decode a picture of natural size at: the largest the page
    // shows it at, within the panel, never more than natural.
    QSize decodeSize(const QUrl &url, QSize natural) const;
    // A picture the budget leaves out: its alt text takes its place.
    void leaveOut(const QUrl &url);

    PanelTextBrowser *m_browser = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_pageReply;
    QByteArray m_pageBody;
    QList<QPointer<QNetworkReply>> m_imageReplies;
    QHash<QUrl, QImage> m_images;
    qint64 m_imageBytes = 0;  // of m_images, decoded
    bool m_imagesLeftOut = false;
    QSet<QUrl> m_imagesAsked;
    QUrl m_url;
};

}  // namespace telvoro
