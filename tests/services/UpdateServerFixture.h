#pragma once
// A scripted update server on 127.0.0.1, plain or TLS with a test CA made by
// the openssl command, and small builders of update packages. The server
// lives on the test's thread: the client's local event loop serves it.
#include "TestSupport.h"
#include "UnitUpdateCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>

namespace updatetest {

struct Route {
    int status = 200;
    QByteArray body;
    bool silent = false;       // accept, read, never answer
    qint64 declaredLength = -1; // a Content-Length other than the body's; the body ends at the close
    QByteArray headers{};       // extra header lines, each ending in \r\n
    int dripMs = 0;             // the body one byte at a time, this far apart
    int spreadMs = 0;           // the body sent evenly over this long, as by a slow line
};

// A redirect to `location`.
inline Route RedirectTo(const QString &location, int status = 302)
{
    Route r;
    r.status = status;
    r.body = "moved";
    r.headers = "Location: " + location.toUtf8() + "\r\n";
    return r;
}

// Test CA and a server certificate for 127.0.0.1 and localhost, made once
// per test program.
struct TestPki {
    QSslCertificate Ca;
    QSslCertificate ServerCert;
    QSslKey ServerKey;
    QSslCertificate OtherServerCert; // signed by a CA nobody trusts
    QSslKey OtherServerKey;
    bool Ok = false;

    static const TestPki &Get()
    {
        static TestPki pki = Make();
        return pki;
    }

private:
    static bool Run(const QString &dir, const QStringList &args)
    {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool MakeCa(const QString &d, const QString &name)
    {
        return Run(d, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                       name + ".pem", "-days", "2", "-subj", "/CN=" + name});
    }
    static bool MakeServer(const QString &d, const QString &ca, const QString &name)
    {
        QFile ext(QDir(d).filePath(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
        ext.close();
        return Run(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                       "-subj", "/CN=127.0.0.1"})
               && Run(d, {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                          "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"});
    }
    static TestPki Make()
    {
        TestPki pki;
        QTemporaryDir dir;
        const QString d = dir.path();
        if (!MakeCa(d, "testca") || !MakeServer(d, "testca", "server") || !MakeCa(d, "otherca")
            || !MakeServer(d, "otherca", "other"))
            return pki;
        pki.Ca = QSslCertificate(Read(dir.filePath("testca.pem")));
        pki.ServerCert = QSslCertificate(Read(dir.filePath("server.pem")));
        pki.ServerKey = QSslKey(Read(dir.filePath("server.key")), QSsl::Rsa);
        pki.OtherServerCert = QSslCertificate(Read(dir.filePath("other.pem")));
        pki.OtherServerKey = QSslKey(Read(dir.filePath("other.key")), QSsl::Rsa);
        pki.Ok = !pki.Ca.isNull() && !pki.ServerCert.isNull() && !pki.ServerKey.isNull();
        return pki;
    }
};

// Trusts the test CA in the process's default TLS configuration while it lives.
class TrustTestCa {
public:
    TrustTestCa() : saved_(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration c = saved_;
        c.addCaCertificate(TestPki::Get().Ca);
        QSslConfiguration::setDefaultConfiguration(c);
    }
    ~TrustTestCa() { QSslConfiguration::setDefaultConfiguration(saved_); }

private:
    QSslConfiguration saved_;
};

class UpdateServer {
public:
    enum class Mode { Plain, Tls, UntrustedTls };

    explicit UpdateServer(Mode mode = Mode::Plain) : mode_(mode)
    {
        if (mode == Mode::Plain) {
            server_ = new QTcpServer;
        } else {
            auto *ssl = new QSslServer;
            const TestPki &pki = TestPki::Get();
            QSslConfiguration c = QSslConfiguration::defaultConfiguration();
            c.setLocalCertificate(mode == Mode::Tls ? pki.ServerCert : pki.OtherServerCert);
            c.setPrivateKey(mode == Mode::Tls ? pki.ServerKey : pki.OtherServerKey);
            c.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(c);
            server_ = ssl;
        }
        server_->listen(QHostAddress::LocalHost, 0);
        QObject::connect(server_, &QTcpServer::pendingConnectionAvailable, server_, [this]() {
            while (QTcpSocket *s = server_->nextPendingConnection())
                Serve(s);
        });
    }
    ~UpdateServer() { delete server_; }

    QString Base() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(mode_ == Mode::Plain ? QStringLiteral("http") : QStringLiteral("https"))
            .arg(server_->serverPort());
    }
    QString Url(const QString &path) const { return Base() + path; }
    void Set(const QString &path, Route route) { routes_[path] = std::move(route); }
    // Serves "latest.json" offering `package` (as /pkg/<name>) at `version`.
    void Offer(const QString &version, const QByteArray &package, const QString &name = "update.zip",
               const QString &base = "/upd")
    {
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
        Set(base + "/latest.json",
            {200, QStringLiteral(R"({"version":"%1","packages":{"update":{"url":"%2","sha256":"%3","bytes":%4}}})")
                      .arg(version, Url("/pkg/" + name), sha)
                      .arg(package.size())
                      .toUtf8()});
        Set("/pkg/" + name, {200, package});
    }

    QStringList Targets;
    // Called with each request's target before it is answered.
    std::function<void(const QString &target)> OnRequest;

private:
    void Serve(QTcpSocket *s)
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
            const QList<QByteArray> parts = buffer->left(end).split('\n').value(0).trimmed().split(' ');
            buffer->clear();
            const QString target = QString::fromLatin1(parts.value(1));
            Targets.append(target);
            if (OnRequest)
                OnRequest(target);
            const Route r = routes_.value(target, Route{404, "not found"});
            if (r.silent)
                return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nConnection: close\r\n" + r.headers;
            out += "Content-Length: " + QByteArray::number(r.declaredLength >= 0 ? r.declaredLength : r.body.size())
                   + "\r\n\r\n";
            s->write(out);
            if (r.spreadMs > 0) {
                // What is due by now goes at each turn, however late the
                // turn: the transfer ends when it should on a busy machine.
                auto *timer = new QTimer(s);
                QObject::connect(timer, &QTimer::timeout, s,
                                 [s, timer, body = r.body, spreadMs = r.spreadMs, sent = qsizetype(0),
                                  clock = QElapsedTimer()]() mutable {
                                     if (!clock.isValid())
                                         clock.start();
                                     const qsizetype due = qsizetype(
                                         std::min<qint64>(body.size(), body.size() * clock.elapsed() / spreadMs));
                                     s->write(body.mid(sent, due - sent));
                                     sent = due;
                                     if (sent == body.size()) {
                                         timer->stop();
                                         s->disconnectFromHost();
                                     }
                                 });
                timer->start(20);
                return;
            }
            if (r.dripMs <= 0) {
                s->write(r.body);
                s->disconnectFromHost();
                return;
            }
            auto *timer = new QTimer(s);
            QObject::connect(timer, &QTimer::timeout, s, [s, timer, body = r.body, at = qsizetype(0)]() mutable {
                if (at >= body.size()) {
                    timer->stop();
                    s->disconnectFromHost();
                    return;
                }
                s->write(body.mid(at++, 1));
            });
            timer->start(r.dripMs);
        });
    }

    Mode mode_;
    QTcpServer *server_ = nullptr;
    QHash<QString, Route> routes_;
};

// ---- packages -------------------------------------------------------------
struct ZipEntry {
    QString Name;
    QByteArray Data;
    quint32 Mode = 0100644; // Unix mode: S_IFLNK for links, 0 for no Unix attributes
};

inline QByteArray MakeZip(const QList<ZipEntry> &entries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.zip");
    {
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdCreate))
            return {};
        for (const ZipEntry &e : entries) {
            QuaZipNewInfo info(e.Name);
            info.externalAttr = e.Mode << 16;
            QuaZipFile f(&zip);
            // Stored, not deflated: the packages of the install test are large.
            if (!f.open(QIODevice::WriteOnly, info, nullptr, 0, 0, 0))
                return {};
            f.write(e.Data);
            f.close();
        }
        zip.close();
    }
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One entry of an archive written byte by byte: `Packed` is what the
// archive holds, stored or deflated, `Size` and `Crc` what it unpacks to.
struct RawEntry {
    QByteArray Name;
    QByteArray Packed;
    quint64 Size = 0;
    quint32 Crc = 0;
    bool Deflated = false;
};

// A zip archive of `entries` made on Unix, written in one pass (QuaZip takes
// minutes for many entries). It has no zip64 records: fewer than 65,535
// entries, and every size and offset below 4 GiB.
inline QByteArray RawZip(const QList<RawEntry> &entries)
{
    auto put = [](QByteArray &b, quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    QByteArray out, central;
    for (const RawEntry &e : entries) {
        const quint64 offset = quint64(out.size());
        auto header = [&](QByteArray &b, bool isCentral) {
            put(b, isCentral ? 0x02014b50 : 0x04034b50, 4);
            if (isCentral)
                put(b, 0x0300 | 20, 2); // made on Unix
            put(b, 20, 2);
            put(b, 0, 2);                  // flags
            put(b, e.Deflated ? 8 : 0, 2); // method
            put(b, 0, 2);                  // time
            put(b, 0x5a21, 2);             // date
            put(b, e.Crc, 4);
            put(b, quint64(e.Packed.size()), 4);
            put(b, e.Size, 4);
            put(b, quint64(e.Name.size()), 2);
            put(b, 0, 2); // extra
            if (isCentral) {
                put(b, 0, 2); // comment
                put(b, 0, 2); // disk
                put(b, 0, 2); // internal attributes
                put(b, quint64(0100644) << 16, 4);
                put(b, offset, 4);
            }
            b += e.Name;
        };
        header(out, false);
        out += e.Packed;
        header(central, true);
    }
    const quint64 start = quint64(out.size());
    out += central;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, quint64(entries.size()), 2);
    put(out, quint64(entries.size()), 2);
    put(out, quint64(central.size()), 4);
    put(out, start, 4);
    put(out, 0, 2);
    return out;
}

// An empty file at the end of a chain of `depth` new folders, the first
// named `first`: many folders from one short entry of the archive's list.
inline RawEntry EmptyFileInNewFolders(const QByteArray &first, int depth)
{
    RawEntry e;
    e.Name = first;
    for (int i = 1; i < depth; ++i)
        e.Name += "/d";
    e.Name += "/f.txt";
    return e;
}

// CRC-32 of `n` zero bytes without reading them: over zero bytes the
// register changes linearly, by a 32 x 32 bit matrix squared for each
// doubling of the count.
inline quint32 ZerosCrc32(quint64 n)
{
    using Matrix = std::array<quint32, 32>;
    const auto times = [](const Matrix &m, quint32 v) {
        quint32 r = 0;
        for (size_t i = 0; v; ++i, v >>= 1)
            if (v & 1)
                r ^= m[i];
        return r;
    };
    const auto square = [&](const Matrix &m) {
        Matrix s{};
        for (size_t i = 0; i < 32; ++i)
            s[i] = times(m, m[i]);
        return s;
    };
    Matrix op{}; // one zero bit
    op[0] = 0xedb88320u;
    for (size_t i = 1; i < 32; ++i)
        op[i] = 1u << (i - 1);
    op = square(square(square(op))); // one zero byte
    quint32 crc = 0xffffffffu;
    for (; n; n >>= 1, op = square(op))
        if (n & 1)
            crc = times(op, crc);
    return crc ^ 0xffffffffu;
}

// A deflated entry of 1 + 258 * `copies` zero bytes: a literal zero, then
// `copies` copies of 258 bytes from one byte back, in one block of the fixed
// codes (13 bits a copy: about 160 times smaller than what it unpacks to).
inline RawEntry DeflatedZeros(const QByteArray &name, quint64 copies)
{
    RawEntry e;
    e.Name = name;
    e.Deflated = true;
    e.Size = 1 + 258 * copies;
    e.Crc = ZerosCrc32(e.Size);
    e.Packed.reserve(qsizetype(copies * 13 / 8 + 8));
    quint64 bits = 0;
    int count = 0;
    // Codes go in from their first bit; these are already turned around.
    auto put = [&](quint64 code, int length) {
        bits |= code << count;
        count += length;
        for (; count >= 8; count -= 8, bits >>= 8)
            e.Packed.append(char(bits & 0xff));
    };
    put(0b011, 3);      // the last block, fixed codes
    put(0b00001100, 8); // literal 0
    for (quint64 i = 0; i < copies; ++i)
        put(0b0000010100011, 13); // length 258, distance 1
    put(0, 7); // end of block
    if (count)
        put(0, 8 - count);
    return e;
}

inline QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

inline QString Failure(const std::function<void()> &run)
{
    try {
        run();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// No proxy from the environment may take part in loopback tests.
inline void ClearProxyEnvironment()
{
    for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                          "no_proxy", "NO_PROXY"})
        qunsetenv(v);
}

} // namespace updatetest
