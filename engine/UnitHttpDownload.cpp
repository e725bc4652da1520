#include "UnitHttpDownload.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <limits>
#include <memory>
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

// A network manager's destruction waits up to 5 s for its connection
// thread, which after an abort may still be busy with what the server keeps
// sending (a header without end). Such a manager ends on a thread of its
// own, so that the transfer's caller is not held past its deadline.
QThread *ManagerReaper()
{
    static QThread *const reaper = [] {
        auto *thread = new QThread; // lives as long as the process
        thread->setObjectName(QStringLiteral("HttpManagerReaper"));
        thread->start();
        // The managers still waiting end with the application, not cut off
        // by the process's end; one takes at most 5 s.
        qAddPostRoutine([] {
            ManagerReaper()->quit();
            ManagerReaper()->wait(QDeadlineTimer(6000));
        });
        return thread;
    }();
    return reaper;
}

struct TManagerHolder {
    QNetworkAccessManager *Manager = new QNetworkAccessManager;
    bool Aborted = false;
    ~TManagerHolder()
    {
        if (!Aborted) {
            delete Manager;
            return;
        }
        Manager->moveToThread(ManagerReaper());
        Manager->deleteLater();
    }
};

[[noreturn]] void Raise(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

namespace {

bool IsRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Why a redirect from `from` to `to` is not followed; empty when it is.
QString RedirectRefusal(const QUrl &from, const QUrl &to, const THttpAddressCheck &check)
{
    const QString scheme = to.scheme().toLower();
    const QString target = to.toString();
    if (!to.isValid() || to.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("redirect to an address that is not http or https refused: ") + target;
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && scheme == QLatin1String("http"))
        return QStringLiteral("redirect from https to plain http refused: ") + target;
    if (check) {
        const QString why = check(target);
        if (!why.isEmpty())
            return QStringLiteral("redirect to ") + target + QStringLiteral(" refused: ") + why;
    }
    return QString();
}

QString CompressedRefusal(const QString &how)
{
    return QStringLiteral("the server sent the answer compressed (%1), though it was asked for it uncompressed")
        .arg(how);
}

// The header that names a compression of the body, as "Name: value"; empty
// when none does. Chunked is undone by the network layer, any other transfer
// coding is passed on as it came.
QString CompressionHeader(const QNetworkReply &reply)
{
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed();
    if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0)
        return QStringLiteral("Content-Encoding: ") + QString::fromLatin1(encoding.left(64));
    const QByteArray transfer = reply.rawHeader("Transfer-Encoding").trimmed();
    for (const QByteArray &coding : transfer.split(',')) {
        const QByteArray name = coding.split(';').constFirst().trimmed().toLower();
        if (!name.isEmpty() && name != "chunked" && name != "identity")
            return QStringLiteral("Transfer-Encoding: ") + QString::fromLatin1(transfer.left(64));
    }
    return QString();
}

// The body's length that a Content-Length value gives; false when it gives
// none. The network layer joins repeated fields with ", " and frames the body
// by the first alone, so a list counts only when its numbers are all the
// same; empty elements of a list are skipped. A number too large to hold is
// the largest one: no cap lets it pass.
bool ReadContentLength(const QByteArray &value, qint64 &length)
{
    length = -1;
    for (const QByteArray &element : value.split(',')) {
        const QByteArray digits = element.trimmed();
        if (digits.isEmpty())
            continue;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return false;
        }
        bool ok = false;
        qint64 n = digits.toLongLong(&ok);
        if (!ok)
            n = std::numeric_limits<qint64>::max();
        if (length >= 0 && n != length)
            return false;
        length = n;
    }
    return length >= 0;
}

bool IsTextByte(uchar c) { return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\r' || c == '\n'; }

// What compressed stream a 2xx body starting with `head` (its first two
// bytes) is, where the caller's kind rules one out; empty otherwise.
QString CompressedStart(const QByteArray &head, THttpBody expect)
{
    if (expect == THttpBody::Any || head.size() < 2)
        return QString();
    const uchar cmf = uchar(head.at(0));
    const uchar flg = uchar(head.at(1));
    if (cmf == 0x1f && flg == 0x8b)
        return QStringLiteral("its body is a gzip stream");
    const bool zlib = (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
    if (!zlib)
        return QString();
    // Two bytes pass this header check by chance often enough ("80", "X" and
    // a tab): a zip starts with "PK", so it is never one, but a text whose
    // first two characters are printable stays text.
    if (expect == THttpBody::Zip || !IsTextByte(cmf) || !IsTextByte(flg))
        return QStringLiteral("its body is a zlib stream");
    return QString();
}

} // namespace

THttpTransfer HttpGet(const QString &url, THttpAccess access, const THttpTimeouts &timeouts,
                      const THttpProgress &progress, const THttpSink &sink, qint64 maxBytes,
                      const THttpAddressCheck &check, THttpBody expect)
{
    const qint64 cap = maxBytes > 0 ? maxBytes : kHttpDefaultMaxBytes;
    TManagerHolder holder;
    QNetworkAccessManager &manager = *holder.Manager;
    if (access == THttpAccess::Direct)
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    else
        manager.setProxyFactory(new TSystemProxyFactory); // owned by the manager

    // One deadline for the whole transfer, redirects included.
    QElapsedTimer clock;
    clock.start();
    constexpr qint64 kNever = std::numeric_limits<qint64>::max() / 4;
    const qint64 hardMs = timeouts.totalMs > 0 ? timeouts.totalMs : kNever;
    // Redirects and the final answer's header take their time from this
    // budget; the body's time is added to what is left of it.
    const qint64 headerBudgetMs = qint64(AtLeastOne(timeouts.connectMs)) + AtLeastOne(timeouts.receiveMs);
    qint64 phaseMs = headerBudgetMs;
    auto limitMs = [&]() { return std::min(hardMs, phaseMs); };
    const THttpCancel *cancel = timeouts.cancel;
    auto cancelled = [cancel]() { return cancel && cancel->Cancelled(); };

    QUrl current(url);
    for (int hop = 0;; ++hop) {
        THttpTransfer t;
        t.finalUrl = current.toString();
        if (cancelled()) {
            t.failure = THttpTransfer::Failure::Cancelled;
            t.errorCode = int(QNetworkReply::OperationCanceledError);
            t.errorText = QStringLiteral("cancelled by the user");
            return t;
        }

        QNetworkRequest request{current};
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("BRILO Kelvanta"));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // Redirects are followed here, each target checked like the first.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // HTTP/1.1 only: the read buffer below bounds what an HTTP/1.1 reply
        // holds ahead of the reader; one GET gains nothing from HTTP/2.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // The body as it is: the network layer would unpack a compressed one
        // past every cap here, and end a failed unpacking as an empty success.
        request.setRawHeader("Accept-Encoding", "identity");

        QEventLoop loop;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QTimer tick;
        tick.setInterval(50);
        std::unique_ptr<QNetworkReply> owner(manager.get(request));
        QNetworkReply *reply = owner.get();
        // The network layer reads ahead no further than this, so a fast
        // server cannot fill memory faster than the reader empties it.
        reply->setReadBufferSize(kHttpReadBufferBytes);

        bool headersSeen = false;
        bool reportProgress = false;
        qint64 total = 0;
        qint64 downloaded = 0;
        bool tooLarge = false;
        bool errorBodyCut = false;
        bool userCancel = false;
        bool reading = false;
        bool startChecked = false;
        QString formRefused;
        QUrl redirect;
        const qint64 chunk = sink ? 32768 : kChunk;

        auto startAnswer = [&]() {
            if (headersSeen)
                return;
            const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!code.isValid())
                return;
            headersSeen = true;
            t.status = code.toInt();
            t.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            qint64 headerBytes = 0;
            for (const auto &pair : reply->rawHeaderPairs())
                headerBytes += pair.first.size() + pair.second.size() + 4;
            if (headerBytes > kHttpMaxHeaderBytes) {
                formRefused = QStringLiteral("the answer's header is larger than %1 bytes").arg(kHttpMaxHeaderBytes);
                reply->abort();
                return;
            }
            if (IsRedirectStatus(t.status) && reply->hasRawHeader("Location")) {
                // Its body is not wanted.
                redirect = current.resolved(QUrl::fromEncoded(reply->rawHeader("Location").trimmed()));
                reply->abort();
                return;
            }
            const QString packedBy = CompressionHeader(*reply);
            // A chunked body is framed by its chunks, whatever Content-Length
            // says (the network layer tells a chunked body by the same test).
            const bool chunked = reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
            bool lengthMalformed = false;
            if (!chunked && reply->hasRawHeader("Content-Length"))
                lengthMalformed = !ReadContentLength(reply->rawHeader("Content-Length"), total);
            if (total < 0 || lengthMalformed)
                total = 0;
            if (timeouts.minBytesPerSecond <= 0) {
                phaseMs = kNever;
            } else if (t.StatusOk()) {
                // The time the header took counts: it does not push the
                // body's deadline past the budget it had.
                const qint64 expected = total > 0 ? std::min(total, cap) : cap;
                phaseMs = std::min(clock.elapsed() + AtLeastOne(timeouts.receiveMs), headerBudgetMs)
                          + expected * 1000 / timeouts.minBytesPerSecond;
            } else {
                // An error page is only read for its explanation: its own
                // small cap bounds its time, not the silence window.
                phaseMs = clock.elapsed() + kHttpErrorBodyMaxBytes * 1000 / timeouts.minBytesPerSecond;
            }
            if (!packedBy.isEmpty()) {
                // Asked for as it is; a compressed body is neither the
                // resource nor a readable explanation.
                if (t.StatusOk())
                    formRefused = CompressedRefusal(packedBy);
                else
                    errorBodyCut = true;
                reply->abort();
                return;
            }
            if (!t.StatusOk())
                return;
            if (lengthMalformed) {
                // Framed by another length than the one checked below.
                formRefused = QStringLiteral("the server sent a malformed Content-Length: \"%1\"")
                                  .arg(QString::fromLatin1(reply->rawHeader("Content-Length").left(64)));
                reply->abort();
                return;
            }
            if (total > cap) {
                tooLarge = true;
                reply->abort();
                return;
            }
            if (!sink && total > 0)
                t.body.reserve(total);
            reportProgress = bool(progress);
            if (reportProgress)
                progress(0, total);
        };
        auto readChunks = [&]() {
            // A progress callback that pumps events may bring readyRead back
            // here: the outer call goes on reading.
            if (reading)
                return;
            reading = true;
            startAnswer();
            while (headersSeen && redirect.isEmpty() && formRefused.isEmpty() && !t.stopped && !tooLarge
                   && !errorBodyCut && !userCancel && reply->bytesAvailable() > 0) {
                if (!startChecked && t.StatusOk()) {
                    // The stream's signature needs its first two bytes.
                    if (expect != THttpBody::Any && reply->bytesAvailable() < 2 && !reply->isFinished())
                        break;
                    startChecked = true;
                    const QString packed = CompressedStart(reply->peek(2), expect);
                    if (!packed.isEmpty()) {
                        formRefused = CompressedRefusal(packed);
                        reply->abort();
                        break;
                    }
                }
                const QByteArray block = reply->read(chunk);
                if (block.isEmpty())
                    break;
                if (!t.StatusOk()) {
                    const qint64 room = std::min(cap, kHttpErrorBodyMaxBytes) - downloaded;
                    if (block.size() > room) {
                        t.body.append(block.left(room));
                        errorBodyCut = true;
                        reply->abort();
                        break;
                    }
                    t.body.append(block);
                    downloaded += block.size();
                    continue;
                }
                if (total > 0 && downloaded + block.size() > total) {
                    // The network layer framed the body by the connection's
                    // end, not by the length announced.
                    formRefused = QStringLiteral("the server sent more than the %1 bytes its Content-Length announced")
                                      .arg(total);
                    reply->abort();
                    break;
                }
                if (downloaded + block.size() > cap) {
                    tooLarge = true;
                    reply->abort();
                    break;
                }
                if (sink) {
                    if (!sink(block)) {
                        t.stopped = true;
                        reply->abort();
                        break;
                    }
                } else {
                    t.body.append(block);
                }
                downloaded += block.size();
                if (reportProgress)
                    progress(downloaded, total);
            }
            reading = false;
        };
        auto receiving = [&]() { watchdog.start(AtLeastOne(timeouts.receiveMs)); };

        QObject::connect(&watchdog, &QTimer::timeout, reply, [&]() {
            t.timedOut = true;
            reply->abort();
        });
        QObject::connect(&tick, &QTimer::timeout, reply, [&]() {
            if (reply->isFinished())
                return;
            if (cancelled()) {
                userCancel = true;
                reply->abort();
            } else if (clock.elapsed() >= limitMs()) {
                t.timedOut = true;
                t.overallTimedOut = true;
                reply->abort();
            }
        });
        // The name lookup has the connect time-out, and so has the connection
        // itself; a GET's few header bytes leave with the connection, so the
        // answer's wait starts when they are sent.
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &loop, [&]() {
            watchdog.start(AtLeastOne(timeouts.connectMs));
        });
        QObject::connect(reply, &QNetworkReply::requestSent, &loop, [&]() {
            t.requestSent = true;
            receiving();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&]() {
            receiving();
            startAnswer();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&]() {
            receiving();
            readChunks();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

        watchdog.start(AtLeastOne(timeouts.connectMs));
        tick.start();
        if (!reply->isFinished())
            loop.exec(cancel ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        watchdog.stop();
        tick.stop();
        if (reply->error() == QNetworkReply::OperationCanceledError)
            holder.Aborted = true;

        if (userCancel || (cancelled() && !headersSeen)) {
            t = THttpTransfer();
            t.finalUrl = current.toString();
            t.failure = THttpTransfer::Failure::Cancelled;
            t.errorCode = int(QNetworkReply::OperationCanceledError);
            t.errorText = QStringLiteral("cancelled by the user");
            return t;
        }
        if (tooLarge) {
            t.body.clear();
            t.failure = THttpTransfer::Failure::TooLarge;
            return t;
        }
        if (!formRefused.isEmpty() && t.StatusOk()) {
            t.body.clear();
            t.failure = THttpTransfer::Failure::Read;
            t.refused = true;
            t.errorCode = int(QNetworkReply::ProtocolFailure);
            t.errorText = formRefused;
            return t;
        }
        if (!redirect.isEmpty()) {
            QString why = hop >= kHttpMaxRedirects
                              ? QStringLiteral("more than %1 redirects").arg(kHttpMaxRedirects)
                              : RedirectRefusal(current, redirect, check);
            if (!why.isEmpty()) {
                t.body.clear();
                t.failure = THttpTransfer::Failure::Redirect;
                t.errorCode = int(hop >= kHttpMaxRedirects ? QNetworkReply::TooManyRedirectsError
                                                           : QNetworkReply::InsecureRedirectError);
                t.errorText = why;
                return t;
            }
            current = redirect;
            continue;
        }

        const QNetworkReply::NetworkError err = reply->error();
        if (!t.timedOut && !errorBodyCut) {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                readChunks(); // the rest of the answer, also of an error status
        }
        if (tooLarge) {
            t.body.clear();
            t.failure = THttpTransfer::Failure::TooLarge;
            return t;
        }
        // Errors the network layer derives from an HTTP status (all above the
        // connection errors) still come with a complete answer: the caller
        // judges the status.
        const bool answered = t.status != 0
                              && (err == QNetworkReply::NoError || errorBodyCut
                                  || err > QNetworkReply::UnknownNetworkError);
        // What ended the transfer early, when something did.
        const QString cutShort = t.overallTimedOut
                                     ? QStringLiteral("the transfer did not end within its time limit of %1 s")
                                           .arg((limitMs() + 999) / 1000)
                                 : t.timedOut ? QStringLiteral("no answer within the time-out")
                                              : reply->errorString();
        if (headersSeen && !t.StatusOk()) {
            // An error answer is its status, whatever ended its page (its
            // deadline, its cap, a cut connection, a refused header): the
            // caller names the status; errorText keeps what ended the page.
            t.refused = !formRefused.isEmpty();
            t.errorText = t.refused                    ? formRefused
                          : (t.timedOut || !answered) ? cutShort
                                                      : QString();
            return t;
        }
        if (t.stopped) {
            t.failure = THttpTransfer::Failure::Read;
            t.errorCode = int(QNetworkReply::OperationCanceledError);
            t.errorText = QStringLiteral("stopped by the receiver");
        } else if (answered && !t.timedOut && t.StatusOk() && total > 0 && downloaded < total) {
            // The network layer now and then ends a cut-off body without an
            // error; what the server announced decides.
            t.body.clear();
            t.failure = THttpTransfer::Failure::Read;
            t.errorCode = int(QNetworkReply::RemoteHostClosedError);
            t.errorText = QStringLiteral("the connection ended after %1 of the %2 bytes announced")
                              .arg(downloaded)
                              .arg(total);
        } else if (t.timedOut || !answered) {
            t.failure = headersSeen ? THttpTransfer::Failure::Read : THttpTransfer::Failure::Request;
            t.errorCode = t.timedOut ? int(QNetworkReply::TimeoutError) : int(err);
            t.errorText = cutShort;
        }
        return t;
    }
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
                  qint64 maxBytes, THttpBody expect)
{
    body.clear();
    const QString address = url.trimmed();
    const QString lower = address.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        Raise(QStringLiteral("HTTP download: adresa trebuie sa inceapa cu http:// sau https://. URL: ")
              + address);
    const qint64 cap = maxBytes > 0 ? maxBytes : kHttpDefaultMaxBytes;
    THttpTransfer t = HttpGet(address, access, timeouts, progress, THttpSink(), cap, THttpAddressCheck(), expect);
    const QString label = QStringLiteral(" (") + attemptLabel + QLatin1Char(')');
    switch (t.failure) {
    case THttpTransfer::Failure::TooLarge:
        throw EHttpBodyTooLarge(
            QStringLiteral("HTTP download: the answer is larger than %1 bytes. URL: %2")
                .arg(cap)
                .arg(address)
                .toStdString());
    case THttpTransfer::Failure::Cancelled:
        throw EHttpCancelled(
            (QStringLiteral("HTTP download: cancelled by the user. URL: ") + address).toStdString());
    case THttpTransfer::Failure::Redirect:
        throw EHttpFinal((QStringLiteral("HTTP download: ") + t.errorText + label
                          + QStringLiteral(". URL: ") + address)
                             .toStdString());
    case THttpTransfer::Failure::Request:
    case THttpTransfer::Failure::Read: {
        const QString text = DescribeInternetError(
            (t.failure == THttpTransfer::Failure::Request ? QStringLiteral("request failed")
                                                          : QStringLiteral("could not read response"))
                + label,
            t, address);
        // The server was reached and kept the transfer past its deadline,
        // or took the request and then stayed silent, or answered in a form
        // that is refused: the proxy would not make it better.
        if (t.overallTimedOut || (t.timedOut && t.requestSent) || t.refused)
            throw EHttpFinal(text.toStdString());
        Raise(text);
    }
    case THttpTransfer::Failure::None:
        break;
    }
    // An error page is not the resource.
    if (!t.StatusOk()) {
        QString status = QString::number(t.status);
        if (!t.reason.isEmpty())
            status += QLatin1Char(' ') + t.reason;
        const QString text = QStringLiteral("HTTP download: the server answered with HTTP status ") + status
                             + label + QStringLiteral(". URL: ") + address;
        // Its page was ended past its deadline or refused: the proxy would
        // bring the same.
        if (t.timedOut || t.refused)
            throw EHttpFinal(text.toStdString());
        Raise(text);
    }
    body = std::move(t.body);
}

void HttpDownloadWithFallback(QByteArray &body, const QString &url,
                              const THttpProgress &progress, const THttpTimeouts &timeouts,
                              qint64 maxBytes, THttpBody expect)
{
    QString first;
    try {
        HttpDownload(body, url, progress, THttpAccess::Direct, kHttpLabelDirect, timeouts, maxBytes, expect);
        return;
    } catch (const EHttpFinal &) {
        body.clear();
        throw;
    } catch (const std::exception &e) {
        first = QString::fromUtf8(e.what());
    }
    try {
        HttpDownload(body, url, progress, THttpAccess::SystemProxy, kHttpLabelProxy, timeouts, maxBytes, expect);
    } catch (const EHttpFinal &) {
        body.clear();
        throw;
    } catch (const std::exception &e) {
        body.clear();
        Raise(QString::fromUtf8(e.what()) + QStringLiteral("\r\n\r\nPrima incercare directa a esuat cu:\r\n")
              + first);
    }
}
