/*
 * Keeps one running instance per identifier. CheckSingleInstance takes a start-up lock file in the
 * runtime folder, then probes the local server named after the identifier. If nobody serves it,
 * this process starts serving it and gets 0; otherwise it sends its own arguments and waits for a
 * one-byte answer, giving 1 or 2. The server parses each hand-off arriving on a connection and
 * emits OtherInstance. BuildHandOffMessage and ParseHandOffMessage share one framing: two
 * big-endian quint32 values (count, byte length), then each UTF-8 parameter ending in CR.
 */
#include "UnitInstanceGuard.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <stdexcept>

namespace {

// When non-empty it replaces the runtime folder for both the lock and the socket.
QString g_folderOverride;
// Set only by CheckSingleInstance when this process becomes the instance; StopUniqueInstanceServer
// deletes it.
TUniqueInstanceServer *g_server = nullptr;
constexpr int kLockWaitMs = 5000;
constexpr int kAnswerWaitMs = 3000;

QString ServerPath(const QString &identifier)
{
    return QDir(InstanceRuntimeFolder()).filePath(QStringLiteral("tuniqueinstance_") + identifier);
}

} // namespace

QString InstanceRuntimeFolder()
{
    if (!g_folderOverride.isEmpty())
        return g_folderOverride;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

void SetInstanceRuntimeFolderOverride(const QString &folder) { g_folderOverride = folder; }

QByteArray BuildHandOffMessage(const QStringList &parameters)
{
    QByteArray text;
    for (const QString &p : parameters) {
        text += p.toUtf8();
        text += '\r';
    }
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    // The header is 8 bytes. Example: {"a","bc"} gives text "a\rbc\r", so the header holds 2 and 5
    // and the whole message is 13 bytes.
    ds << quint32(parameters.size()) << quint32(text.size());
    out += text;
    return out;
}

bool ParseHandOffMessage(const QByteArray &data, int &count, QStringList &parameters)
{
    if (data.size() < 8)
        return false;
    QDataStream ds(data);
    quint32 n = 0, len = 0;
    ds >> n >> len;
    // The length must match the rest exactly, so a message still arriving fails here and the
    // caller waits for more. The count comes from the header, not from the split.
    if (len != quint32(data.size() - 8) || n > 100000)
        return false;
    count = int(n);
    parameters.clear();
    const QByteArray text = data.mid(8);
    for (const QByteArray &part : text.split('\r'))
        parameters << QString::fromUtf8(part);
    if (!parameters.isEmpty())
        parameters.removeLast(); // every parameter ends with CR, so the last piece is empty
    return true;
}

TUniqueInstanceServer::TUniqueInstanceServer(QObject *parent) : QObject(parent) {}

TUniqueInstanceServer *TUniqueInstanceServer::Instance() { return g_server; }

bool TUniqueInstanceServer::IsListening() const { return server_ && server_->isListening(); }

bool TUniqueInstanceServer::Listen(const QString &fullName, QString &error)
{
    server_ = new QLocalServer(this);
    // Only this user may hand a start over to us.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(fullName); // a socket left by a crashed run
    if (!server_->listen(fullName)) {
        error = server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &TUniqueInstanceServer::OnNewConnection);
    return true;
}

void TUniqueInstanceServer::OnNewConnection()
{
    while (QLocalSocket *sock = server_->nextPendingConnection()) {
        connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
        connect(sock, &QLocalSocket::readyRead, this, [this, sock]() {
            // Peek leaves the bytes buffered until a whole message parses; only then does readAll
            // consume them.
            const QByteArray data = sock->peek(sock->bytesAvailable());
            int count = 0;
            QStringList params;
            if (!ParseHandOffMessage(data, count, params)) {
                // Anything over 1 MiB that still does not parse is dropped.
                if (data.size() > 1 << 20)
                    sock->abort(); // not one of ours
                return; // wait for the rest
            }
            sock->readAll();
            // This single 0x01 byte is the acknowledgement that CheckSingleInstance reads; any
            // non-zero byte yields 1.
            sock->write("\x01", 1);
            sock->flush();
            Q_EMIT OtherInstance(count, params);
        });
    }
}

int CheckSingleInstance(const QString &identifier)
{
    QDir().mkpath(InstanceRuntimeFolder());
    // The lock covers the probe and the listen. The destructor releases it on every return, so two
    // simultaneous starts cannot both become the instance.
    QLockFile lock(QDir(InstanceRuntimeFolder()).filePath(identifier + QStringLiteral(".Startup.lock")));
    // A lock older than 30 s counts as stale, so one left by a crashed start is taken over.
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(kLockWaitMs)) {
        // Another start holding the lock past 5 s gives 2; any other lock error throws.
        if (lock.error() == QLockFile::LockFailedError)
            return 2;
        throw std::runtime_error(
            QStringLiteral("the start-up lock in %1 cannot be created.").arg(InstanceRuntimeFolder()).toStdString());
    }
    const QString path = ServerPath(identifier);
    QLocalSocket probe;
    probe.connectToServer(path);
    if (!probe.waitForConnected(kAnswerWaitMs)) {
        // Only a missing or refusing socket means nobody serves the id; a
        // running instance too busy to take the connection is not replaced.
        const auto err = probe.error();
        if (err != QLocalSocket::ServerNotFoundError && err != QLocalSocket::ConnectionRefusedError)
            return 2;
        // Nobody serves the id: this process becomes the instance.
        if (!g_server) {
            // Parented to the application object, so it lives as long as the process.
            g_server = new TUniqueInstanceServer(QCoreApplication::instance());
            QString error;
            if (!g_server->Listen(path, error)) {
                delete g_server;
                g_server = nullptr;
                throw std::runtime_error(error.toStdString());
            }
        }
        return 0;
    }
    // Released before the hand-off, so further starts are not blocked while this one waits for the
    // answer.
    lock.unlock();
    QStringList params = QCoreApplication::arguments();
    if (!params.isEmpty())
        params.removeFirst();
    probe.write(BuildHandOffMessage(params));
    if (!probe.waitForBytesWritten(kAnswerWaitMs))
        return 2;
    QElapsedTimer t;
    t.start();
    // Waits in a loop on one 3 s budget; the time left shrinks with each wait.
    while (probe.bytesAvailable() < 1) {
        const int left = kAnswerWaitMs - int(t.elapsed());
        if (left <= 0 || !probe.waitForReadyRead(left))
            return 2;
    }
    char reply = 0;
    probe.read(&reply, 1);
    return reply != 0 ? 1 : 2;
}

void StopUniqueInstanceServer()
{
    delete g_server;
    g_server = nullptr;
}
