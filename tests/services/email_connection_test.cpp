// The IMAP and POP3 connection test against small local servers: the
// securities, the certificate checks, the refusals before anything is sent,
// and servers that misbehave.
#include "FakeMailServer.h"
#include "UnitEmailConnectionTest.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using fakemail::Proto;
using fakemail::Script;
using fakemail::Server;

namespace {

// A fakemail::TestPki is shared by every test of the suite. SetUpTestSuite creates it before the
// first test and TearDownTestSuite deletes it after the last, so the certificates are made once
// rather than once per test.
class EmailConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki = new fakemail::TestPki; }
    static void TearDownTestSuite()
    {
        delete pki;
        pki = nullptr;
    }
    // If the certificates are missing, every test stops here, before any server starts, with the
    // real cause named. Otherwise each case would fail later with an unrelated TLS or bundle
    // error.
    void SetUp() override { ASSERT_TRUE(pki->Ok()) << "the openssl command could not make the test certificates"; }

    // Fills in the connection input for a running server: its reported port, the shared CA bundle
    // and a 3 s time-out. Tests that need other values overwrite single fields afterwards. The
    // success cases rely on a default Script accepting this user name and password.
    static TEmailTestInput Input(const Server &server, Proto proto, const QString &security)
    {
        TEmailTestInput in;
        in.Host = QStringLiteral("127.0.0.1");
        in.Port = server.Port();
        in.UserName = QStringLiteral("operator");
        in.Password = QStringLiteral("s3cret");
        in.Protocol = proto == Proto::Imap ? QStringLiteral("IMAP") : QStringLiteral("POP3");
        in.Security = security;
        in.CaBundlePath = pki->CaBundle();
        in.TimeoutMs = 3000;
        return in;
    }
    // Stays null outside the suite's lifetime; every test reaches it only through the fixture.
    static fakemail::TestPki *pki;
};
fakemail::TestPki *EmailConnectionTest::pki = nullptr;

// Each row gets its own Script and Server, which are destroyed at the end of the iteration, so no
// state carries from one case to the next.
TEST_F(EmailConnectionTest, SucceedsWithEverySecurity)
{
    struct Case {
        const char *name;
        Proto proto;
        bool implicit;
        const char *security;
        const char *tls;
        // Both fields default to empty, so most rows give only five values. A non-empty greeting
        // is what marks the PREAUTH row below.
        QByteArray greeting = {}, capabilityLiteral = {};
    } cases[] = {
        {"IMAP implicit TLS", Proto::Imap, true, "SSL/TLS", "TLS active (TLSv1."},
        {"IMAP STARTTLS", Proto::Imap, false, "STARTTLS", "TLS active (TLSv1."},
        {"IMAP none", Proto::Imap, false, "None", "unencrypted connection"},
        {"POP3 implicit TLS", Proto::Pop3, true, "SSL/TLS", "TLS active (TLSv1."},
        {"POP3 STLS", Proto::Pop3, false, "STARTTLS", "TLS active (TLSv1."},
        {"POP3 none", Proto::Pop3, false, "None", "unencrypted connection"},
        {"PREAUTH greeting skips LOGIN", Proto::Imap, false, "None", "unencrypted connection",
         "* PREAUTH already logged in\r\n"},
        // Text inside a literal never passes for the tagged reply.
        {"literal in CAPABILITY", Proto::Imap, false, "STARTTLS", "TLS active (TLSv1.", "",
         "A1 NO not a reply\r\n"},
    };
    for (const Case &c : cases) {
        // Attaches the row's name to every failure reported in this iteration.
        SCOPED_TRACE(c.name);
        Script script;
        script.Protocol = c.proto;
        script.ImplicitTls = c.implicit;
        script.Greeting = c.greeting;
        script.CapabilityLiteral = c.capabilityLiteral;
        Server server(*pki, script);
        QString detail;
        // The detail text is printed on failure, so a broken case shows what the client reported.
        EXPECT_TRUE(RunConnectionTest(Input(server, c.proto, c.security), detail)) << detail.toStdString();
        EXPECT_TRUE(detail.startsWith("Connection successful.\r\nProtocol: ")) << detail.toStdString();
        EXPECT_TRUE(detail.contains(QStringLiteral("Security: ") + c.tls)) << detail.toStdString();
        // The password must never appear in the detail, whatever the security or outcome.
        EXPECT_FALSE(detail.contains("s3cret"));
        // Only the PREAUTH row sets a greeting. The literal row passes "" explicitly, so it still
        // counts as a normal login.
        const bool preauth = !c.greeting.isEmpty();
        // No credentials were checked after PREAUTH: the detail says so.
        EXPECT_TRUE(detail.contains(preauth ? "\r\nAuthentication: not performed: the server greeted with PREAUTH "
                                              "(already authenticated), so the username and password were not "
                                              "sent or checked"
                                            : "\r\nAuthentication: successful"))
            << detail.toStdString();
        // Checks the converse as well: the success wording appears exactly when authentication
        // really ran.
        EXPECT_EQ(detail.contains("Authentication: successful"), !preauth) << detail.toStdString();
        // Only "None" sends the password in clear, and says so.
        EXPECT_EQ(detail.contains("Warning:"), QString::fromLatin1(c.security) == "None" && !preauth)
            << detail.toStdString();
        // Only TLS rows report a negotiated cipher; "None" has none to report.
        if (QString::fromLatin1(c.security) != "None") {
            EXPECT_TRUE(detail.contains(", cipher ")) << detail.toStdString();
        }
        // After PREAUTH, no line the server received may carry LOGIN. For other rows preauth is
        // false, so the check always passes.
        for (const QByteArray &line : server.Received())
            EXPECT_FALSE(preauth && line.contains("LOGIN")) << line.constData();
    }
}

// Each protocol must name its own authentication stage and quote the server's refusal verbatim,
// over implicit TLS so the failure is not a transport one.
TEST_F(EmailConnectionTest, WrongPasswordFailsAtAuthentication)
{
    struct Case {
        Proto proto;
        const char *stage;
        const char *response;
    } cases[] = {
        {Proto::Imap, "IMAP authentication", "Server response: A3 NO [AUTHENTICATIONFAILED] Invalid credentials"},
        {Proto::Pop3, "POP3 password authentication", "Server response: -ERR [AUTH] Authentication failed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage);
        Script script;
        script.Protocol = c.proto;
        script.ImplicitTls = true;
        Server server(*pki, script);
        TEmailTestInput in = Input(server, c.proto, "SSL/TLS");
        // This differs from the password the default Script accepts, so the server refuses it. The
        // wrong password must not be echoed into the detail either.
        in.Password = QStringLiteral("wrong-one");
        QString detail;
        EXPECT_FALSE(RunConnectionTest(in, detail));
        EXPECT_TRUE(detail.startsWith(QStringLiteral("Connection test failed at stage: ") + c.stage + "."))
            << detail.toStdString();
        EXPECT_TRUE(detail.contains(c.response)) << detail.toStdString();
        EXPECT_TRUE(detail.contains("Verify the username, password, and whether password login is enabled."));
        EXPECT_FALSE(detail.contains("wrong-one"));
    }
}

// EchoOnFailure makes the scripted failure reply repeat what the client sent, so the password
// would reach the detail unless it is masked.
TEST_F(EmailConnectionTest, AnEchoedPasswordIsNotShown)
{
    for (Proto proto : {Proto::Imap, Proto::Pop3}) {
        Script script;
        script.Protocol = proto;
        script.EchoOnFailure = true;
        Server server(*pki, script);
        TEmailTestInput in = Input(server, proto, "None");
        // The backslash and quote change under IMAP escaping (wr\\ong\"pw). Checking for "ong"
        // below catches both the raw and the escaped echo.
        in.Password = QStringLiteral("wr\\ong\"pw");
        QString detail;
        EXPECT_FALSE(RunConnectionTest(in, detail));
        EXPECT_TRUE(detail.contains("********")) << detail.toStdString();
        EXPECT_FALSE(detail.contains("ong")) << detail.toStdString();
    }
}

// Three ways the chain or name check must fail. A missing bundle has to be caught before any
// socket is opened; the other two fail during the handshake.
TEST_F(EmailConnectionTest, CertificatesAreCheckedForChainAndHostName)
{
    struct Case {
        const char *name;
        const char *leaf;
        bool foreignBundle;
        bool missingBundle;
        const char *expect;
    } cases[] = {
        {"missing bundle", "server", false, true,
         "Secure connection cannot be tested because the trusted certificate file is missing:"},
        {"unknown authority", "server", true, false, "Connection test failed at stage: implicit TLS handshake."},
        {"another host's certificate", "other", false, false,
         "Connection test failed at stage: implicit TLS handshake."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.ImplicitTls = true;
        script.Leaf = QString::fromLatin1(c.leaf);
        Server server(*pki, script);
        TEmailTestInput in = Input(server, Proto::Imap, "SSL/TLS");
        // A bundle that does not hold the test CA, so a correctly issued server certificate still
        // fails the chain check.
        if (c.foreignBundle)
            in.CaBundlePath = pki->ForeignBundle();
        if (c.missingBundle)
            in.CaBundlePath = pki->Path("absent/ca-bundle.crt");
        QString detail;
        EXPECT_FALSE(RunConnectionTest(in, detail));
        EXPECT_TRUE(detail.startsWith(c.expect)) << detail.toStdString();
        // A missing bundle is detected locally: the server must see zero connections, and the path
        // must be shown so it can be found.
        if (c.missingBundle) {
            EXPECT_TRUE(detail.contains(pki->Path("absent/ca-bundle.crt")));
            EXPECT_TRUE(detail.endsWith("Repair or update the BRILO Kelvanta installation."));
            EXPECT_EQ(server.Connections(), 0) << "nothing goes on the network without the bundle";
        } else {
            EXPECT_TRUE(detail.contains("TLS error ")) << detail.toStdString();
            EXPECT_TRUE(detail.contains("Verify OpenSSL 3 support")) << detail.toStdString();
        }
        // The "other" leaf is for a different host, so the specific error code must be
        // HostNameMismatch, formatted as its integer value.
        if (QString::fromLatin1(c.leaf) == "other") {
            EXPECT_TRUE(detail.contains(QStringLiteral("TLS error %1:").arg(int(QSslError::HostNameMismatch))))
                << detail.toStdString();
        }
    }
}

// STARTTLS needs the bundle just as implicit TLS does, and the check also happens before
// connecting.
TEST_F(EmailConnectionTest, StartTlsSecurityWithoutTheBundleFailsBeforeConnecting)
{
    Server server(*pki, Script{});
    TEmailTestInput in = Input(server, Proto::Imap, "STARTTLS");
    in.CaBundlePath = pki->Path("none.crt");
    QString detail;
    EXPECT_FALSE(RunConnectionTest(in, detail));
    EXPECT_TRUE(detail.startsWith("Secure connection cannot be tested")) << detail.toStdString();
    EXPECT_EQ(server.Connections(), 0);
    // "None" does not need the bundle.
    in.Security = QStringLiteral("None");
    EXPECT_TRUE(RunConnectionTest(in, detail)) << detail.toStdString();
}

// The detail is compared exactly, including the port and the final period, so any change to the
// wording breaks this test.
TEST_F(EmailConnectionTest, ServerWithoutStartTlsIsRefused)
{
    struct Case {
        Proto proto;
        const char *text;
    } cases[] = {
        {Proto::Imap, "Connection test failed: the IMAP server does not advertise STARTTLS on 127.0.0.1:"},
        {Proto::Pop3, "Connection test failed: the POP3 server does not advertise STLS/STARTTLS on 127.0.0.1:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Script script;
        script.Protocol = c.proto;
        script.AdvertiseStartTls = false;
        Server server(*pki, script);
        QString detail;
        EXPECT_FALSE(RunConnectionTest(Input(server, c.proto, "STARTTLS"), detail));
        EXPECT_EQ(detail, QString::fromLatin1(c.text) + QString::number(server.Port()) + ".");
        // Refusing must happen before LOGIN or PASS, so no received line may contain the password.
        for (const QByteArray &line : server.Received())
            EXPECT_FALSE(line.contains("s3cret")) << "the password was sent without TLS";
    }
}

// AfterStartTlsOk makes the server send extra bytes right after its positive reply to STARTTLS.
// The client must reject them instead of treating them as data from the later TLS stream.
TEST_F(EmailConnectionTest, CleartextBytesBeforeTheHandshakeFailTheTest)
{
    struct Case {
        Proto proto;
        QByteArray injected;
        const char *stage;
    } cases[] = {
        {Proto::Imap, "A3 OK LOGIN completed\r\n", "IMAP STARTTLS negotiation"},
        {Proto::Pop3, "+OK\r\n", "POP3 STARTTLS negotiation"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stage);
        Script script;
        script.Protocol = c.proto;
        script.AfterStartTlsOk = c.injected;
        Server server(*pki, script);
        QString detail;
        EXPECT_FALSE(RunConnectionTest(Input(server, c.proto, "STARTTLS"), detail));
        EXPECT_TRUE(detail.startsWith(QStringLiteral("Connection test failed at stage: ") + c.stage + "."))
            << detail.toStdString();
        EXPECT_TRUE(detail.contains("in clear text before the TLS handshake")) << detail.toStdString();
        // The failure must happen before credentials are sent, so the password appears in no
        // received line.
        for (const QByteArray &line : server.Received())
            EXPECT_FALSE(line.contains("s3cret"));
    }
}

// A server that keeps sending lines is bounded like a silent one: each
// stage has the time-out as a whole and a budget of lines it may keep.
TEST_F(EmailConnectionTest, SilentOrBrokenServersFailInBoundedTime)
{
    // tooSlow names the 700 ms that is set as TimeoutMs below. If one changes without the other,
    // the drip rows fail on their note.
    const QString tooMany = QStringLiteral("The server sent more than %1 lines in one response.").arg(kMaxMailResponseLines);
    const QString tooSlow = QStringLiteral("The server did not complete its response within 700 ms.");
    struct Case {
        const char *name;
        Proto proto;
        bool silent;
        QByteArray greeting;
        const char *security;
        const char *expect;
        QByteArray floodOn = {}; // the command answered with endless lines
        int intervalMs = 0;      // between them; 0: as fast as they are taken
        // An empty note makes the contains check at the end always true, so rows without a note
        // only check the stage text.
        QString note = {};
    } cases[] = {
        {"silent IMAP", Proto::Imap, true, "", "None", "Connection test failed at stage: IMAP server greeting."},
        {"silent POP3", Proto::Pop3, true, "", "None", "Connection test failed at stage: POP3 server greeting."},
        {"garbage greeting", Proto::Imap, false, "HTTP/1.1 400 Bad Request\r\n", "None",
         "Connection test failed at stage: IMAP server greeting.\r\nServer response: HTTP/1.1 400 Bad Request"},
        {"negative POP3 greeting", Proto::Pop3, false, "-ERR go away\r\n", "None",
         "Connection test failed at stage: POP3 server greeting.\r\nServer response: -ERR go away"},
        {"endless line", Proto::Imap, false, "* OK " + QByteArray(kMaxMailResponseLine + 10, 'x') + "\r\n", "None",
         "Connection test failed at stage: IMAP server greeting."},
        {"implicit TLS to a plain port", Proto::Imap, false, "", "SSL/TLS",
         "Connection test failed at stage: implicit TLS handshake."},
        {"IMAP CAPABILITY flood", Proto::Imap, false, "", "STARTTLS",
         "Connection test failed at stage: IMAP CAPABILITY before STARTTLS.", "CAPABILITY", 0, tooMany},
        {"IMAP LOGIN flood", Proto::Imap, false, "", "None", "Connection test failed at stage: IMAP authentication.",
         "LOGIN", 0, tooMany},
        {"IMAP LOGIN drip", Proto::Imap, false, "", "None", "Connection test failed at stage: IMAP authentication.",
         "LOGIN", 40, tooSlow},
        {"POP3 CAPA flood", Proto::Pop3, false, "", "STARTTLS",
         "Connection test failed at stage: POP3 CAPA before STARTTLS.", "CAPA", 0, tooMany},
        {"POP3 CAPA drip", Proto::Pop3, false, "", "STARTTLS",
         "Connection test failed at stage: POP3 CAPA before STARTTLS.", "CAPA", 40, tooSlow},
    };
    // Every row runs with the same short 700 ms time-out, so a missing bound shows up as the 10 s
    // limit being exceeded.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.Protocol = c.proto;
        script.Silent = c.silent;
        script.Greeting = c.greeting;
        script.FloodOn = c.floodOn;
        script.FloodIntervalMs = c.intervalMs;
        Server server(*pki, script);
        TEmailTestInput in = Input(server, c.proto, c.security);
        // The time-out covers a whole stage: a drip of one line every 40 ms keeps the socket busy
        // but still fails within 700 ms.
        in.TimeoutMs = 700;
        QElapsedTimer clock;
        clock.start();
        QString detail;
        EXPECT_FALSE(RunConnectionTest(in, detail));
        EXPECT_LT(clock.elapsed(), 10000); // the 0.7 s time-outs, not an endless wait
        EXPECT_TRUE(detail.startsWith(c.expect)) << detail.toStdString();
        EXPECT_LE(detail.size(), 2000) << "a hostile reply is shown shortened";
        // For flood and drip rows, this tells the line budget and the time-out apart by their
        // wording.
        EXPECT_TRUE(detail.contains(c.note)) << detail.toStdString();
    }
}

// The port is taken from a server whose scope has ended, so the port is closed again and the
// connect is expected to be refused at the TCP stage.
TEST_F(EmailConnectionTest, ClosedPortFailsAtTcpConnection)
{
    quint16 port = 0;
    {
        Server server(*pki, Script{});
        port = server.Port();
    }
    // Built by hand because Input needs a live Server. No password is set, since the run never
    // gets as far as logging in.
    TEmailTestInput in;
    in.Host = QStringLiteral("127.0.0.1");
    in.Port = port;
    in.UserName = QStringLiteral("u");
    in.Protocol = QStringLiteral("POP3");
    in.Security = QStringLiteral("None");
    in.TimeoutMs = 2000;
    QString detail;
    EXPECT_FALSE(RunConnectionTest(in, detail));
    EXPECT_TRUE(detail.startsWith("Connection test failed at stage: DNS/TCP connection.\r\nSocket error "))
        << detail.toStdString();
}

// Only the host differs from the implicit TLS success case: the name must resolve and must still
// match the certificate's localhost entry.
TEST_F(EmailConnectionTest, HostNamesResolve)
{
    Script script;
    script.ImplicitTls = true;
    Server server(*pki, script);
    TEmailTestInput in = Input(server, Proto::Imap, "SSL/TLS");
    in.Host = QStringLiteral("localhost");
    QString detail;
    // The server listens on IPv4 only; an IPv6 answer first must fall back.
    EXPECT_TRUE(RunConnectionTest(in, detail)) << detail.toStdString();
}

TEST_F(EmailConnectionTest, LineBreaksInCredentialsAreRefusedBeforeConnecting)
{
    // A CRLF that would inject a second IMAP command, a bare LF, and a NUL character. Each must be
    // refused.
    const QString bad[] = {QStringLiteral("a\r\nA9 DELETE INBOX"), QStringLiteral("x\ny"), QString(QChar(u'\0'))};
    // Two protocols times three texts times two fields gives twelve runs, each with its own server
    // that must see no connection at all.
    for (Proto proto : {Proto::Imap, Proto::Pop3})
        for (const QString &text : bad)
            for (bool inPassword : {false, true}) {
                Script script;
                script.Protocol = proto;
                Server server(*pki, script);
                TEmailTestInput in = Input(server, proto, "None");
                (inPassword ? in.Password : in.UserName) = text;
                QString detail;
                EXPECT_FALSE(RunConnectionTest(in, detail));
                EXPECT_TRUE(detail.startsWith("Connection test not started")) << detail.toStdString();
                EXPECT_EQ(server.Connections(), 0);
            }
}

// Script.User and Script.Password make the server accept only these exact values. The login
// succeeds only if IMAP's escaping is undone on the server side and POP3 sends the bytes as given.
TEST_F(EmailConnectionTest, CredentialsTravelEscapedForImapAndUnchangedForPop3)
{
    struct Case {
        Proto proto;
        QByteArray user, password;
    } cases[] = {
        {Proto::Imap, "do\"main\\op", "pa\"ss\\word"},
        {Proto::Imap, "operator", QString::fromUtf8("parolă-ș").toUtf8()}, // 8-bit: as a literal
        {Proto::Pop3, "do\"main\\op", "pa\"ss\\word"},
        {Proto::Pop3, "operator", QString::fromUtf8("parolă-ș").toUtf8()},
    };
    for (const Case &c : cases) {
        // The password names the row, since user names repeat across rows.
        SCOPED_TRACE(c.password.constData());
        Script script;
        script.Protocol = c.proto;
        script.User = c.user;
        script.Password = c.password;
        Server server(*pki, script);
        TEmailTestInput in = Input(server, c.proto, "None");
        in.UserName = QString::fromUtf8(c.user);
        in.Password = QString::fromUtf8(c.password);
        QString detail;
        EXPECT_TRUE(RunConnectionTest(in, detail)) << detail.toStdString();
    }
}

// The expected value is what you get by escaping backslashes before quotes. Doing the quotes first
// would double the backslash just added, turning a"b into a\\"b.
TEST(ImapQuoteTest, EscapesBackslashThenQuote)
{
    EXPECT_EQ(ImapQuote(QStringLiteral("a\\b\"c")), QStringLiteral("a\\\\b\\\"c"));
    // Text with neither character comes back unchanged.
    EXPECT_EQ(ImapQuote(QStringLiteral("plain")), QStringLiteral("plain"));
}

} // namespace
