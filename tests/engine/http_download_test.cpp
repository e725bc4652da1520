#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "UnitHttpDownload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QThread>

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
        HttpDownload(body, url, record, THttpAccess::Direct, kHttpLabelDirect, THttpTimeouts{400, 5000, 5000});
    });
    const qint64 elapsed = clock.elapsed();
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("HTTP download: request failed (direct). Network error ")))
        << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral("\r\nTimeout: "))) << msg.toStdString();
    EXPECT_LT(elapsed, 3000);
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

} // namespace
