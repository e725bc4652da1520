#pragma once
// Whole-resource HTTP(S) downloads with progress, bounded waits and clear
// messages; first direct, then through the system proxy. Blocks the calling
// thread (its own network manager and local event loop), so it also serves
// worker threads.

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

// downloaded, total (Content-Length, 0 when unknown).
using THttpProgress = std::function<void(qint64 downloaded, qint64 total)>;

enum class THttpAccess { Direct, SystemProxy };

// connectMs: the name lookup, and then the connection with the sending of
// the request (a GET's header leaves with the connection); sendMs: kept for
// the callers' settings, a GET has no body whose sending it would bound;
// receiveMs: the longest silence while waiting for the answer and its data.
struct THttpTimeouts {
    int connectMs = 30000;
    int sendMs = 60000;
    int receiveMs = 600000;
};

// The attempt labels used in messages.
inline const QString kHttpLabelDirect = QStringLiteral("direct");
inline const QString kHttpLabelProxy = QStringLiteral("system proxy/preconfig");

// An answer larger than the caller's limit: the transfer is stopped and the
// proxy attempt is not made (it would fetch the same answer).
class EHttpBodyTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises std::runtime_error (UTF-8 message, the text to show) on failure,
// also for an HTTP status outside 2xx. `body` starts empty. maxBytes above 0
// refuses a longer body with EHttpBodyTooLarge, before it is all held.
void HttpDownload(QByteArray &body, const QString &url, const THttpProgress &progress,
                  THttpAccess access, const QString &attemptLabel,
                  const THttpTimeouts &timeouts = THttpTimeouts(), qint64 maxBytes = 0);
void HttpDownloadWithFallback(QByteArray &body, const QString &url,
                              const THttpProgress &progress,
                              const THttpTimeouts &timeouts = THttpTimeouts(), qint64 maxBytes = 0);

// ---- the transfer itself, shared with the Open-Meteo client -----------------
struct THttpTransfer {
    enum class Failure { None, Request, Read, TooLarge };
    Failure failure = Failure::None;
    int errorCode = 0;       // QNetworkReply::NetworkError
    QString errorText;       // the network layer's description
    bool timedOut = false;
    bool stopped = false;    // the sink refused a block
    int status = 0;          // HTTP status, 0 when no answer came
    QString reason;          // HTTP reason phrase
    QByteArray body;         // the answer's bytes, whatever its status
    bool StatusOk() const { return status >= 200 && status <= 299; }
};
// Takes the blocks of a 2xx answer instead of the body (large files go to
// disk); false stops the transfer.
using THttpSink = std::function<bool(const QByteArray &block)>;
// One GET. Progress is reported only for answers with a 2xx status. The
// address must already be checked.
THttpTransfer HttpGet(const QString &url, THttpAccess access, const THttpTimeouts &timeouts,
                      const THttpProgress &progress = THttpProgress(),
                      const THttpSink &sink = THttpSink(), qint64 maxBytes = 0);

// "HTTP download: " + detail + ". Network error <code> (<text>). URL: " + url,
// with a hint line for time-outs, unknown hosts and refused connections.
QString DescribeInternetError(const QString &detail, const THttpTransfer &transfer,
                              const QString &url);
