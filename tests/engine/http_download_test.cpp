#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "UnitHttpDownload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Loopback only: no proxy from the environment may take part.
class HttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                              "ALL_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(v);
    }

    // Runs the download and gives its failure text, empty on success.
    static QString Failure(const std::function<void()> &run)
    {
        try {
            run();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }

    static THttpTimeouts Short() { return THttpTimeouts{2000, 1000, 300}; }
    // A silence time-out that a peer dripping a byte every 100 ms never trips.
    static THttpTimeouts Patient() { return THttpTimeouts{2000, 1000, 1000}; }
    // For transfers that end on their own (an answer, a cap, a refused hop):
    // limits far from any pause a loaded machine makes.
    static THttpTimeouts Roomy() { return THttpTimeouts{20000, 20000, 20000}; }

    LocalHttpServer server;
    QList<QPair<qint64, qint64>> calls;
    THttpProgress record = [this](qint64 d, qint64 t) { calls.append({d, t}); };
};

TEST_F(HttpDownloadTest, BodyAndProgressWithContentLength)
{
    QByteArray payload;
    for (int i = 0; i < 20000; ++i)
        payload.append(char('a' + i % 26));
    server.setReply({200, "OK", payload});
    QByteArray body = "stale";
    HttpDownload(body, server.url("/hist.csv"), record, THttpAccess::Direct, kHttpLabelDirect, Short());
    EXPECT_EQ(body, payload);
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls.first(), qMakePair(qint64(0), qint64(20000)));
    EXPECT_EQ(calls.last(), qMakePair(qint64(20000), qint64(20000)));
    for (int i = 1; i < calls.size(); ++i)
        EXPECT_GT(calls.at(i).first, calls.at(i - 1).first);
    EXPECT_TRUE(server.headers.value(0).contains("User-Agent: BRILO Kelvanta"));
}

TEST_F(HttpDownloadTest, WithoutContentLengthTotalIsZero)
{
    server.setReply({200, "OK", "12;34\r\n", false});
    QByteArray body;
    HttpDownload(body, server.url("/a"), record, THttpAccess::Direct, kHttpLabelDirect, Short());
    EXPECT_EQ(body, QByteArray("12;34\r\n"));
    ASSERT_FALSE(calls.isEmpty());
    for (const auto &c : calls)
        EXPECT_EQ(c.second, 0);
    EXPECT_EQ(calls.last().first, 7);
}

TEST_F(HttpDownloadTest, EmptyBodyReportsStartOnce)
{
    server.setReply({200, "OK", QByteArray()});
    QByteArray body = "x";
    HttpDownload(body, server.url("/empty"), record, THttpAccess::Direct, kHttpLabelDirect, Short());
    EXPECT_TRUE(body.isEmpty());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first(), qMakePair(qint64(0), qint64(0)));
}

TEST_F(HttpDownloadTest, TrimmedAddressWithUpperCaseSchemeIsRequested)
{
    server.setReply({200, "OK", "ok"});
    QByteArray body;
    HttpDownload(body, QStringLiteral("  HTTP://127.0.0.1:%1/x/y.gnd  ").arg(server.port()),
                 nullptr, THttpAccess::Direct, kHttpLabelDirect, Short());
    EXPECT_EQ(body, QByteArray("ok"));
    EXPECT_EQ(server.targets, QStringList{QStringLiteral("/x/y.gnd")});
}

TEST_F(HttpDownloadTest, OtherSchemesFailBeforeAnyConnection)
{
    for (const QString &url : {QStringLiteral("ftp://127.0.0.1/a"), QString(), QStringLiteral("  "),
                               QStringLiteral("127.0.0.1/a")}) {
        const QString msg = Failure([&] {
            QByteArray body;
            HttpDownloadWithFallback(body, url, record, Short());
        });
        EXPECT_TRUE(msg.startsWith(QStringLiteral(
            "HTTP download: adresa trebuie sa inceapa cu http:// sau https://. URL: ")))
            << msg.toStdString();
    }
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(server.targets.isEmpty());
}

// An error page is not the resource: the status is in the message.
TEST_F(HttpDownloadTest, StatusOutside2xxFails)
{
    struct Case {
        int status;
        QByteArray reason;
    };
    for (const Case &c : {Case{404, "Not Found"}, Case{400, "Bad Request"}, Case{500, "Internal Server Error"}, Case{304, "Not Modified"}}) {
        server.setReply({c.status, c.reason, "<html>error page</html>"});
        QByteArray body;
        const QString msg = Failure([&] {
            HttpDownload(body, server.url("/h"), record, THttpAccess::Direct, kHttpLabelDirect, Short());
        });
        EXPECT_EQ(msg.toStdString(),
                  QStringLiteral("HTTP download: the server answered with HTTP status %1 %2 (direct). URL: %3")
                      .arg(c.status)
                      .arg(QString::fromLatin1(c.reason), server.url("/h"))
                      .toStdString());
        EXPECT_TRUE(body.isEmpty());
    }
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(HttpDownloadTest, SilentServerTimesOutWithHint)
{
    server.setReply({200, "OK", "", true, true});
    QElapsedTimer clock;
    clock.start();
    const QString msg = Failure([&] {
        QByteArray body;
        HttpDownload(body, server.url("/slow"), record, THttpAccess::Direct, kHttpLabelDirect, Short());
    });
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("HTTP download: request failed (direct). Network error ")))
        << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral("URL: ") + server.url("/slow") + QStringLiteral("\r\nTimeout: ")))
        << msg.toStdString();
}

// The connection breaks off before the declared length arrived.
TEST_F(HttpDownloadTest, TruncatedBodyFailsWhileReading)
{
    LocalHttpServer::Reply r{200, "OK", "0123456789"};
    r.declaredLength = 100;
    server.setReply(r);
    QByteArray body;
    const QString msg = Failure([&] {
        HttpDownload(body, server.url("/t"), record, THttpAccess::Direct, kHttpLabelDirect, Short());
    });
    EXPECT_TRUE(msg.startsWith(QStringLiteral("HTTP download: could not read response (direct). Network error ")))
        << msg.toStdString();
    EXPECT_TRUE(body.isEmpty());
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), qMakePair(qint64(0), qint64(100)));
}

// Both attempts fail: the proxy attempt's text first, then the direct one's.
TEST_F(HttpDownloadTest, UnreachableDeviceTriesDirectThenProxy)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/h.csv").arg(ClosedLocalPort());
    const QString msg = Failure([&] {
        QByteArray body;
        HttpDownloadWithFallback(body, url, record, Short());
    });
    const QString tcpHint = QStringLiteral("\r\nNu se poate deschide conexiunea TCP catre server/device. "
                                           "Verifica IP-ul, portul, reteaua si firewall-ul.");
    const QStringList halves = msg.split(QStringLiteral("\r\n\r\nPrima incercare directa a esuat cu:\r\n"));
    ASSERT_EQ(halves.size(), 2) << msg.toStdString();
    EXPECT_TRUE(halves.at(0).startsWith(
        QStringLiteral("HTTP download: request failed (system proxy/preconfig). Network error 1 (")))
        << msg.toStdString();
    EXPECT_TRUE(halves.at(0).endsWith(QStringLiteral(". URL: ") + url + tcpHint)) << msg.toStdString();
    EXPECT_TRUE(halves.at(1).startsWith(QStringLiteral("HTTP download: request failed (direct). Network error 1 (")))
        << msg.toStdString();
    EXPECT_TRUE(halves.at(1).endsWith(tcpHint));
    EXPECT_TRUE(calls.isEmpty());
}

// A listener whose accept queue is full takes no further connection: the
// connection attempt hangs, and only the connect time-out ends it, not the
// connect and send time-outs together.
TEST_F(HttpDownloadTest, ConnectionThatNeverCompletesWaitsTheConnectTimeout)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    QThread::msleep(100);
    const QString url = QStringLiteral("http://127.0.0.1:%1/h.csv").arg(ntohs(addr.sin_port));
    QElapsedTimer clock;
    clock.start();
    const QString msg = Failure([&] {
        QByteArray body;
        HttpDownload(body, url, record, THttpAccess::Direct, kHttpLabelDirect, THttpTimeouts{400, 20000, 20000});
    });
    const qint64 elapsed = clock.elapsed();
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("HTTP download: request failed (direct). Network error ")))
        << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral("\r\nTimeout: "))) << msg.toStdString();
    // The connect time-out (0.4 s) ended it, not the send one (20 s).
    EXPECT_LT(elapsed, 10000);
}

TEST_F(HttpDownloadTest, FallbackSucceedsDirectly)
{
    server.setReply({200, "OK", "data"});
    QByteArray body;
    HttpDownloadWithFallback(body, server.url("/d"), record, Short());
    EXPECT_EQ(body, QByteArray("data"));
    EXPECT_EQ(server.targets.size(), 1);
}

// Hints by failure, as the commonest connection failures need them.
TEST(DescribeInternetError, HintByFailure)
{
    const QString timeoutHint = QStringLiteral(
        "Timeout: serverul/device-ul a raspuns prea lent sau nu a terminat transferul in timpul alocat. "
        "Pentru istorice CSV mari, asteapta descarcarea completa si verifica stabilitatea conexiunii.");
    const QString dnsHint = QStringLiteral("Numele serverului nu poate fi rezolvat DNS. Pentru adrese IP, "
                                           "verifica sa nu existe spatii sau caractere gresite.");
    const QString tcpHint = QStringLiteral("Nu se poate deschide conexiunea TCP catre server/device. "
                                           "Verifica IP-ul, portul, reteaua si firewall-ul.");
    struct Case {
        QNetworkReply::NetworkError code;
        bool timedOut;
        QString hint;
    };
    for (const Case &c : {Case{QNetworkReply::TimeoutError, false, timeoutHint},
                          Case{QNetworkReply::OperationCanceledError, true, timeoutHint},
                          Case{QNetworkReply::HostNotFoundError, false, dnsHint},
                          Case{QNetworkReply::ConnectionRefusedError, false, tcpHint},
                          Case{QNetworkReply::ProxyConnectionRefusedError, false, tcpHint},
                          Case{QNetworkReply::SslHandshakeFailedError, false, QString()}}) {
        THttpTransfer t;
        t.errorCode = int(c.code);
        t.timedOut = c.timedOut;
        t.errorText = QStringLiteral("why");
        const QString text = DescribeInternetError(QStringLiteral("request failed (direct)"), t,
                                                   QStringLiteral("http://h/x"));
        QString expected = QStringLiteral("HTTP download: request failed (direct). Network error %1 (why). URL: http://h/x")
                               .arg(int(c.code));
        if (!c.hint.isEmpty())
            expected += QStringLiteral("\r\n") + c.hint;
        EXPECT_EQ(text.toStdString(), expected.toStdString());
    }
}

// The transfer runs on a worker thread with its own event loop.
TEST_F(HttpDownloadTest, WorksFromWorkerThread)
{
    server.setReply({200, "OK", "worker"});
    const QString url = server.url("/w");
    QByteArray body;
    QString error;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            HttpDownload(body, url, nullptr, THttpAccess::Direct, kHttpLabelDirect, Short());
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    }));
    worker->start();
    // The server lives here: keep this thread's events flowing meanwhile.
    while (!worker->wait(5))
        QCoreApplication::processEvents();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(body, QByteArray("worker"));
}

// ---- hostile peers: redirects, bodies without end, dripping answers, Cancel ----

TEST_F(HttpDownloadTest, RedirectsAreFollowedAFewHopsEachChecked)
{
    LocalHttpServer::Reply endless;
    endless.generated = -1;
    server.setRoute("/a", LocalHttpServer::Redirect(server.url("/b")));
    server.setRoute("/b", LocalHttpServer::Redirect("/c?x=1", 307)); // relative
    server.setRoute("/c", {200, "OK", "final body"});
    server.setRoute("/loop", LocalHttpServer::Redirect("/loop"));
    server.setRoute("/ftp", LocalHttpServer::Redirect("ftp://127.0.0.1/x"));
    server.setRoute("/file", LocalHttpServer::Redirect("file:///etc/passwd"));
    server.setRoute("/endless", LocalHttpServer::Redirect("/forever"));
    server.setRoute("/forever", endless);
    server.setRoute("/to404", LocalHttpServer::Redirect("/missing"));
    server.setRoute("/missing", {404, "Not Found", "nope"});
    server.setRoute("/checked", LocalHttpServer::Redirect("http://127.0.0.2:1/elsewhere"));

    struct Case {
        const char *path;
        QByteArray body;      // on success
        QStringList targets;  // the requests made
        const char *failure;  // the start of the text, or empty
    };
    const Case cases[] = {
        {"/a", "final body", {"/a", "/b", "/c?x=1"}, ""},
        {"/loop", "", QStringList(kHttpMaxRedirects + 1, "/loop"), "HTTP download: more than 5 redirects (direct)."},
        {"/ftp", "", {"/ftp"}, "HTTP download: redirect to an address that is not http or https refused: ftp://"},
        {"/file", "", {"/file"}, "HTTP download: redirect to an address that is not http or https refused: file://"},
        // The followed body keeps the cap (it used to be held without one).
        {"/endless", "", {"/endless", "/forever"}, "HTTP download: the answer is larger than 100000 bytes."},
        // The status is the final answer's, not the redirect's. A status is
        // not final: the proxy attempt (no proxy is set here, so straight to
        // the server again) follows the same redirect once more.
        {"/to404", "", {"/to404", "/missing", "/to404", "/missing"},
         "HTTP download: the server answered with HTTP status 404 Not Found"},
    };
    for (const Case &c : cases) {
        server.targets.clear();
        QByteArray body;
        const QString text = Failure([&] { HttpDownloadWithFallback(body, server.url(c.path), {}, Roomy(), 100000); });
        if (*c.failure) {
            EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.failure))) << c.path << ": " << text.toStdString();
        } else {
            EXPECT_TRUE(text.isEmpty()) << c.path << ": " << text.toStdString();
        }
        EXPECT_EQ(body, c.body) << c.path;
        // A refused redirect is final: no second attempt through the proxy.
        EXPECT_EQ(server.targets, c.targets) << c.path;
    }

    // The caller's own rule applies to every hop.
    server.targets.clear();
    const THttpTransfer t = HttpGet(server.url("/checked"), THttpAccess::Direct, Roomy(), {}, {}, 1000,
                                    [](const QString &url) {
                                        return url.contains("127.0.0.2") ? QStringLiteral("not this host") : QString();
                                    });
    EXPECT_EQ(t.failure, THttpTransfer::Failure::Redirect);
    EXPECT_EQ(t.errorText.toStdString(), "redirect to http://127.0.0.2:1/elsewhere refused: not this host");
    EXPECT_EQ(server.targets, QStringList({"/checked"}));
}

TEST_F(HttpDownloadTest, EveryBodyIsCapped)
{
    LocalHttpServer::Reply endlessError;
    endlessError.status = 500;
    endlessError.reason = "Internal";
    endlessError.generated = -1;
    LocalHttpServer::Reply endlessOk;
    endlessOk.generated = -1;
    LocalHttpServer::Reply lyingLength{200, "OK", QByteArray(5000, 'x')};
    lyingLength.declaredLength = 100;
    server.setRoute("/err", endlessError);
    server.setRoute("/ok", endlessOk);
    server.setRoute("/lie", lyingLength);

    // An endless error page: its status is the answer, its body a small part.
    THttpTransfer t = HttpGet(server.url("/err"), THttpAccess::Direct, Patient(), {}, {}, 10'000'000);
    EXPECT_EQ(t.failure, THttpTransfer::Failure::None);
    EXPECT_EQ(t.status, 500);
    EXPECT_LE(t.body.size(), kHttpErrorBodyMaxBytes);
    EXPECT_GT(t.body.size(), 0);
    // ... never more than the caller's own cap.
    t = HttpGet(server.url("/err"), THttpAccess::Direct, Patient(), {}, {}, 100);
    EXPECT_EQ(t.status, 500);
    EXPECT_EQ(t.body.size(), 100);
    // An endless 2xx body without a length, into memory or into a sink.
    t = HttpGet(server.url("/ok"), THttpAccess::Direct, Patient(), {}, {}, 1 << 20);
    EXPECT_EQ(t.failure, THttpTransfer::Failure::TooLarge);
    EXPECT_TRUE(t.body.isEmpty());
    qint64 sunk = 0;
    t = HttpGet(server.url("/ok"), THttpAccess::Direct, Patient(), {},
                [&](const QByteArray &b) { sunk += b.size(); return true; }, 1 << 20);
    EXPECT_EQ(t.failure, THttpTransfer::Failure::TooLarge);
    EXPECT_LE(sunk, 1 << 20);
    // Without a cap of the caller's, the default one holds. Its 64 MiB take
    // a while on a busy machine: only the cap may end this transfer.
    THttpTimeouts roomy = Patient();
    roomy.receiveMs = 60000;
    roomy.minBytesPerSecond = 0;
    t = HttpGet(server.url("/ok"), THttpAccess::Direct, roomy);
    EXPECT_EQ(t.failure, THttpTransfer::Failure::TooLarge);
    // More bytes than the declared length are not taken as the body.
    t = HttpGet(server.url("/lie"), THttpAccess::Direct, Patient(), {}, {}, 1000);
    EXPECT_LE(t.body.size(), 100);
}

TEST_F(HttpDownloadTest, DrippingAnswersMeetTheOverallDeadline)
{
    // One byte every 100 ms never trips the silence time-out (1 s).
    LocalHttpServer::Reply drip{200, "OK", QByteArray(200, 'd')};
    drip.dripMs = 100;
    LocalHttpServer::Reply dripNoLength = drip;
    dripNoLength.contentLength = false;
    server.setRoute("/drip", drip);
    server.setRoute("/nolength", dripNoLength);
    server.setRoute("/hop", LocalHttpServer::Redirect("/drip"));

    struct Case {
        const char *what;
        const char *path;
        THttpTimeouts limits;
        qint64 maxBytes;
    };
    THttpTimeouts fixed = Patient();
    fixed.totalMs = 1200;
    THttpTimeouts bySize = Patient();
    bySize.minBytesPerSecond = 400; // 200 bytes: 0.5 s + the 1 s silence
    const Case cases[] = {
        {"a fixed deadline", "/drip", fixed, 0},
        {"a fixed deadline over a redirect", "/hop", fixed, 0},
        {"by the declared length", "/drip", bySize, 0},
        {"by the cap when no length is sent", "/nolength", bySize, 200},
    };
    // The deadlines end it within 1.5 s; the drip alone would take 20 s.
    const qint64 wholeDripMs = drip.body.size() * drip.dripMs;
    for (const Case &c : cases) {
        QElapsedTimer clock;
        clock.start();
        QByteArray body;
        const QString text = Failure(
            [&] { HttpDownloadWithFallback(body, server.url(c.path), {}, c.limits, c.maxBytes); });
        EXPECT_LT(clock.elapsed(), wholeDripMs / 2) << c.what;
        EXPECT_TRUE(text.startsWith("HTTP download: could not read response (direct). Network error 4 "
                                    "(the transfer did not end within its time limit of"))
            << c.what << ": " << text.toStdString();
        // The timeout hint, and no second attempt: the server was reached.
        EXPECT_TRUE(text.contains("\r\nTimeout: serverul/device-ul")) << c.what;
        EXPECT_FALSE(text.contains("Prima incercare directa")) << c.what;
    }

    // At a rate above the slowest one, the same drip completes.
    THttpTimeouts patient = Patient();
    patient.minBytesPerSecond = 1;
    QByteArray body;
    drip.body = "12345";
    server.setRoute("/short", drip);
    HttpDownload(body, server.url("/short"), {}, THttpAccess::Direct, kHttpLabelDirect, patient);
    EXPECT_EQ(body, "12345");
}

TEST_F(HttpDownloadTest, CancelEndsTheTransferAtOnce)
{
    LocalHttpServer::Reply drip{200, "OK", QByteArray(1000, 'd')};
    drip.dripMs = 50;
    server.setRoute("/slow", drip);
    server.setRoute("/silent", {200, "OK", "", true, true});
    for (const char *path : {"/slow", "/silent"}) {
        THttpCancel cancel;
        THttpTimeouts limits = Patient();
        limits.receiveMs = 60000;
        limits.cancel = &cancel;
        server.targets.clear();
        // Cancelled while the transfer runs: once the server has the request.
        QElapsedTimer sinceCancel;
        testsupport::WhenReady([&] { return !server.targets.isEmpty(); }, [&] {
            sinceCancel.start();
            cancel.Cancel();
        });
        QByteArray body;
        bool cancelled = false;
        try {
            HttpDownloadWithFallback(body, server.url(path), {}, limits, 0);
        } catch (const EHttpCancelled &e) {
            cancelled = true;
            EXPECT_EQ(std::string(e.what()), "HTTP download: cancelled by the user. URL: " + server.url(path).toStdString());
        }
        EXPECT_TRUE(cancelled) << path;
        // At once: far sooner than the drip's 50 s or the 60 s silence.
        ASSERT_TRUE(sinceCancel.isValid()) << path;
        EXPECT_LT(sinceCancel.elapsed(), 5000) << path;
        EXPECT_TRUE(body.isEmpty()) << path;
        EXPECT_EQ(server.targets.size(), 1) << path; // no proxy attempt
    }
    // A cancel given before the start makes no request at all.
    THttpCancel early;
    early.Cancel();
    THttpTimeouts limits = Patient();
    limits.cancel = &early;
    server.targets.clear();
    EXPECT_EQ(HttpGet(server.url("/slow"), THttpAccess::Direct, limits).failure, THttpTransfer::Failure::Cancelled);
    EXPECT_TRUE(server.targets.isEmpty());
}

} // namespace
