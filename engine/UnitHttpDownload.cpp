#include "UnitHttpDownload.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace {

constexpr qint64 kChunk = 4096;

class TSystemProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

int AtLeastOne(int ms) { return ms < 1 ? 1 : ms; }

[[noreturn]] void Raise(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

THttpTransfer HttpGet(const QString &url, THttpAccess access, const THttpTimeouts &timeouts,
                      const THttpProgress &progress, const THttpSink &sink, qint64 maxBytes)
{
    THttpTransfer t;
    QNetworkAccessManager manager;
    if (access == THttpAccess::Direct)
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    else
        manager.setProxyFactory(new TSystemProxyFactory); // owned by the manager

    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("BRILO Kelvanta"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QNetworkReply *reply = manager.get(request);

    bool headersSeen = false;
    bool reportProgress = false;
    qint64 total = 0;
    qint64 downloaded = 0;
    bool tooLarge = false;
    auto overLimit = [&](qint64 n) { return maxBytes > 0 && t.StatusOk() && n > maxBytes; };

    auto startAnswer = [&]() {
        if (headersSeen)
            return;
        headersSeen = true;
        t.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        t.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        bool ok = false;
        total = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (!ok || total < 0)
            total = 0;
        reportProgress = progress && t.StatusOk();
        if (overLimit(total)) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (reportProgress)
            progress(0, total);
    };
    auto readChunks = [&]() {
        startAnswer();
        while (!t.stopped && !tooLarge && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kChunk);
            if (chunk.isEmpty())
                break;
            if (overLimit(downloaded + chunk.size())) {
                tooLarge = true;
                t.body.clear();
                reply->abort();
                break;
            }
            if (sink && t.StatusOk()) {
                if (!sink(chunk)) {
                    t.stopped = true;
                    reply->abort();
                    break;
                }
            } else {
                t.body.append(chunk);
            }
            downloaded += chunk.size();
            if (reportProgress)
                progress(downloaded, total);
        }
    };
    auto receiving = [&]() { watchdog.start(AtLeastOne(timeouts.receiveMs)); };

    QObject::connect(&watchdog, &QTimer::timeout, reply, [&]() {
        t.timedOut = true;
        reply->abort();
    });
    // The name lookup has the connect time-out, and so has the connection
    // itself; a GET's few header bytes leave with the connection, so the
    // answer's wait starts when they are sent.
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &loop, [&]() {
        watchdog.start(AtLeastOne(timeouts.connectMs));
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, receiving);
    // A redirect's own answer is followed by the network layer, not read.
    auto isRedirect = [&]() {
        return reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&]() {
        receiving();
        if (!isRedirect())
            startAnswer();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&]() {
        receiving();
        if (!isRedirect())
            readChunks();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    watchdog.start(AtLeastOne(timeouts.connectMs));
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watchdog.stop();

    const QNetworkReply::NetworkError err = reply->error();
    if (tooLarge) {
        t.body.clear();
        t.failure = THttpTransfer::Failure::TooLarge;
        delete reply;
        return t;
    }
    if (!t.timedOut) {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            readChunks(); // the rest of the answer, also of an error status
    }
    // Errors the network layer derives from an HTTP status (all above the
    // connection errors) still come with a complete answer: the caller
    // judges the status.
    const bool answered = t.status != 0 && (err == QNetworkReply::NoError
                                            || err > QNetworkReply::UnknownNetworkError);
    if (t.stopped) {
        t.failure = THttpTransfer::Failure::Read;
        t.errorCode = int(QNetworkReply::OperationCanceledError);
        t.errorText = QStringLiteral("stopped by the receiver");
    } else if (t.timedOut || !answered) {
        t.failure = headersSeen ? THttpTransfer::Failure::Read : THttpTransfer::Failure::Request;
        t.errorCode = t.timedOut ? int(QNetworkReply::TimeoutError) : int(err);
        t.errorText = t.timedOut ? QStringLiteral("no answer within the time-out")
                                 : reply->errorString();
    }
    delete reply;
    return t;
}

QString DescribeInternetError(const QString &detail, const THttpTransfer &transfer,
                              const QString &url)
{
    QString text = QStringLiteral("HTTP download: ") + detail + QStringLiteral(". Network error ")
                   + QString::number(transfer.errorCode);
    if (!transfer.errorText.isEmpty())
        text += QStringLiteral(" (") + transfer.errorText + QLatin1Char(')');
    text += QStringLiteral(". URL: ") + url;
    const auto code = QNetworkReply::NetworkError(transfer.errorCode);
    QString hint;
    if (transfer.timedOut || code == QNetworkReply::TimeoutError)
        hint = QStringLiteral("Timeout: serverul/device-ul a raspuns prea lent sau nu a terminat "
                              "transferul in timpul alocat. Pentru istorice CSV mari, asteapta "
                              "descarcarea completa si verifica stabilitatea conexiunii.");
    else if (code == QNetworkReply::HostNotFoundError || code == QNetworkReply::ProxyNotFoundError)
        hint = QStringLiteral("Numele serverului nu poate fi rezolvat DNS. Pentru adrese IP, "
                              "verifica sa nu existe spatii sau caractere gresite.");
    else if (code == QNetworkReply::ConnectionRefusedError
             || code == QNetworkReply::ProxyConnectionRefusedError
             || code == QNetworkReply::NetworkSessionFailedError
             || code == QNetworkReply::TemporaryNetworkFailureError
             || code == QNetworkReply::UnknownNetworkError)
        hint = QStringLiteral("Nu se poate deschide conexiunea TCP catre server/device. Verifica "
                              "IP-ul, portul, reteaua si firewall-ul.");
    if (!hint.isEmpty())
        text += QStringLiteral("\r\n") + hint;
    return text;
}

void HttpDownload(QByteArray &body, const QString &url, const THttpProgress &progress,
                  THttpAccess access, const QString &attemptLabel, const THttpTimeouts &timeouts,
                  qint64 maxBytes)
{
    body.clear();
    const QString address = url.trimmed();
    const QString lower = address.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        Raise(QStringLiteral("HTTP download: adresa trebuie sa inceapa cu http:// sau https://. URL: ")
              + address);
    THttpTransfer t = HttpGet(address, access, timeouts, progress, THttpSink(), maxBytes);
    switch (t.failure) {
    case THttpTransfer::Failure::TooLarge:
        throw EHttpBodyTooLarge(
            QStringLiteral("HTTP download: the answer is larger than %1 bytes. URL: %2")
                .arg(maxBytes)
                .arg(address)
                .toStdString());
    case THttpTransfer::Failure::Request:
        Raise(DescribeInternetError(QStringLiteral("request failed (") + attemptLabel
                                        + QLatin1Char(')'),
                                    t, address));
    case THttpTransfer::Failure::Read:
        Raise(DescribeInternetError(QStringLiteral("could not read response (") + attemptLabel
                                        + QLatin1Char(')'),
                                    t, address));
    case THttpTransfer::Failure::None:
        break;
    }
    // An error page is not the resource.
    if (!t.StatusOk()) {
        QString status = QString::number(t.status);
        if (!t.reason.isEmpty())
            status += QLatin1Char(' ') + t.reason;
        Raise(QStringLiteral("HTTP download: the server answered with HTTP status ") + status
              + QStringLiteral(" (") + attemptLabel + QStringLiteral("). URL: ") + address);
    }
    body = std::move(t.body);
}

void HttpDownloadWithFallback(QByteArray &body, const QString &url,
                              const THttpProgress &progress, const THttpTimeouts &timeouts,
                              qint64 maxBytes)
{
    QString first;
    try {
        HttpDownload(body, url, progress, THttpAccess::Direct, kHttpLabelDirect, timeouts, maxBytes);
        return;
    } catch (const EHttpBodyTooLarge &) {
        body.clear();
        throw;
    } catch (const std::exception &e) {
        first = QString::fromUtf8(e.what());
    }
    try {
        HttpDownload(body, url, progress, THttpAccess::SystemProxy, kHttpLabelProxy, timeouts, maxBytes);
    } catch (const EHttpBodyTooLarge &) {
        body.clear();
        throw;
    } catch (const std::exception &e) {
        body.clear();
        Raise(QString::fromUtf8(e.what()) + QStringLiteral("\r\n\r\nPrima incercare directa a esuat cu:\r\n")
              + first);
    }
}
