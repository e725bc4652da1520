// Peak memory of the two large transfers, against a fast local server on
// another thread: an update package streamed to disk (goal: under 64 MB
// above the process's own, whatever the size) and a device history file
// held in memory (the reference is its own size: the peak should be about
// one copy of the file).
// Usage: bench_http_download [package MiB] [history MiB]   (default: 2048 64)
#include "BenchMemory.h"
#include "UnitHttpDownload.h"
#include "UnitUpdateCheck.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

using benchmemory::ResetPeak;
using benchmemory::StatusKb;

QByteArray Block()
{
    QByteArray b(64 * 1024, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char('a' + i % 23);
    return b;
}

// Serves every request with `bytes` bytes of Block() repeated, as fast as
// the client reads, holding at most a few blocks itself.
class TStreamServer {
public:
    explicit TStreamServer(qint64 bytes)
    {
        thread_.reset(QThread::create([this, bytes] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            port_.storeRelease(server.serverPort());
            QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, bytes] {
                while (QTcpSocket *s = server.nextPendingConnection()) {
                    auto left = std::make_shared<qint64>(bytes);
                    auto started = std::make_shared<bool>(false);
                    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                    auto more = [s, left]() {
                        static const QByteArray block = Block();
                        while (s->bytesToWrite() < 4 * block.size() && *left > 0) {
                            const qint64 n = std::min<qint64>(*left, block.size());
                            s->write(block.constData(), n);
                            *left -= n;
                        }
                        if (*left == 0 && s->bytesToWrite() == 0)
                            s->disconnectFromHost();
                    };
                    QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
                    QObject::connect(s, &QTcpSocket::readyRead, s, [s, bytes, started, more] {
                        s->readAll();
                        if (*started)
                            return;
                        *started = true;
                        s->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: "
                                 + QByteArray::number(bytes) + "\r\n\r\n");
                        more();
                    });
                }
            });
            QEventLoop loop; // ended by quit()
            loop.exec();
        }));
        thread_->start();
        while (port_.loadAcquire() == 0)
            QThread::msleep(5);
    }
    ~TStreamServer()
    {
        thread_->quit();
        thread_->wait();
    }
    QString Url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_.loadAcquire()).arg(path);
    }

private:
    std::unique_ptr<QThread> thread_;
    QAtomicInt port_{0};
};

QString StreamSha256(qint64 bytes)
{
    const QByteArray block = Block();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 left = bytes; left > 0; left -= block.size())
        hash.addData(QByteArrayView(block.constData(), std::min<qint64>(left, block.size())));
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 packageMiB = argc > 1 ? QByteArray(argv[1]).toLongLong() : 2048;
    const qint64 historyMiB = argc > 2 ? QByteArray(argv[2]).toLongLong() : 64;
    for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(v);

    // The package: streamed to a file, verified, renamed.
    {
        const qint64 bytes = packageMiB * 1024 * 1024;
        TStreamServer server(bytes);
        TUpdateMetadata meta;
        meta.Version = QStringLiteral("9");
        meta.Url = server.Url(QStringLiteral("/pkg.zip"));
        meta.Bytes = bytes;
        meta.Sha256 = StreamSha256(bytes);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("pkg.zip"));
        const long before = StatusKb("VmRSS:");
        ResetPeak();
        QElapsedTimer clock;
        clock.start();
        DownloadVerifiedPackage(meta, target, {}, {}, bytes);
        const qint64 ms = clock.elapsed();
        const long peak = StatusKb("VmHWM:");
        std::printf("package %lld MiB: %.1f s (%.0f MiB/s), peak RSS %.1f MB above the %.1f MB before (goal < 64 MB)\n",
                    packageMiB, ms / 1000.0, packageMiB * 1000.0 / std::max<qint64>(1, ms), (peak - before) / 1024.0,
                    before / 1024.0);
        QFile::remove(target);
    }

    // The history file: held in memory, as the history window holds it.
    {
        const qint64 bytes = historyMiB * 1024 * 1024;
        TStreamServer server(bytes);
        const long before = StatusKb("VmRSS:");
        ResetPeak();
        QElapsedTimer clock;
        clock.start();
        QByteArray body;
        HttpDownloadWithFallback(body, server.Url(QStringLiteral("/hist.csv")), {}, THttpTimeouts(), bytes,
                                 THttpBody::Text);
        const qint64 ms = clock.elapsed();
        const long peak = StatusKb("VmHWM:");
        std::printf("history %lld MiB: %.1f s, body %lld bytes, peak RSS %.1f MB above the %.1f MB before "
                    "(ratio to the body: %.2f)\n",
                    historyMiB, ms / 1000.0, qint64(body.size()), (peak - before) / 1024.0, before / 1024.0,
                    (peak - before) * 1024.0 / std::max<qint64>(1, bytes));
    }
    return 0;
}
