#pragma once
// Whole-resource HTTP(S) downloads with progress, bounded waits and clear
// messages; first direct, then through the system proxy. Blocks the calling
// thread (its own network manager and local event loop), so it also serves
// worker threads.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <stdexcept>

// downloaded, total (Content-Length, 0 when unknown).
using THttpProgress = std::function<void(qint64 downloaded, qint64 total)>;

enum class THttpAccess { Direct, SystemProxy };

// Ends a running transfer from a window's Cancel button (or another thread).
class THttpCancel {
public:
    void Cancel() { flag_.store(true); }
    void Reset() { flag_.store(false); }
    bool Cancelled() const { return flag_.load(); }

private:
    std::atomic_bool flag_{false};
};

// connectMs: the name lookup, and then the connection with the sending of
// the request (a GET's header leaves with the connection); sendMs: kept for
// the callers' settings, a GET has no body whose sending it would bound;
// receiveMs: the longest silence while waiting for the answer and its data.
// Silences alone do not bound a transfer (a server can drip a byte a
// second), so the whole of it has a deadline too: until the final answer's
// header connectMs + receiveMs, then what is left of that (at most
// receiveMs) plus the time its body (its length, else the byte cap) takes at
// minBytesPerSecond; an error answer's body has only the time that
// kHttpErrorBodyMaxBytes take at minBytesPerSecond, whatever receiveMs;
// totalMs above 0 bounds everything, redirects included, whatever the size.
// A silence after the request was sent is final: HttpDownloadWithFallback
// does not try the proxy then.
struct THttpTimeouts {
    int connectMs = 30000;
    int sendMs = 60000;
    int receiveMs = 600000;
    qint64 totalMs = 0;
    qint64 minBytesPerSecond = 16 * 1024;
    // With a cancel the wait lets user input through, so the window that
    // owns the Cancel button stays usable; without one it does not.
    const THttpCancel *cancel = nullptr;
};

// What the caller takes a 2xx body for. The network layer passes a body on
// still compressed when the server names the compression as a transfer
// coding or sends more header fields than it keeps; where the caller expects
// text or a zip, a body that starts as a gzip or zlib stream is refused.
enum class THttpBody { Any, Text, Zip };

// Redirects followed, at most; each hop is checked again.
constexpr int kHttpMaxRedirects = 5;
// The cap of a body when the caller gives none.
constexpr qint64 kHttpDefaultMaxBytes = 64LL * 1024 * 1024;
// An error page is only read for its explanation.
constexpr qint64 kHttpErrorBodyMaxBytes = 64 * 1024;
// An answer's header lines together; a larger header is refused.
constexpr qint64 kHttpMaxHeaderBytes = 64 * 1024;
// How much the network layer may hold ahead of the reader.
constexpr qint64 kHttpReadBufferBytes = 512 * 1024;

// The attempt labels used in messages.
inline const QString kHttpLabelDirect = QStringLiteral("direct");
inline const QString kHttpLabelProxy = QStringLiteral("system proxy/preconfig");

// A failure that a second attempt through the proxy would not mend: the
// server was reached and answered too much, too slowly or with a refused
// redirect, or the user cancelled.
class EHttpFinal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// An answer larger than the caller's limit, stopped before it is all held.
class EHttpBodyTooLarge : public EHttpFinal {
public:
    using EHttpFinal::EHttpFinal;
};
class EHttpCancelled : public EHttpFinal {
public:
    using EHttpFinal::EHttpFinal;
};

// Raises std::runtime_error (UTF-8 message, the text to show) on failure,
// also for an HTTP status outside 2xx and for a 206, which the message names
// however the error page ended. `body` starts empty. A body longer than maxBytes
// (kHttpDefaultMaxBytes when 0) raises EHttpBodyTooLarge.
// Redirects may go to http or https addresses, never from https to http.
void HttpDownload(QByteArray &body, const QString &url, const THttpProgress &progress,
                  THttpAccess access, const QString &attemptLabel,
                  const THttpTimeouts &timeouts = THttpTimeouts(), qint64 maxBytes = 0,
                  THttpBody expect = THttpBody::Any);
void HttpDownloadWithFallback(QByteArray &body, const QString &url,
                              const THttpProgress &progress,
                              const THttpTimeouts &timeouts = THttpTimeouts(), qint64 maxBytes = 0,
                              THttpBody expect = THttpBody::Any);

// ---- the transfer itself, shared with the Open-Meteo client -----------------
// A 2xx status that brings the whole resource. We never ask for a range,
// so a 206 Partial Content is a piece of it, never the file.
inline bool HttpStatusIsWhole(int status)
{
    return status >= 200 && status <= 299 && status != 206;
}

struct THttpTransfer {
    // Redirect: a hop refused, or too many (errorText says which).
    enum class Failure { None, Request, Read, TooLarge, Redirect, Cancelled };
    Failure failure = Failure::None;
    int errorCode = 0;       // QNetworkReply::NetworkError
    QString errorText;       // the network layer's description
    bool timedOut = false;   // a silence or the overall deadline
    bool overallTimedOut = false;
    bool requestSent = false; // the server (or the proxy) took the request
    // The answer's form was refused (a compressed body, an oversized
    // header, a malformed length): another route would bring the same answer.
    bool refused = false;
    bool stopped = false;    // the sink refused a block
    QString finalUrl;        // the address that gave the answer
    int status = 0;          // HTTP status, 0 when no answer came
    QString reason;          // HTTP reason phrase
    QByteArray body;         // the answer's bytes, whatever its status
    bool StatusOk() const { return HttpStatusIsWhole(status); }
};
// Takes the blocks of a 2xx answer instead of the body (large files go to
// disk); false stops the transfer.
using THttpSink = std::function<bool(const QByteArray &block)>;
// The caller's rule for a redirect's target: an empty text accepts it,
// otherwise the text says why not.
using THttpAddressCheck = std::function<QString(const QString &url)>;
// One GET, following at most kHttpMaxRedirects redirects (each target
// checked by the scheme rules above and by `check`); the status, headers and
// body are the final answer's. Progress is reported only for answers with a
// 2xx status. A 2xx body longer than maxBytes (kHttpDefaultMaxBytes when 0)
// is TooLarge; other bodies are kept up to kHttpErrorBodyMaxBytes. The body
// is asked for as it is ("Accept-Encoding: identity"): an answer whose
// Content-Encoding or Transfer-Encoding (other than chunked) says otherwise
// fails (Read, refused), as does a 2xx body that starts compressed where
// `expect` rules it out, and a header larger than kHttpMaxHeaderBytes. A 2xx
// answer without chunked framing fails (Read, refused) when its Content-Length
// is not one number (a list of one number repeated counts as that number) or
// its body runs past that length. "2xx" here means `HttpStatusIsWhole`: a 206
// is read as an error page. An answer outside 2xx is no failure whatever
// ended its body (its deadline, its cap, a cut connection): the caller judges
// the status; errorText and the time-out flags say what ended it. The first
// address must already be checked.
THttpTransfer HttpGet(const QString &url, THttpAccess access, const THttpTimeouts &timeouts,
                      const THttpProgress &progress = THttpProgress(),
                      const THttpSink &sink = THttpSink(), qint64 maxBytes = 0,
                      const THttpAddressCheck &check = THttpAddressCheck(),
                      THttpBody expect = THttpBody::Any);

// "HTTP download: " + detail + ". Network error <code> (<text>). URL: " + url,
// with a hint line for time-outs, unknown hosts and refused connections.
QString DescribeInternetError(const QString &detail, const THttpTransfer &transfer,
                              const QString &url);
