// The least a Qt console program does to post the gateway's form: one
// QNetworkAccessManager POST of a body given on the command line, ended at
// the answer. bench_send_start measures telvoro-send beside it.
//
//   bench_send_minimal URL BODY

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl::fromEncoded(argv[1]));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = manager.post(request, QByteArray(argv[2]));
    QObject::connect(reply, &QNetworkReply::finished, &app,
                     [reply] { QCoreApplication::exit(reply->error() == QNetworkReply::NoError ? 0 : 1); });
    return app.exec();
}
