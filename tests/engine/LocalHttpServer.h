#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for the download tests. It lives on
// the test's thread: the client's local event loop serves it while waiting.
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

class LocalHttpServer {
public:
    struct Reply {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        bool contentLength = true; // else the end of the body is the close
        bool silent = false;       // accept and read, never answer
        int declaredLength = -1;   // a Content-Length other than the body's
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
            const Reply r = replies_.isEmpty() ? Reply{}
                                               : replies_.at(qMin(int(targets.size()) - 1,
                                                                  int(replies_.size()) - 1));
            if (r.silent)
                return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
            out += "Connection: close\r\nContent-Type: application/json\r\n";
            if (r.contentLength)
                out += "Content-Length: "
                       + QByteArray::number(r.declaredLength >= 0 ? r.declaredLength : r.body.size()) + "\r\n";
            out += "\r\n" + r.body;
            s->write(out);
            s->disconnectFromHost();
        });
    }

    QTcpServer server_;
    QList<Reply> replies_;
};

// A port on 127.0.0.1 where nothing listens.
inline quint16 ClosedLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
