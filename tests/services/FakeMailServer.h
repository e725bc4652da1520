/*
 * Fake IMAP and POP3 servers on the loopback address for client connection tests, with
 * certificates made by running the openssl command. TestPki builds two CAs and two leaf
 * certificates in a temporary directory. A Server loads one leaf's certificate and key into a TLS
 * configuration, then creates its listener on a thread of its own through a blocking queued call.
 * Each accepted socket becomes a Session, parented to that listener, which splits the input into
 * commands, records each one under the Server's mutex and answers as its Script says. With
 * ImplicitTls the listener is a QSslServer; otherwise PlainServer hands over a QSslSocket that
 * turns to TLS only on STARTTLS or STLS.
 */
#pragma once
// Small IMAP and POP3 servers on 127.0.0.1 for the connection test, each on
// a thread of its own (the test's client blocks the main thread), and a test
// certificate authority made with the openssl command for the test run.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace fakemail {

// A CA, a server certificate for 127.0.0.1 and localhost, one for another
// host name, and a second CA that signed nothing here; one day of life.
class TestPki {
public:
    // If the temporary directory cannot be made, Ok() stays false. Both CAs are made before the
    // leaves, because MakeLeaf signs with ca.crt and ca.key.
    TestPki()
    {
        if (!dir_.isValid())
            return;
        ok_ = MakeCa(QStringLiteral("ca"), QStringLiteral("Kelvanta Test CA"))
              && MakeCa(QStringLiteral("foreign"), QStringLiteral("Kelvanta Foreign CA"))
              && MakeLeaf(QStringLiteral("server"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"))
              && MakeLeaf(QStringLiteral("other"), QStringLiteral("subjectAltName=DNS:other.example"));
    }
    bool Ok() const { return ok_; }
    QString Path(const QString &name) const { return dir_.filePath(name); }
    QString CaBundle() const { return Path(QStringLiteral("ca.crt")); }
    QString ForeignBundle() const { return Path(QStringLiteral("foreign.crt")); }
    // Returns the first certificate in the file, or a null certificate if the file has none.
    QSslCertificate Cert(const QString &leaf) const
    {
        return QSslCertificate::fromPath(Path(leaf + QStringLiteral(".crt"))).value(0);
    }
    // Reads the PEM EC key written by openssl. If the file cannot be opened, the data is empty and
    // the key is null.
    QSslKey Key(const QString &leaf) const
    {
        QFile f(Path(leaf + QStringLiteral(".key")));
        f.open(QIODevice::ReadOnly);
        return QSslKey(f.readAll(), QSsl::Ec);
    }

private:
    // Fails if openssl cannot start, runs past 30 s, crashes or exits with a nonzero code. All
    // paths are relative to the temporary directory.
    bool Run(const QStringList &args)
    {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool MakeCa(const QString &name, const QString &cn)
    {
        // A self-signed CA with an unencrypted P-256 key, valid for one day, marked as a CA by
        // critical extensions.
        return Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    name + ".key", "-out", name + ".crt", "-days", "1", "-subj", "/CN=" + cn, "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    }
    bool MakeLeaf(const QString &name, const QString &san)
    {
        // The leaf's extensions are written to a file and passed to the signing step with
        // -extfile.
        QFile ext(dir_.filePath(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write((san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n").toUtf8());
        ext.close();
        // First a key and a signing request, then the request is signed by "ca", with a serial
        // file created on first use.
        return Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name})
               && Run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                       "-out", name + ".crt", "-days", "1", "-extfile", name + ".ext"});
    }
    QTemporaryDir dir_;
    bool ok_ = false;
};

enum class Proto { Imap, Pop3 };

// Describes how one server behaves; each Session gets its own copy.
struct Script {
    Proto Protocol = Proto::Imap;
    bool ImplicitTls = false;
    QString Leaf = QStringLiteral("server"); // certificate the server shows
    QByteArray Greeting;                     // empty: the protocol's usual one
    bool Silent = false;                     // accepts and never answers
    bool AdvertiseStartTls = true;
    QByteArray AfterStartTlsOk; // sent in clear right after the STARTTLS/STLS answer
    QByteArray User = "operator";
    QByteArray Password = "s3cret";
    bool EchoOnFailure = false; // a refusal repeats the command it refuses
    QByteArray CapabilityLiteral; // a literal ending the CAPABILITY line
    // This command is answered with untagged (POP3: list) lines that never
    // end: one every FloodIntervalMs, or as fast as the client takes them.
    QByteArray FloodOn;
    int FloodIntervalMs = 0;
};

// One connection: reads lines (and IMAP literals) and answers by the script.
class Session : public QObject {
public:
    // The session takes the socket as its child and deletes itself on disconnect. A silent session
    // never greets. Under implicit TLS, the greeting waits for the handshake unless it has already
    // finished.
    Session(QSslSocket *socket, const Script &script, const QSslConfiguration &tls,
            std::function<void(const QByteArray &)> record)
        : socket_(socket), script_(script), tls_(tls), record_(std::move(record))
    {
        socket_->setParent(this);
        connect(socket_, &QSslSocket::readyRead, this, [this] { Read(); });
        connect(socket_, &QSslSocket::disconnected, this, &QObject::deleteLater);
        if (script_.Silent)
            return;
        if (script_.ImplicitTls && !socket_->isEncrypted())
            connect(socket_, &QSslSocket::encrypted, this, [this] { Greet(); });
        else
            Greet();
    }

private:
    bool imap() const { return script_.Protocol == Proto::Imap; }
    void Greet()
    {
        if (!script_.Greeting.isEmpty())
            Write(script_.Greeting);
        else
            Write(imap() ? "* OK Kelvanta test IMAP ready\r\n" : "+OK Kelvanta test POP3 ready\r\n");
    }
    void Write(const QByteArray &b) { socket_->write(b); }
    // Input is gathered in buffer_ until a full command is there. An IMAP line ending in {n} is
    // continued after n raw bytes and the next line. For example, "a1 LOGIN {5}" gets "+ go
    // ahead", then the five bytes and the rest of the line up to CRLF join the same command.
    void Read()
    {
        // A silent session drains its input so that nothing builds up unanswered.
        if (script_.Silent) {
            socket_->readAll();
            return;
        }
        buffer_ += socket_->readAll();
        for (;;) {
            if (literal_ > 0) {
                if (buffer_.size() < literal_)
                    return;
                command_ += buffer_.left(literal_);
                buffer_.remove(0, literal_);
                literal_ = 0;
            }
            const qsizetype eol = buffer_.indexOf("\r\n");
            if (eol < 0)
                return;
            const QByteArray part = buffer_.left(eol);
            buffer_.remove(0, eol + 2);
            command_ += part;
            static const QRegularExpression lit(QStringLiteral("\\{(\\d+)\\}$"));
            const auto m = lit.match(QString::fromLatin1(part));
            // Only IMAP honours literals; a POP3 line ending in {n} is an ordinary command.
            if (imap() && m.hasMatch()) {
                literal_ = m.captured(1).toInt();
                command_ += "\r\n";
                Write("+ go ahead\r\n");
                continue;
            }
            const QByteArray line = command_;
            command_.clear();
            // The whole command, literal bytes and their CRLFs included, is recorded before it is
            // answered.
            record_(line);
            imap() ? Imap(line) : Pop3(line);
        }
    }
    // Any scripted clear bytes go out after the OK, and the flush sends both before the socket
    // switches to server-side encryption.
    void StartTls()
    {
        if (!script_.AfterStartTlsOk.isEmpty())
            Write(script_.AfterStartTlsOk);
        socket_->flush();
        socket_->setSslConfiguration(tls_);
        socket_->startServerEncryption();
    }
    // Neither protocol's flood ever ends: IMAP gets untagged lines with no tagged completion, and
    // POP3 gets a header followed by lines with no terminating ".". With interval 0 the timer
    // fires on each event-loop pass and writes 1024 lines while less than 256 KiB are queued, so
    // the flood keeps pace with the client's reading.
    void Flood()
    {
        if (!imap())
            Write("+OK Capability list follows\r\n");
        const QByteArray line = imap() ? "* OK still working\r\n" : "X-FILLER\r\n";
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, line] {
            if (script_.FloodIntervalMs > 0)
                Write(line);
            else if (socket_->bytesToWrite() < 256 * 1024)
                Write(line.repeated(1024));
        });
        timer->start(script_.FloodIntervalMs);
    }
    void Imap(const QByteArray &line)
    {
        // Tag and command are the first two space-separated words, and the command is matched in
        // any case. A missing word becomes an empty array.
        const QByteArray tag = line.split(' ').value(0);
        const QByteArray cmd = line.split(' ').value(1).toUpper();
        if (!script_.FloodOn.isEmpty() && cmd == script_.FloodOn) {
            Flood();
        } else if (cmd == "CAPABILITY") {
            QByteArray caps = "* CAPABILITY IMAP4rev1 " + QByteArray(script_.AdvertiseStartTls ? "STARTTLS " : "")
                              + "AUTH=PLAIN";
            // The literal ends the CAPABILITY line. For a literal "hi" the server sends "...
            // AUTH=PLAIN X-NOTE {2}\r\nhi\r\n".
            if (!script_.CapabilityLiteral.isEmpty())
                caps += " X-NOTE {" + QByteArray::number(script_.CapabilityLiteral.size()) + "}\r\n"
                        + script_.CapabilityLiteral;
            Write(caps + "\r\n" + tag + " OK CAPABILITY completed\r\n");
        } else if (cmd == "STARTTLS") {
            Write(tag + " OK Begin TLS negotiation now\r\n");
            StartTls();
        } else if (cmd == "LOGIN") {
            // Login succeeds only if the recorded line matches byte for byte what Arg builds, so a
            // client that quotes or sends a literal differently is refused.
            const QByteArray expected = tag + " LOGIN " + Arg(script_.User) + ' ' + Arg(script_.Password);
            Write(line == expected ? tag + " OK LOGIN completed\r\n"
                                   : tag + " NO [AUTHENTICATIONFAILED] Invalid credentials"
                                         + (script_.EchoOnFailure ? " in " + line : QByteArray()) + "\r\n");
        } else if (cmd == "LOGOUT") {
            Write("* BYE logging out\r\n" + tag + " OK LOGOUT completed\r\n");
            socket_->disconnectFromHost();
        } else {
            Write(tag + " BAD unknown command\r\n");
        }
    }
    // How the client must send an argument: quoted when 7-bit, else a literal.
    static QByteArray Arg(const QByteArray &v)
    {
        // Only bytes above 0x7E force the literal form. For example, "s3cret" becomes
        // "\"s3cret\"", with backslashes and quotes escaped.
        for (const char c : v)
            if (static_cast<unsigned char>(c) > 0x7E)
                return '{' + QByteArray::number(v.size()) + "}\r\n" + v;
        QByteArray q = v;
        q.replace("\\", "\\\\").replace("\"", "\\\"");
        return '"' + q + '"';
    }
    void Pop3(const QByteArray &line)
    {
        // mid(5) skips the four-letter command and its space, leaving the argument exactly as
        // sent.
        const QByteArray cmd = line.split(' ').value(0).toUpper();
        if (!script_.FloodOn.isEmpty() && cmd == script_.FloodOn) {
            Flood();
        } else if (cmd == "CAPA") {
            Write("+OK Capability list follows\r\nUSER\r\n" + QByteArray(script_.AdvertiseStartTls ? "STLS\r\n" : "")
                  + ".\r\n");
        } else if (cmd == "STLS") {
            Write("+OK Begin TLS negotiation\r\n");
            StartTls();
        } else if (cmd == "USER") {
            Write(line.mid(5) == script_.User ? "+OK\r\n" : "-ERR unknown user\r\n");
        } else if (cmd == "PASS") {
            Write(line.mid(5) == script_.Password
                      ? QByteArray("+OK logged in\r\n")
                      : "-ERR [AUTH] Authentication failed." + (script_.EchoOnFailure ? " " + line : QByteArray())
                            + "\r\n");
        } else if (cmd == "QUIT") {
            Write("+OK bye\r\n");
            socket_->disconnectFromHost();
        } else {
            Write("-ERR unknown command\r\n");
        }
    }

    QSslSocket *socket_;
    Script script_;
    QSslConfiguration tls_;
    std::function<void(const QByteArray &)> record_;
    QByteArray buffer_, command_;
    // Literal bytes still awaited, or 0 while lines are being read.
    int literal_ = 0;
};

// Plain TCP first: the socket turns to TLS on STARTTLS/STLS.
class PlainServer : public QTcpServer {
public:
    std::function<void(QSslSocket *)> OnSocket;

protected:
    void incomingConnection(qintptr handle) override
    {
        // The descriptor is wrapped in a QSslSocket so that StartTls can upgrade the same
        // connection. OnSocket must be set before listen().
        auto *s = new QSslSocket;
        s->setSocketDescriptor(handle);
        OnSocket(s);
    }
};

// Runs one server on its own thread for the life of the object.
class Server {
public:
    // With VerifyNone the server asks the client for no certificate. The blocking call returns
    // only after Listen has run, so Port() is valid once construction ends.
    Server(const TestPki &pki, const Script &script) : script_(script)
    {
        tls_ = QSslConfiguration::defaultConfiguration();
        tls_.setLocalCertificate(pki.Cert(script.Leaf));
        tls_.setPrivateKey(pki.Key(script.Leaf));
        tls_.setPeerVerifyMode(QSslSocket::VerifyNone);
        anchor_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &anchor_, [this] { Listen(); }, Qt::BlockingQueuedConnection);
    }
    ~Server()
    {
        // The listener, and the sessions it parents, are destroyed on the server thread before
        // that thread is stopped.
        QMetaObject::invokeMethod(
            &anchor_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 Port() const { return port_; }
    // Sessions append from the server thread, so readers get a copy taken under the mutex.
    QList<QByteArray> Received() const
    {
        QMutexLocker lock(&mutex_);
        return received_;
    }
    int Connections() const
    {
        QMutexLocker lock(&mutex_);
        return connections_;
    }
    QThread *Thread() { return &thread_; }

private:
    struct Anchor : QObject {};
    void Listen()
    {
        // Counts the connection and wraps the socket in a Session whose record callback appends
        // under the mutex. The listener parents each session, so none outlives the Server.
        auto take = [this](QSslSocket *s) {
            {
                QMutexLocker lock(&mutex_);
                ++connections_;
            }
            auto *session = new Session(s, script_, tls_, [this](const QByteArray &line) {
                QMutexLocker lock(&mutex_);
                received_ << line;
            });
            session->setParent(server_.get());
        };
        if (script_.ImplicitTls) {
            // The QSslServer completes the handshake before it reports a connection, and it yields
            // QSslSockets, so the static_cast holds.
            auto *ssl = new QSslServer;
            ssl->setSslConfiguration(tls_);
            QObject::connect(ssl, &QSslServer::pendingConnectionAvailable, ssl, [ssl, take] {
                while (QTcpSocket *s = ssl->nextPendingConnection())
                    take(static_cast<QSslSocket *>(s));
            });
            // A handshake the client refuses simply ends that connection.
            server_.reset(ssl);
        } else {
            auto *plain = new PlainServer;
            plain->OnSocket = take;
            server_.reset(plain);
        }
        // Port 0 lets the system pick a free port; port_ is read by the caller only after the
        // blocking call has returned.
        server_->listen(QHostAddress::LocalHost, 0);
        port_ = server_->serverPort();
    }

    Script script_;
    QSslConfiguration tls_;
    QThread thread_;
    // The anchor lives on thread_, so lambdas queued on it run on the server thread.
    Anchor anchor_;
    std::unique_ptr<QTcpServer> server_;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    QList<QByteArray> received_;
    int connections_ = 0;
};

} // namespace fakemail
