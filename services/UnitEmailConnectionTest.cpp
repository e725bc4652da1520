/*
 * Tests an IMAP or POP3 login against a mail server and returns a text that explains the outcome.
 * RunConnectionTest picks the protocol and turns exceptions into a message. Each test refuses
 * credentials that hold line breaks and opens a TMailSession: CA bundle checks, a host lookup
 * bounded by the timeout, a TCP connection and, for SSL/TLS, an immediate handshake. Then it reads
 * the greeting. For STARTTLS it checks that the server advertises it and upgrades the connection.
 * It logs in, unless an IMAP PREAUTH greeting makes that unnecessary, builds the success text and
 * logs out. BeginStage gives each stage a fresh deadline and line and byte budgets; ReadLine and
 * SkipBytes enforce them and leave a note that StageFailure adds to its diagnostics.
 */
#include "UnitEmailConnectionTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

#include <memory>

namespace {

// Separates the lines of the texts built for the user; the commands on the wire carry their own
// "\r\n".
const QString CRLF = QStringLiteral("\r\n");

// Only TLS 1.2 and 1.3 are named, matching the TlsV1_2OrLater setting in Handshake; any other
// value gives an empty name, and TlsDescription then leaves out the version.
QString ProtocolName(QSsl::SslProtocol p)
{
    switch (p) {
    case QSsl::TlsV1_2:
        return QStringLiteral("TLSv1.2");
    case QSsl::TlsV1_3:
        return QStringLiteral("TLSv1.3");
    default:
        return QString();
    }
}

// A server's line as it may be shown: printable characters only, bounded.
QString ShownResponse(const QByteArray &line)
{
    // The line is trimmed, and every character that is neither printable nor a space becomes '?',
    // so a tab shows as '?'. More than 300 characters are cut to 300 followed by "...".
    QString text = QString::fromUtf8(line).trimmed();
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        out += (c.isPrint() || c == QLatin1Char(' ')) ? c : QChar(u'?');
    if (out.size() > 300)
        out = out.left(300) + QStringLiteral("...");
    return out;
}

// Any of these characters would end a command line early or start a new command inside it.
bool HasLineBreakOrNul(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(u'\0'));
}

// One mail session over a socket that may turn to TLS.
class TMailSession {
public:
    // in_ is kept by reference, so the caller's input must outlive the session.
    explicit TMailSession(const TEmailTestInput &in) : in_(in) { BeginStage(); }
    ~TMailSession() { socket_.abort(); }

    // Replaced by every line ReadLine reads, after masking, so it holds the most recent server
    // line.
    QString LastResponse; // as it may be shown: never holds the password
    // Set before a login command goes out, so a refused login also gets the clear-text warning.
    bool CredentialsSent = false;

    bool Open(QString &detail);
    // Starts one stage (a command and its whole response, or the greeting):
    // its waits share one deadline and its lines one budget.
    void BeginStage()
    {
        // Step starts a new deadline of TimeoutMs from now; with 10000 ms each stage gets its own
        // 10 seconds, however long earlier stages took.
        stage_ = Step();
        stageLines_ = 0;
        stageBytes_ = 0;
    }
    bool StartTls(const QString &stage, QString &detail);
    bool ReadLine(QByteArray &line);
    // Reads and drops `count` bytes (an IMAP literal), bounded like a line.
    bool SkipBytes(qint64 count);
    bool Send(const QByteArray &bytes);
    QString StageFailure(const QString &stage, const QString &response);
    QString TlsDescription() const;
    // Sends the logout in a fresh stage, waits at most one second for it to go out and
    // disconnects; the results are ignored because the test has already decided.
    void Quit(const QByteArray &command)
    {
        BeginStage();
        Send(command);
        socket_.waitForBytesWritten(1000);
        socket_.disconnectFromHost();
    }
    QDeadlineTimer Step() const { return QDeadlineTimer(in_.TimeoutMs); }
    // Counts received bytes against the stage's budget.
    bool Take(qint64 bytes);
    bool StageExpired();
    const TEmailTestInput &Input() const { return in_; }

private:
    // A server may echo what it was sent; the password is not shown.
    QString Masked(const QByteArray &line) const
    {
        QString text = QString::fromUtf8(line);
        // The quoted form is replaced first: for a password with a '"' or '\' the server may echo
        // the escaped form, which a plain replacement would not match. The masked text then goes
        // through ShownResponse, which cleans it and caps its length.
        if (!in_.Password.isEmpty()) {
            text.replace(ImapQuote(in_.Password), QStringLiteral("********"));
            text.replace(in_.Password, QStringLiteral("********"));
        }
        return ShownResponse(text.toUtf8());
    }
    bool Connect(QString &detail);
    bool Handshake();
    QString SocketDiagnostics() const;

    const TEmailTestInput &in_;
    QSslSocket socket_;
    QList<QSslCertificate> ca_;
    QDeadlineTimer stage_;
    int stageLines_ = 0;
    qint64 stageBytes_ = 0;
    QString note_;
};

bool TMailSession::StageExpired()
{
    // Sets note_ only when the deadline has passed, so the diagnostics say why the stage ended.
    if (!stage_.hasExpired())
        return false;
    note_ = QStringLiteral("The server did not complete its response within %1 ms.").arg(in_.TimeoutMs);
    return true;
}

bool TMailSession::Take(qint64 bytes)
{
    // The byte count adds up across all lines of one stage and is reset only by BeginStage.
    stageBytes_ += bytes;
    if (stageBytes_ > kMaxMailResponseBytes) {
        note_ = QStringLiteral("The server sent more than %1 bytes in one response.").arg(kMaxMailResponseBytes);
        return false;
    }
    return true;
}

bool TMailSession::Send(const QByteArray &bytes)
{
    // A short write fails at once; then each wait for pending bytes gets what remains of the
    // stage's deadline, never less than 1 ms.
    if (socket_.write(bytes) != bytes.size())
        return false;
    while (socket_.bytesToWrite() > 0)
        if (!socket_.waitForBytesWritten(int(std::max<qint64>(1, stage_.remainingTime()))))
            return false;
    return true;
}

bool TMailSession::ReadLine(QByteArray &line)
{
    line.clear();
    // Counted before reading: with a budget of N lines, call N + 1 within one stage fails.
    if (++stageLines_ > kMaxMailResponseLines) {
        note_ = QStringLiteral("The server sent more than %1 lines in one response.").arg(kMaxMailResponseLines);
        return false;
    }
    for (;;) {
        // A server that keeps talking is bounded like one that is silent.
        if (StageExpired())
            return false;
        if (socket_.canReadLine()) {
            // Reads up to one byte past the line limit, so a line with no '\n' within the limit is
            // reported as too long. The bytes still count against the stage's budget.
            line = socket_.readLine(kMaxMailResponseLine + 1);
            if (!Take(line.size()))
                return false;
            if (!line.endsWith('\n')) {
                note_ = QStringLiteral("The server sent a response line longer than %1 bytes.")
                            .arg(kMaxMailResponseLine);
                LastResponse = Masked(line);
                return false;
            }
            // Strips every trailing CR and LF: "+OK ready\r\n" becomes "+OK ready".
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            LastResponse = Masked(line);
            return true;
        }
        // No full line yet, but more than a line's worth is buffered: the line is too long, and
        // the code fails without waiting for the rest.
        if (socket_.bytesAvailable() > kMaxMailResponseLine) {
            note_ = QStringLiteral("The server sent a response line longer than %1 bytes.").arg(kMaxMailResponseLine);
            return false;
        }
        // A peer that closed without finishing its line ends the read with no note.
        if (socket_.state() != QAbstractSocket::ConnectedState)
            return false;
        if (!socket_.waitForReadyRead(int(std::max<qint64>(1, stage_.remainingTime())))) {
            StageExpired(); // says why the wait ended when the stage ran out
            return false;
        }
    }
}

bool TMailSession::SkipBytes(qint64 count)
{
    // A literal longer than one line's limit is refused before any of it is read; otherwise its
    // size counts against the stage's byte budget first.
    if (count > kMaxMailResponseLine) {
        note_ = QStringLiteral("The server sent a response longer than %1 bytes.").arg(kMaxMailResponseLine);
        return false;
    }
    if (!Take(count))
        return false;
    // Waits until the whole literal is buffered, bounded by the stage's deadline, and only then
    // drops it.
    while (socket_.bytesAvailable() < count)
        if (StageExpired() || !socket_.waitForReadyRead(int(std::max<qint64>(1, stage_.remainingTime()))))
            return false;
    socket_.skip(count);
    return true;
}

bool TMailSession::Connect(QString &detail)
{
    // One deadline covers both the host lookup and every connection attempt.
    const QDeadlineTimer deadline = Step();
    QList<QHostAddress> addresses;
    QHostAddress literal;
    // A literal IPv4 or IPv6 address needs no lookup.
    if (literal.setAddress(in_.Host)) {
        addresses << literal;
    } else {
        // The resolver runs apart so that a dead name server costs no more
        // than the step's bound.
        auto info = std::make_shared<QHostInfo>();
        const QString host = in_.Host;
        // The result goes through a shared pointer, so a lookup that outlives this call still
        // writes to memory it co-owns.
        QThread *lookup = QThread::create([info, host] { *info = QHostInfo::fromName(host); });
        lookup->start();
        // On timeout the thread is left to finish and delete itself. If it finished before the
        // signal was connected, that signal has already fired, so it is scheduled for deletion
        // directly.
        if (!lookup->wait(deadline)) {
            QObject::connect(lookup, &QThread::finished, lookup, &QObject::deleteLater);
            if (lookup->isFinished())
                lookup->deleteLater();
            note_ = QStringLiteral("The host name could not be resolved within %1 ms.").arg(in_.TimeoutMs);
            detail = StageFailure(QStringLiteral("DNS/TCP connection"), QString());
            return false;
        }
        // The thread has finished here, so it is deleted at once.
        delete lookup;
        addresses = info->addresses();
        if (addresses.isEmpty()) {
            note_ = QStringLiteral("Host name lookup failed: ") + info->errorString().trimmed();
            detail = StageFailure(QStringLiteral("DNS/TCP connection"), QString());
            return false;
        }
    }
    // IPv4 or IPv6, in the resolver's order, until one answers.
    for (const QHostAddress &address : addresses) {
        // Drops any earlier failed attempt before the next address is tried.
        socket_.abort();
        socket_.connectToHost(address, quint16(in_.Port));
        if (socket_.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime()))))
            return true;
        if (deadline.hasExpired())
            break;
    }
    detail = StageFailure(QStringLiteral("DNS/TCP connection"), QString());
    return false;
}

bool TMailSession::Handshake()
{
    // Only the CA list, the verify mode and the protocol floor are changed from the default
    // configuration.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setCaCertificates(ca_); // only the program's bundle, never the system's
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    socket_.setSslConfiguration(conf);
    // The chain and the host name are checked against the name typed.
    socket_.setPeerVerifyName(in_.Host);
    socket_.startClientEncryption();
    // The handshake gets the full TimeoutMs, not what remains of the current stage.
    return socket_.waitForEncrypted(in_.TimeoutMs) && socket_.isEncrypted();
}

bool TMailSession::Open(QString &detail)
{
    // Any value other than "None" needs the bundle, STARTTLS included, even though TLS starts only
    // later.
    const bool secure = in_.Security != QLatin1String("None");
    if (secure) {
        // An empty path means the bundle in the program's folder.
        const QString path = in_.CaBundlePath.isEmpty() ? DefaultCaBundlePath() : in_.CaBundlePath;
        const QString full = QFileInfo(path).absoluteFilePath();
        if (!QFileInfo(full).isFile()) {
            detail = QStringLiteral("Secure connection cannot be tested because the trusted certificate file is "
                                    "missing:")
                     + CRLF + full + CRLF + QStringLiteral("Repair or update the BRILO Kelvanta installation.");
            return false;
        }
        // Read as PEM; a file with no PEM certificate in it gives an empty list.
        ca_ = QSslCertificate::fromPath(full, QSsl::Pem);
        if (ca_.isEmpty()) {
            detail = QStringLiteral("Secure connection cannot be tested because the trusted certificate file holds "
                                    "no certificate:")
                     + CRLF + full + CRLF + QStringLiteral("Repair or update the BRILO Kelvanta installation.");
            return false;
        }
        // Checked after the bundle, so a missing or empty bundle is reported first.
        if (!QSslSocket::supportsSsl()) {
            note_ = QStringLiteral("TLS is not available: Qt found no OpenSSL 3 library.");
            detail = StageFailure(QStringLiteral("local socket initialization"), QString());
            return false;
        }
    }
    if (!Connect(detail))
        return false;
    // Implicit TLS starts right after the TCP connection, before any greeting; STARTTLS is left to
    // the protocol tests.
    if (in_.Security == QLatin1String("SSL/TLS") && !Handshake()) {
        detail = StageFailure(QStringLiteral("implicit TLS handshake"), QString()) + CRLF
                 + QStringLiteral("Verify OpenSSL 3 support, the port, certificate, and TLS support on the server.");
        return false;
    }
    return true;
}

bool TMailSession::StartTls(const QString &stage, QString &detail)
{
    // Anything already received in clear could pose as a later reply.
    if (socket_.bytesAvailable() > 0) {
        // The check runs after the server's positive reply to STARTTLS or STLS has been read, so
        // any extra bytes came before the handshake.
        note_ = QStringLiteral("The server sent %1 bytes in clear text before the TLS handshake.")
                    .arg(socket_.bytesAvailable());
        detail = StageFailure(stage, LastResponse);
        return false;
    }
    if (!Handshake()) {
        detail = StageFailure(stage, LastResponse);
        return false;
    }
    return true;
}

QString TMailSession::SocketDiagnostics() const
{
    QStringList parts;
    // UnknownSocketError stands for "no error recorded", so it is left out.
    if (socket_.error() != QAbstractSocket::UnknownSocketError)
        parts << QStringLiteral("Socket error %1: %2").arg(int(socket_.error())).arg(socket_.errorString().trimmed());
    for (const QSslError &e : socket_.sslHandshakeErrors())
        parts << QStringLiteral("TLS error %1: %2").arg(int(e.error())).arg(e.errorString().trimmed());
    if (!note_.isEmpty())
        parts << note_;
    if (parts.isEmpty())
        return QStringLiteral("No additional socket diagnostic was returned.");
    return parts.join(CRLF);
}

QString TMailSession::StageFailure(const QString &stage, const QString &response)
{
    // For example: "Connection test failed at stage: POP3 server greeting.", then the server's
    // line when there is one, then the socket and TLS errors and the note, each on its own line.
    QString text = QStringLiteral("Connection test failed at stage: ") + stage + QLatin1Char('.');
    if (!response.trimmed().isEmpty())
        text += CRLF + QStringLiteral("Server response: ") + response.trimmed();
    return text + CRLF + SocketDiagnostics();
}

QString TMailSession::TlsDescription() const
{
    // Reports the negotiated protocol and cipher only when the socket is encrypted.
    if (!socket_.isEncrypted())
        return QStringLiteral("unencrypted connection");
    QString text = QStringLiteral("TLS active");
    const QString version = ProtocolName(socket_.sessionProtocol());
    if (!version.isEmpty())
        text += QStringLiteral(" (") + version + QLatin1Char(')');
    const QString cipher = socket_.sessionCipher().name();
    if (!cipher.isEmpty())
        text += QStringLiteral(", cipher ") + cipher;
    return text;
}

const QString kAuthenticated = QStringLiteral("successful");
// PREAUTH: the server let the session in without checking anything.
const QString kPreauthenticated = QStringLiteral(
    "not performed: the server greeted with PREAUTH (already authenticated), so the username and password "
    "were not sent or checked");

QString SuccessDetail(const TMailSession &s, const QString &protocol, const QString &authentication)
{
    const TEmailTestInput &in = s.Input();
    // One line each for the outcome, the protocol, the host and port, the security and the
    // authentication result.
    return QStringLiteral("Connection successful.") + CRLF + QStringLiteral("Protocol: ") + protocol + CRLF
           + QStringLiteral("Server: ") + in.Host + QLatin1Char(':') + QString::number(in.Port) + CRLF
           + QStringLiteral("Security: ") + s.TlsDescription() + CRLF + QStringLiteral("Authentication: ")
           + authentication;
}

// Refuses what cannot go on the wire safely, before anything is sent.
bool CheckCredentials(const TEmailTestInput &in, QString &detail)
{
    if (HasLineBreakOrNul(in.UserName) || HasLineBreakOrNul(in.Password)) {
        detail = QStringLiteral("Connection test not started: the username or password contains a line break or a "
                                "NUL character, which a mail server command cannot carry.");
        return false;
    }
    return true;
}

QString WithClearTextWarning(const TMailSession &s, QString detail)
{
    // The warning appears only when credentials went out on an unencrypted session, both on
    // success and on a refused login.
    if (s.CredentialsSent && s.Input().Security == QLatin1String("None"))
        detail += CRLF + QStringLiteral("Warning: with security \"None\" the password travelled unencrypted over "
                                        "the network.");
    return detail;
}

// The server refused the login the test sent.
QString LoginRefused(TMailSession &s, const QString &stage)
{
    return WithClearTextWarning(s, s.StageFailure(stage, s.LastResponse) + CRLF
                                       + QStringLiteral("Verify the username, password, and whether password login is "
                                                        "enabled."));
}

// ---- IMAP -------------------------------------------------------------------------

bool IsQuotable(const QString &text)
{
    // Only printable ASCII from space to '~' may go in a quoted string; anything else, control
    // characters and non-ASCII letters included, goes as a literal.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

struct TImapReply {
    QByteArray Status; // "OK", "NO", "BAD"; empty when none came
    QList<QByteArray> Untagged;
};

// Reads until the tagged reply. A literal ending a line is read with it, so
// that text inside it never passes for a reply of its own.
bool ImapReadReply(TMailSession &s, const QByteArray &tag, TImapReply &reply)
{
    // A line ending in "{n}" announces n bytes that follow: "* 1 FETCH (BODY {12}" makes the next
    // 12 bytes be skipped. At most nine digits keeps the size within range.
    static const QRegularExpression literal(QStringLiteral("\\{(\\d{1,9})\\}$"));
    QByteArray line;
    bool continuation = false;
    while (s.ReadLine(line)) {
        // A line that follows a literal continues the same response, so it is never taken as a
        // tagged or untagged line.
        if (!continuation && line.startsWith(tag + ' ')) {
            // The first word after the tag, upper-cased: "A3 ok LOGIN completed" gives "OK".
            reply.Status = line.mid(tag.size() + 1).split(' ').value(0).toUpper();
            return true;
        }
        if (!continuation && line.startsWith("* "))
            reply.Untagged << line.mid(2);
        const auto m = literal.match(QString::fromLatin1(line));
        continuation = m.hasMatch();
        if (continuation && !s.SkipBytes(m.captured(1).toLongLong()))
            return false;
    }
    return false;
}

// Sends a command made of parts; a part before a literal waits for the
// server's "+" before the next goes out.
bool ImapCommand(TMailSession &s, const QByteArray &tag, const QList<QByteArray> &parts, TImapReply &reply)
{
    // The whole command, each continuation request and the final reply all share one stage.
    s.BeginStage();
    for (int i = 0; i < parts.size(); ++i) {
        // The tag goes only before the first part, and each part ends with CR LF.
        if (!s.Send((i == 0 ? tag + ' ' : QByteArray()) + parts.at(i) + "\r\n"))
            return false;
        if (i + 1 == parts.size())
            break;
        QByteArray line;
        for (;;) {
            if (!s.ReadLine(line))
                return false;
            // A '+' asks for the next part, and untagged lines in between are skipped. A tagged
            // reply before that means the server answered early, often with NO or BAD, and the
            // remaining parts are not sent.
            if (line.startsWith('+'))
                break;
            if (line.startsWith(tag + ' ')) {
                reply.Status = line.mid(tag.size() + 1).split(' ').value(0).toUpper();
                return true;
            }
        }
    }
    return ImapReadReply(s, tag, reply);
}

bool HasCapability(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &l : lines) {
        // A match needs an untagged line whose first word is CAPABILITY and a whole word equal to
        // name, compared after upper-casing, so name must be given in upper case.
        const QList<QByteArray> words = l.toUpper().split(' ');
        if (!words.isEmpty() && words.first() == "CAPABILITY" && words.contains(name))
            return true;
    }
    return false;
}

} // namespace

QString DefaultCaBundlePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ca-bundle.crt");
}

QString ImapQuote(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return out;
}

bool TestImapConnection(const TEmailTestInput &in, QString &detail)
{
    // Credentials are checked before any connection is made.
    if (!CheckCredentials(in, detail))
        return false;
    TMailSession s(in);
    if (!s.Open(detail))
        return false;
    const QString where = in.Host + QLatin1Char(':') + QString::number(in.Port);
    QByteArray greeting;
    s.BeginStage();
    const bool read = s.ReadLine(greeting);
    const QByteArray upper = greeting.toUpper();
    // The greeting must begin with "* OK" or "* PREAUTH" in any letter case; "* BYE" or a timeout
    // fails here.
    if (!read || !(upper.startsWith("* PREAUTH") || upper.startsWith("* OK"))) {
        detail = s.StageFailure(QStringLiteral("IMAP server greeting"), s.LastResponse);
        return false;
    }
    const bool preauth = upper.startsWith("* PREAUTH");

    // CAPABILITY comes first, so a server that does not advertise STARTTLS gets a clear message
    // and is not sent the command.
    if (in.Security == QLatin1String("STARTTLS")) {
        TImapReply caps;
        if (!ImapCommand(s, "A1", {"CAPABILITY"}, caps) || caps.Status != "OK") {
            detail = s.StageFailure(QStringLiteral("IMAP CAPABILITY before STARTTLS"), s.LastResponse);
            return false;
        }
        if (!HasCapability(caps.Untagged, "STARTTLS")) {
            detail = QStringLiteral("Connection test failed: the IMAP server does not advertise STARTTLS on ") + where
                     + QLatin1Char('.');
            return false;
        }
        TImapReply tls;
        if (!ImapCommand(s, "A2", {"STARTTLS"}, tls) || tls.Status != "OK") {
            detail = s.StageFailure(QStringLiteral("IMAP STARTTLS negotiation"), s.LastResponse);
            return false;
        }
        if (!s.StartTls(QStringLiteral("IMAP STARTTLS negotiation"), detail))
            return false;
    }

    // After a PREAUTH greeting the session is already logged in, so no credentials are sent.
    if (!preauth) {
        // 8-bit user names and passwords go as literals: quoted strings are
        // 7-bit only.
        QList<QByteArray> parts{"LOGIN "};
        const QStringList args{in.UserName, in.Password};
        for (int i = 0; i < args.size(); ++i) {
            if (i > 0)
                parts.last() += ' ';
            if (IsQuotable(args.at(i))) {
                parts.last() += '"' + ImapQuote(args.at(i)).toLatin1() + '"';
            } else {
                const QByteArray utf8 = args.at(i).toUtf8();
                parts.last() += '{' + QByteArray::number(utf8.size()) + '}';
                parts << utf8;
            }
        }
        s.CredentialsSent = true;
        TImapReply login;
        const bool answered = ImapCommand(s, "A3", parts, login);
        // A timeout or a lost connection during login is reported as a refused login too.
        if (!answered || login.Status != "OK") {
            detail = LoginRefused(s, QStringLiteral("IMAP authentication"));
            return false;
        }
    }
    detail = WithClearTextWarning(s, SuccessDetail(s, QStringLiteral("IMAP"), preauth ? kPreauthenticated : kAuthenticated));
    // The detail is built before logout, so the result does not depend on how the logout goes.
    s.Quit("A4 LOGOUT\r\n");
    return true;
}

bool TestPop3Connection(const TEmailTestInput &in, QString &detail)
{
    if (!CheckCredentials(in, detail))
        return false;
    TMailSession s(in);
    if (!s.Open(detail))
        return false;
    const QString where = in.Host + QLatin1Char(':') + QString::number(in.Port);
    // The command and every line of its answer (CAPA's list too) share one stage.
    auto command = [&s](const QByteArray &line, QByteArray &reply) {
        s.BeginStage();
        return s.Send(line + "\r\n") && s.ReadLine(reply) && reply.toUpper().startsWith("+OK");
    };
    QByteArray line;
    s.BeginStage();
    if (!s.ReadLine(line) || !line.toUpper().startsWith("+OK")) {
        detail = s.StageFailure(QStringLiteral("POP3 server greeting"), s.LastResponse);
        return false;
    }

    if (in.Security == QLatin1String("STARTTLS")) {
        if (!command("CAPA", line)) {
            detail = s.StageFailure(QStringLiteral("POP3 CAPA before STARTTLS"), s.LastResponse);
            return false;
        }
        bool stls = false;
        // The CAPA list runs until a line holding only "."; it stays in the CAPA command's stage,
        // so its lines share that stage's budgets.
        for (;;) {
            if (!s.ReadLine(line)) {
                detail = s.StageFailure(QStringLiteral("POP3 CAPA before STARTTLS"), s.LastResponse);
                return false;
            }
            if (line == ".")
                break;
            if (line.toUpper().split(' ').value(0) == "STLS")
                stls = true;
        }
        if (!stls) {
            detail = QStringLiteral("Connection test failed: the POP3 server does not advertise STLS/STARTTLS on ")
                     + where + QLatin1Char('.');
            return false;
        }
        if (!command("STLS", line)) {
            detail = s.StageFailure(QStringLiteral("POP3 STARTTLS negotiation"), s.LastResponse);
            return false;
        }
        if (!s.StartTls(QStringLiteral("POP3 STARTTLS negotiation"), detail))
            return false;
    }

    // The username goes as UTF-8, and CheckCredentials has already ruled out line breaks and NUL.
    if (!command("USER " + in.UserName.toUtf8(), line)) {
        detail = s.StageFailure(QStringLiteral("POP3 username authentication"), s.LastResponse);
        return false;
    }
    s.CredentialsSent = true;
    if (!command("PASS " + in.Password.toUtf8(), line)) {
        detail = LoginRefused(s, QStringLiteral("POP3 password authentication"));
        return false;
    }
    detail = WithClearTextWarning(s, SuccessDetail(s, QStringLiteral("POP3"), kAuthenticated));
    s.Quit("QUIT\r\n");
    return true;
}

bool RunConnectionTest(const TEmailTestInput &input, QString &detail)
{
    detail.clear();
    try {
        // Only an exact "POP3" picks POP3; any other value runs the IMAP test.
        if (input.Protocol == QLatin1String("POP3"))
            return TestPop3Connection(input, detail);
        return TestImapConnection(input, detail);
    } catch (const std::exception &e) {
        // Exceptions from either test, the socket code included, become a failure text instead of
        // leaving this function.
        detail = QStringLiteral("Connection test failed with an unexpected error:") + CRLF
                 + QString::fromLocal8Bit(e.what());
        return false;
    }
}
