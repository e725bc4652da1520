#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for the download tests, hostile
// when asked: redirects, endless or dripping bodies. It lives on the test's
// thread: the client's local event loop serves it while waiting.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <exception>
#include <functional>

class LocalHttpServer {
public:
    struct Reply {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        bool contentLength = true; // else the end of the body is the close
        bool silent = false;       // accept and read, never answer
        int declaredLength = -1;   // a Content-Length other than the body's
        QByteArray headers{};      // extra header lines, each ending in \r\n
        int dripMs = 0;            // the body one byte at a time, this far apart
        qint64 generated = 0;      // a body of this many bytes made as it goes; -1 endless
        bool endlessHeaders = false; // after the status line, header lines without end
    };

    LocalHttpServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this]() {
            while (QTcpSocket *s = server_.nextPendingConnection())
                serve(s);
        });
    }

    quint16 port() const { return server_.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    QString url(const QString &path) const { return base() + path; }

    // Replies in order; the last one repeats.
    void setReplies(QList<Reply> replies) { replies_ = std::move(replies); }
    void setReply(Reply reply) { replies_ = {std::move(reply)}; }
    // The answer for one path, before the ordered replies.
    void setRoute(const QString &path, Reply reply) { routes_[path] = std::move(reply); }
    // A redirect answer to `location`.
    static Reply Redirect(const QString &location, int status = 302)
    {
        Reply r;
        r.status = status;
        r.reason = "Found";
        r.headers = "Location: " + location.toUtf8() + "\r\n";
        r.body = "moved";
        return r;
    }

    // Request targets ("/v1/forecast?...") and raw headers, in order.
    QStringList targets;
    QList<QByteArray> headers;

private:
    void serve(QTcpSocket *s)
    {
        auto *buffer = new QByteArray;
        QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer]() {
            delete buffer;
            s->deleteLater();
        });
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer]() {
            buffer->append(s->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            buffer->clear();
            const QList<QByteArray> parts = head.split('\n').value(0).trimmed().split(' ');
            targets.append(QString::fromLatin1(parts.value(1)));
            headers.append(head);
            const QString path = targets.constLast().section(QLatin1Char('?'), 0, 0);
            const Reply r = routes_.contains(path) ? routes_.value(path)
                            : replies_.isEmpty()   ? Reply{}
                                                   : replies_.at(qMin(int(targets.size()) - 1,
                                                                    int(replies_.size()) - 1));
            if (r.silent)
                return;
            const qint64 length = r.declaredLength >= 0 ? r.declaredLength
                                  : r.generated > 0    ? r.generated
                                                       : r.body.size();
            QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
            if (r.endlessHeaders) {
                s->write(out);
                EndlessHeaders(s);
                return;
            }
            out += "Connection: close\r\nContent-Type: application/json\r\n" + r.headers;
            if (r.contentLength && r.generated >= 0)
                out += "Content-Length: " + QByteArray::number(length) + "\r\n";
            out += "\r\n";
            s->write(out);
            if (r.dripMs > 0)
                Drip(s, r.body, r.dripMs);
            else if (r.generated != 0)
                Generate(s, r.generated);
            else {
                s->write(r.body);
                s->disconnectFromHost();
            }
        });
    }

    static void Drip(QTcpSocket *s, const QByteArray &body, int ms)
    {
        auto *timer = new QTimer(s);
        QObject::connect(timer, &QTimer::timeout, s, [s, timer, body, at = qsizetype(0)]() mutable {
            if (at >= body.size()) {
                timer->stop();
                s->disconnectFromHost();
                return;
            }
            s->write(body.mid(at++, 1));
        });
        timer->start(ms);
    }

    static void EndlessHeaders(QTcpSocket *s)
    {
        auto more = [s]() {
            static const QByteArray line = "X-Filler: " + QByteArray(1000, 'h') + "\r\n";
            while (s->bytesToWrite() < 64 * 1024)
                s->write(line);
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
        more();
    }

    // Writes as the socket drains, so the server holds little itself.
    static void Generate(QTcpSocket *s, qint64 bytes)
    {
        auto *left = new qint64(bytes);
        QObject::connect(s, &QObject::destroyed, [left]() { delete left; });
        auto more = [s, left]() {
            static const QByteArray block(64 * 1024, 'g');
            while (s->bytesToWrite() < 4 * block.size() && *left != 0) {
                const qint64 n = *left < 0 ? block.size() : qMin<qint64>(*left, block.size());
                s->write(block.constData(), n);
                if (*left > 0)
                    *left -= n;
            }
            if (*left == 0 && s->bytesToWrite() == 0)
                s->disconnectFromHost();
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
        more();
    }

    QTcpServer server_;
    QList<Reply> replies_;
    QHash<QString, Reply> routes_;
};

namespace httptest {

// Loopback only: no proxy from the environment may take part.
inline void NoProxyFromEnvironment()
{
    for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                          "no_proxy", "NO_PROXY"})
        qunsetenv(v);
}

// `data` as the gzip command packs it.
inline QByteArray Gzip(const QByteArray &data)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")});
    if (!gzip.waitForStarted(30000))
        return {};
    gzip.write(data);
    gzip.closeWriteChannel();
    gzip.waitForFinished(30000);
    return gzip.readAllStandardOutput();
}

// `data` framed as chunked transfer coding, in blocks of `block` bytes.
inline QByteArray Chunked(const QByteArray &data, int block = 1000)
{
    QByteArray out;
    for (qsizetype at = 0; at < data.size(); at += block) {
        const QByteArray part = data.mid(at, block);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// The two ways a gzip body reaches the client without a Content-Encoding it
// keeps: the compression named as a transfer coding, and a header of more
// fields than the network layer keeps (it drops them all).
struct UnnamedCompression {
    const char *what;
    LocalHttpServer::Reply reply;
};
inline QList<UnnamedCompression> UnnamedCompressionForms(const QByteArray &gzipped)
{
    LocalHttpServer::Reply coding{200, "OK", Chunked(gzipped)};
    coding.contentLength = false;
    coding.headers = "Transfer-Encoding: gzip, chunked\r\n";
    LocalHttpServer::Reply crowded{200, "OK", gzipped};
    for (int i = 0; i < 100; ++i)
        crowded.headers += "X-Field-" + QByteArray::number(i) + ": " + QByteArray::number(i) + "\r\n";
    crowded.headers += "Content-Encoding: gzip\r\n";
    return {{"transfer coding", coding}, {"more header fields than are kept", crowded}};
}

// Content-Length fields that give no one length, sent as raw header lines
// before `body` (`shorter` is a length below the body's): the network layer
// frames such a body by the first field, or by the connection's end. Each is
// refused on a 2xx answer with `failure` in its message.
struct MalformedLength {
    const char *what;
    LocalHttpServer::Reply reply;
    QString failure;
};
inline QList<MalformedLength> MalformedLengthForms(const QByteArray &body, qint64 shorter)
{
    const QByteArray whole = QByteArray::number(body.size()), part = QByteArray::number(shorter);
    const auto with = [&body](const QByteArray &lines) {
        LocalHttpServer::Reply r{200, "OK", body};
        r.contentLength = false;
        r.headers = lines;
        return r;
    };
    const auto malformed = [](const QByteArray &value) {
        return QStringLiteral("the server sent a malformed Content-Length: \"%1\"").arg(QString::fromLatin1(value));
    };
    const QString pastIt = QStringLiteral("the server sent more than the %1 bytes its Content-Length announced").arg(shorter);
    return {
        {"two lengths, the first shorter", with("Content-Length: " + part + "\r\nContent-Length: " + whole + "\r\n"),
         malformed(part + ", " + whole)},
        {"two lengths, the first the body's", with("Content-Length: " + whole + "\r\nContent-Length: " + part + "\r\n"),
         malformed(whole + ", " + part)},
        {"one field, two lengths", with("Content-Length: " + whole + ", " + part + "\r\n"), malformed(whole + ", " + part)},
        {"not a number", with("Content-Length: abc\r\n"), malformed("abc")},
        {"negative", with("Content-Length: -5\r\n"), malformed("-5")},
        {"signed", with("Content-Length: +" + part + "\r\n"), malformed("+" + part)},
        {"an identity transfer coding", with("Transfer-Encoding: identity\r\nContent-Length: " + whole + ", " + part + "\r\n"),
         malformed(whole + ", " + part)},
        // The network layer joins the empty field away and reads to the end.
        {"an empty field, then a shorter length", with("Content-Length: \r\nContent-Length: " + part + "\r\n"), pastIt},
        {"a shorter length repeated in one field", with("Content-Length: " + part + ", " + part + "\r\n"), pastIt},
    };
}

// 206 Partial Content, which no request of ours asks for: a piece of the
// resource framed by its length, by chunks, and one that holds every byte.
struct PartialAnswer {
    const char *what;
    LocalHttpServer::Reply reply;
};
inline QList<PartialAnswer> PartialAnswerForms(const QByteArray &body, qint64 shown)
{
    const QByteArray total = QByteArray::number(body.size());
    const auto part = [&](qint64 from, qint64 size, bool length) {
        LocalHttpServer::Reply r{206, "Partial Content", body.mid(from, size)};
        r.contentLength = length;
        r.headers = "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(from + r.body.size() - 1)
                    + "/" + total + "\r\n";
        return r;
    };
    LocalHttpServer::Reply chunked = part(0, shown, false);
    chunked.headers += "Transfer-Encoding: chunked\r\n";
    chunked.body = Chunked(chunked.body, 100);
    return {
        {"the first bytes", part(0, shown, true)},
        {"the last bytes", part(body.size() - shown, shown, true)},
        {"the first bytes, chunked", chunked},
        {"every byte", part(0, body.size(), true)},
    };
}
inline const QString kPartialStatus = QStringLiteral("HTTP status 206 Partial Content");

// Runs a transfer and gives its failure text, empty on success.
inline QString FailureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace httptest

// A port on 127.0.0.1 where nothing listens.
inline quint16 ClosedLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
