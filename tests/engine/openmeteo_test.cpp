/*
 * Tests for OpenMeteoTemp, which fetches the current temperature for a latitude and longitude over
 * HTTP, keeps it in a cache keyed by the rounded coordinates and reports failures as exceptions. A
 * cached value is reused while younger than OpenMeteoIntervalMin minutes and also serves as a
 * fallback of any age when a request or reply fails. The fixture sends requests to a
 * LocalHttpServer, whose targets list records every request path, and it replaces the clock with
 * the settable member now so cache age is moved forward without sleeping. The clock hook, base
 * URL, cache and interval are global, so SetUp and TearDown reset all four around each test.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "UnitOpenMeteo.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

QByteArray TempReply(double t)
{
    // Builds a reply with current.temperature_2m set to t, surrounded by extra fields the parser
    // has to skip; QByteArray::number writes 3.4 as "3.4" and -2.25 as "-2.25".
    return QByteArray("{\"latitude\":44.43,\"current_units\":{\"temperature_2m\":\"\xC2\xB0" "C\"},"
                      "\"current\":{\"time\":\"2026-12-14T08:00\",\"temperature_2m\":")
           + QByteArray::number(t) + "}}";
}

class OpenMeteoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With every proxy variable removed, no proxy setting from the environment can stand
        // between the client and the local server.
        for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                              "ALL_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(v);
        ClearOpenMeteoCache();
        now = QDateTime(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);
        // The clock returns whatever now holds at the moment of the call, so a test ages the cache
        // just by assigning now.
        SetOpenMeteoClock([this] { return now; });
        SetOpenMeteoBaseUrl(server.base());
        SetOpenMeteoTimeouts(THttpTimeouts{2000, 1000, 300});
        OpenMeteoIntervalMin = 15;
    }
    void TearDown() override
    {
        SetOpenMeteoClock(nullptr);
        SetOpenMeteoBaseUrl(QString());
        ClearOpenMeteoCache();
        OpenMeteoIntervalMin = 15;
    }

    // Turns the exception into its text, or an empty string when the call succeeds, so table cases
    // can compare messages directly.
    static QString Failure(double lat, double lon)
    {
        try {
            OpenMeteoTemp(lat, lon);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }

    void PointAtClosedPort()
    {
        // Nothing listens on that port, so the connection is refused, which the client reports as
        // network error 1.
        SetOpenMeteoBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(ClosedLocalPort()));
    }

    LocalHttpServer server;
    QDateTime now;
};

TEST_F(OpenMeteoTest, RequestAddressAndValue)
{
    server.setReply({200, "OK", TempReply(3.4)});
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(44.4268, 26.1025), 3.4);
    // The coordinates go into the query as given, and the unit is always set to celsius.
    EXPECT_EQ(server.targets,
              QStringList{QStringLiteral("/v1/forecast?latitude=44.4268&longitude=26.1025"
                                         "&current=temperature_2m&temperature_unit=celsius")});
}

TEST_F(OpenMeteoTest, CacheHitWithinIntervalThenRefresh)
{
    server.setReplies({{200, "OK", TempReply(1.5)}, {200, "OK", TempReply(-2.25)}});
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(44.4268, 26.1025), 1.5);
    // At 14 min 59 s old the entry is still fresh, so the second call sends no request.
    now = now.addSecs(14 * 60 + 59);
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(44.4268, 26.1025), 1.5);
    EXPECT_EQ(server.targets.size(), 1);
    now = now.addSecs(1); // 15 minutes old: stale
    // At exactly 15 minutes the entry counts as stale, so the second reply is fetched and replaces
    // it.
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(44.4268, 26.1025), -2.25);
    EXPECT_EQ(server.targets.size(), 2);
    now = now.addSecs(60);
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(44.4268, 26.1025), -2.25);
    EXPECT_EQ(server.targets.size(), 2);
}

TEST_F(OpenMeteoTest, CacheKeyRounding)
{
    struct Case {
        double lat, lon;
        const char *key;
    };
    // The key keeps at most six decimals and drops trailing zeros: 1.1234567 becomes 1.123457,
    // 0.0000004 becomes 0, and 180 is written without a point.
    for (const Case &c : {Case{44.4268, 26.1025, "44.4268,26.1025"}, Case{44.42680, 26.10250, "44.4268,26.1025"},
                          Case{44.4268001, 26.1025, "44.4268,26.1025"}, Case{-0.5, 180, "-0.5,180"},
                          Case{90, -180, "90,-180"}, Case{0.0000004, 1.1234567, "0,1.123457"}})
        EXPECT_EQ(OpenMeteoCacheKey(c.lat, c.lon), QLatin1String(c.key)) << c.key;

    server.setReply({200, "OK", TempReply(7)});
    OpenMeteoTemp(44.4268, 26.1025);
    OpenMeteoTemp(44.42680, 26.10250);
    OpenMeteoTemp(44.4268001, 26.1025);
    // The three spellings of one place share a key, so only the first call reaches the server;
    // 44.4269 differs in the fourth decimal and fetches again.
    EXPECT_EQ(server.targets.size(), 1);
    OpenMeteoTemp(44.4269, 26.1025);
    EXPECT_EQ(server.targets.size(), 2);
}

TEST_F(OpenMeteoTest, ApiErrorMember)
{
    struct Case {
        int status;
        QByteArray body;
        QString expected;
    };
    const QString prefix = QStringLiteral("OpenMeteoTemp: Open-Meteo API error: ");
    // An "error": true body is an API error whatever the HTTP status, even 200; the reason gets a
    // trailing period, and a missing or empty reason becomes "unknown API error."
    for (const Case &c : {Case{400, "{\"error\":true,\"reason\":\"Latitude must be in range\"}",
                               prefix + "Latitude must be in range."},
                          Case{200, "{\"error\":true,\"reason\":\"Bad query\"}", prefix + "Bad query."},
                          Case{400, "{\"error\":true}", prefix + "unknown API error."},
                          Case{400, "{\"error\":true,\"reason\":\"\"}", prefix + "unknown API error."}}) {
        // Without clearing, the value cached by an earlier case would be returned instead of the
        // error.
        ClearOpenMeteoCache();
        server.setReply({c.status, "Bad Request", c.body});
        EXPECT_EQ(Failure(10, 20).toStdString(), c.expected.toStdString());
    }
    // "error" false: the reply is read normally.
    server.setReply({200, "OK", "{\"error\":false,\"current\":{\"temperature_2m\":12.5}}"});
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(10, 20), 12.5);
}

TEST_F(OpenMeteoTest, BadRepliesFail)
{
    struct Case {
        LocalHttpServer::Reply reply;
        QString expectedStart;
    };
    LocalHttpServer::Reply endless;
    // The body never ends, so the read must stop at the 65536-byte limit named in the message.
    endless.generated = -1;
    // Gzip behind a header of more fields than are kept: no Content-Encoding
    // says so, the body's start does.
    const LocalHttpServer::Reply packed = httptest::UnnamedCompressionForms(httptest::Gzip(TempReply(4.5))).at(1).reply;
    // Framed by the first of two lengths, the reading would be cut short.
    const LocalHttpServer::Reply twoLengths = httptest::MalformedLengthForms(TempReply(4.5), 30).at(0).reply;
    LocalHttpServer::Reply cutErrorPage{503, "Service Unavailable", "<html>busy"};
    // The header promises 100000 bytes but the body is short; the case expects it reported by its
    // 503 status and URL rather than as a read error.
    cutErrorPage.declaredLength = 100000;
    for (const Case &c :
         {Case{endless, "OpenMeteoTemp: the Open-Meteo response is larger than 65536 bytes. URL: "},
          Case{packed, "OpenMeteoTemp: could not read Open-Meteo response. Network error 399 (the server sent the "
                       "answer compressed (its body is a gzip stream)"},
          Case{LocalHttpServer::Redirect("ftp://127.0.0.1/x"),
               "OpenMeteoTemp: Open-Meteo request failed. Network error 11 (redirect to an address that is not "
               "http or https refused: ftp://127.0.0.1/x)"},
          Case{{200, "OK", "  \r\n"}, "OpenMeteoTemp: Open-Meteo returned an empty response."},
          Case{{200, "OK", "{\"hourly\":{}}"}, "OpenMeteoTemp: JSON response does not contain current.temperature_2m."},
          Case{{200, "OK", "{\"current\":{\"time\":\"x\"}}"},
               "OpenMeteoTemp: JSON response does not contain current.temperature_2m."},
          Case{{200, "OK", "{\"current\":{\"temperature_2m\":null}}"},
               "OpenMeteoTemp: current.temperature_2m in the JSON response is not a number."},
          Case{{200, "OK", "<html>"}, "OpenMeteoTemp: invalid JSON response: "},
          Case{httptest::PartialAnswerForms(TempReply(4.5), 30).at(0).reply,
               "OpenMeteoTemp: Open-Meteo request failed with HTTP status 206 Partial Content. URL: "},
          Case{twoLengths, "OpenMeteoTemp: could not read Open-Meteo response. Network error 399 (the server sent a "
                           "malformed Content-Length: \"30, "},
          Case{{503, "Service Unavailable", "<html>busy</html>"},
               "OpenMeteoTemp: Open-Meteo request failed with HTTP status 503 Service Unavailable. URL: "
                   + server.base() + "/v1/forecast?latitude=10&longitude=20"},
          Case{cutErrorPage, "OpenMeteoTemp: Open-Meteo request failed with HTTP status 503 Service Unavailable. URL: "
                                 + server.base() + "/v1/forecast?latitude=10&longitude=20"}}) {
        // Clearing before each case makes sure no case can fall back on a value cached by one
        // before it.
        ClearOpenMeteoCache();
        server.setReply(c.reply);
        const QString msg = Failure(10, 20);
        // Only the start is compared, because message tails carry details such as the rest of a
        // header value or a parser error.
        EXPECT_TRUE(msg.startsWith(c.expectedStart)) << msg.toStdString();
    }
}

TEST_F(OpenMeteoTest, ServerDownWithoutCachedValueFails)
{
    PointAtClosedPort();
    const QString msg = Failure(44.4268, 26.1025);
    // With nothing cached the connection error is thrown, and the message ends with the full
    // request URL.
    EXPECT_TRUE(msg.startsWith(QStringLiteral("OpenMeteoTemp: Open-Meteo request failed. Network error 1 (")))
        << msg.toStdString();
    EXPECT_TRUE(msg.endsWith(QStringLiteral("/v1/forecast?latitude=44.4268&longitude=26.1025"
                                            "&current=temperature_2m&temperature_unit=celsius")));
}

TEST_F(OpenMeteoTest, ServerDownUsesCachedValueOfAnyAge)
{
    server.setReply({200, "OK", TempReply(4.75)});
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(44.4268, 26.1025), 4.75);
    PointAtClosedPort();
    // Three days far exceeds the 15-minute interval, yet the value is still used because the
    // refresh failed.
    now = now.addDays(3);
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(44.4268, 26.1025), 4.75);
    // Another place has no reading to fall back on.
    EXPECT_FALSE(Failure(45, 26).isEmpty());
}

TEST_F(OpenMeteoTest, BadReplyFallsBackToCachedValue)
{
    server.setReplies({{200, "OK", TempReply(8)}, {200, "OK", "{\"hourly\":{}}"}});
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(1, 2), 8.0);
    now = now.addSecs(16 * 60);
    // Sixteen minutes makes the entry stale, so the server is asked again; its reply lacks the
    // temperature, and the old 8.0 is returned instead of an error.
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(1, 2), 8.0);
    EXPECT_EQ(server.targets.size(), 2);
}

TEST_F(OpenMeteoTest, SilentServerTimesOut)
{
    server.setReply({200, "OK", "", true, true});
    // Only the prefix is fixed, since the error number and detail depend on how the wait ends.
    const QString msg = Failure(1, 2);
    EXPECT_TRUE(msg.startsWith(QStringLiteral("OpenMeteoTemp: Open-Meteo request failed. Network error ")))
        << msg.toStdString();
}

TEST_F(OpenMeteoTest, IntervalBelowOneBehavesAsFifteen)
{
    for (int bad : {0, -4}) {
        ClearOpenMeteoCache();
        server.targets.clear();
        OpenMeteoIntervalMin = bad;
        server.setReply({200, "OK", TempReply(2)});
        OpenMeteoTemp(1, 2);
        // One call is enough for the stored interval to read 15 again, and load() reads it as an
        // atomic value.
        EXPECT_EQ(OpenMeteoIntervalMin.load(), 15);
        now = now.addSecs(14 * 60);
        // 14 minutes is inside the restored 15-minute interval, and one more minute makes the
        // entry stale.
        OpenMeteoTemp(1, 2);
        EXPECT_EQ(server.targets.size(), 1);
        now = now.addSecs(60);
        OpenMeteoTemp(1, 2);
        EXPECT_EQ(server.targets.size(), 2);
    }
}

TEST_F(OpenMeteoTest, CoordinateChecksComeFirst)
{
    const QString lat = QStringLiteral("OpenMeteoTemp: Latitudine invalida. Valoarea trebuie sa fie intre -90 si 90.");
    const QString lon = QStringLiteral("OpenMeteoTemp: Longitudine invalida. Valoarea trebuie sa fie intre -180 si 180.");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double lat, lon;
        QString expected;
    };
    server.setReply({200, "OK", TempReply(5)});
    // Bounds are inclusive, but NaN and both infinities fail, latitude being checked before
    // longitude.
    for (const Case &c : {Case{90.0001, 0, lat}, Case{-90.0001, 0, lat}, Case{nan, 0, lat}, Case{inf, 0, lat},
                          Case{0, 180.0001, lon}, Case{0, -180.0001, lon}, Case{0, nan, lon}, Case{0, -inf, lon}})
        EXPECT_EQ(Failure(c.lat, c.lon).toStdString(), c.expected.toStdString());
    // An empty target list proves every check ran before any request was sent.
    EXPECT_TRUE(server.targets.isEmpty());
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(90, -180), 5.0);
}

// The worker and the main thread share the cache.
TEST_F(OpenMeteoTest, CacheSharedWithWorkerThread)
{
    server.setReply({200, "OK", TempReply(6.5)});
    double fromWorker = 0;
    // The worker makes the first call, so the value it stores must also serve the main thread.
    std::unique_ptr<QThread> worker(QThread::create([&] { fromWorker = OpenMeteoTemp(3, 4); }));
    worker->start();
    // Waiting in 5 ms slices with processEvents in between keeps the main thread's event loop
    // running while the worker's request is in flight, which a single blocking wait would not.
    while (!worker->wait(5))
        QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(fromWorker, 6.5);
    EXPECT_DOUBLE_EQ(OpenMeteoTemp(3, 4), 6.5);
    // One request in total: the main thread's call hit the entry the worker stored.
    EXPECT_EQ(server.targets.size(), 1);
}

} // namespace
