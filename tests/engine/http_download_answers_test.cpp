// Answers of unwelcome forms: compressed bodies, lengths that are not one
// number, headers without end or beyond their cap, silences after the
// request and error pages ended early. Each ends as a failure of its own
// kind, once, within its limits.
#include "LocalHttpServer.h"
#include "UnitHttpDownload.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using httptest::FailureOf;
using httptest::Gzip;

class HttpAnswerForms : public ::testing::Test {
protected:
    void SetUp() override { httptest::NoProxyFromEnvironment(); }
    static QByteArray Csv()
    {
        QByteArray csv;
        for (int i = 0; i < 200000; ++i)
            csv += "2024-01-01;12:00:00;" + QByteArray::number(i) + "\r\n";
        return csv;
    }
    // A 500 page of 200 kB at a byte each 5 ms: 1000 s in all.
    static LocalHttpServer::Reply DrippingErrorPage()
    {
        LocalHttpServer::Reply drip{500, "Internal Server Error", QByteArray(200000, 'e')};
        drip.dripMs = 5;
        return drip;
    }
    // Only if a bound is lost: the transfer is cancelled after 20 s, long
    // before a drip here would end, and the checks fail.
    struct LostBound {
        THttpCancel cancel;
        QTimer timer;
        LostBound()
        {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, [this] { cancel.Cancel(); });
        }
        void Arm(THttpTimeouts &limits)
        {
            cancel.Reset();
            limits.cancel = &cancel;
            timer.start(20000);
        }
    };
    LocalHttpServer server;
};

// The body is asked for as it is; one sent compressed all the same is never
// unpacked past the caps, nor taken for an empty success.
TEST_F(HttpAnswerForms, CompressedAnswersAreRefusedNotTakenForEmpty)
{
    const QByteArray csv = Csv();
    const QByteArray packedCsv = Gzip(csv);
    const QByteArray bomb = Gzip(QByteArray(64 * 1024 * 1024, '\0'));
    ASSERT_FALSE(packedCsv.isEmpty());
    ASSERT_LT(bomb.size(), 1024 * 1024);
    const struct {
        const char *what;
        int status;
        QByteArray encoding;
        QByteArray body;
        const char *failure; // empty: the body arrives as sent
    } cases[] = {
        {"gzip CSV", 200, "gzip", packedCsv, "compressed (Content-Encoding: gzip)"},
        {"gzip bomb", 200, "gzip", bomb, "compressed (Content-Encoding: gzip)"},
        {"deflate", 200, "deflate", "x", "compressed (Content-Encoding: deflate)"},
        {"encoding in capitals", 200, "GZIP", packedCsv, "compressed (Content-Encoding: GZIP)"},
        {"identity", 200, "identity", csv, ""},
        {"error page compressed", 404, "gzip", packedCsv, "HTTP status 404"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LocalHttpServer::Reply reply{c.status, "X", c.body};
        reply.headers = "Content-Encoding: " + c.encoding + "\r\n";
        server.setReply(reply);
        server.targets.clear();
        server.headers.clear();
        QByteArray body = "stale";
        const QString text = FailureOf([&] { HttpDownloadWithFallback(body, server.url("/h.csv"), {}); });
        ASSERT_FALSE(server.headers.isEmpty());
        EXPECT_TRUE(server.headers.first().contains("Accept-Encoding: identity")) << server.headers.first().toStdString();
        if (*c.failure == '\0') {
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            EXPECT_EQ(body, c.body);
            continue;
        }
        EXPECT_TRUE(text.contains(QLatin1String(c.failure))) << text.toStdString();
        EXPECT_TRUE(body.isEmpty());
        if (c.status == 200) {
            EXPECT_EQ(server.targets.size(), 1) << "no second attempt through the proxy";
        }
    }
}

// A compression that no Content-Encoding names reaches the client as it
// came: named as a transfer coding it is refused whatever the body's kind;
// behind dropped header fields, the body's start gives it away where the
// caller expects text or a zip. Bodies of those kinds that merely begin
// like a zlib header, and bodies of no stated kind, pass as they are.
TEST_F(HttpAnswerForms, CompressionWithoutContentEncodingIsRefusedWhereItCannotBeTheBody)
{
    const QByteArray csv = Csv();
    const QByteArray packedCsv = Gzip(csv);
    ASSERT_FALSE(packedCsv.isEmpty());
    const QList<httptest::UnnamedCompression> forms = httptest::UnnamedCompressionForms(packedCsv);
    const LocalHttpServer::Reply coding = forms.at(0).reply;
    const LocalHttpServer::Reply crowded = forms.at(1).reply;
    LocalHttpServer::Reply deflateCoding{200, "OK", qCompress(csv).mid(4)};
    deflateCoding.contentLength = false;
    deflateCoding.headers = "Transfer-Encoding: deflate\r\n";
    LocalHttpServer::Reply chunkedOnly{200, "OK", httptest::Chunked(csv)};
    chunkedOnly.contentLength = false;
    chunkedOnly.headers = "Transfer-Encoding: chunked\r\n";
    const auto plain = [](const QByteArray &body, int dripMs = 0) {
        LocalHttpServer::Reply r{200, "OK", body};
        r.dripMs = dripMs; // a byte at a time: the signature comes split
        return r;
    };
    // zlib streams at the fastest, the default and the best compression.
    const QByteArray zlibFast = qCompress(csv, 1).mid(4), zlibDefault = qCompress(csv).mid(4),
                     zlibBest = qCompress(csv, 9).mid(4);
    ASSERT_EQ(zlibFast.left(2), QByteArray("\x78\x01"));
    ASSERT_EQ(zlibDefault.left(2), QByteArray("\x78\x9c"));
    ASSERT_EQ(zlibBest.left(2), QByteArray("\x78\xda"));
    const QByteArray zip = QByteArray("PK\x03\x04", 4) + QByteArray(100, '\0');

    const struct {
        const char *what;
        LocalHttpServer::Reply reply;
        THttpBody expect;
        const char *failure; // empty: the body arrives as the client got it
        QByteArray body;
    } cases[] = {
        {"gzip as a transfer coding", coding, THttpBody::Any, "compressed (Transfer-Encoding: gzip, chunked)", {}},
        {"deflate as the transfer coding", deflateCoding, THttpBody::Any, "compressed (Transfer-Encoding: deflate)", {}},
        {"gzip behind dropped fields, text", crowded, THttpBody::Text, "compressed (its body is a gzip stream)", {}},
        {"gzip behind dropped fields, zip", crowded, THttpBody::Zip, "compressed (its body is a gzip stream)", {}},
        {"zlib fastest, text", plain(zlibFast), THttpBody::Text, "compressed (its body is a zlib stream)", {}},
        {"zlib default, text", plain(zlibDefault), THttpBody::Text, "compressed (its body is a zlib stream)", {}},
        {"zlib best, zip", plain(zlibBest), THttpBody::Zip, "compressed (its body is a zlib stream)", {}},
        {"gzip dripping, text", plain(Gzip("2024-01-01;1\r\n"), 20), THttpBody::Text,
         "compressed (its body is a gzip stream)", {}},
        {"gzip behind dropped fields, no kind", crowded, THttpBody::Any, "", packedCsv},
        {"zlib, no kind", plain(zlibDefault), THttpBody::Any, "", zlibDefault},
        {"chunked only", chunkedOnly, THttpBody::Text, "", csv},
        // Each starts with two bytes that pass the zlib header check.
        {"text starting 80", plain("80;2024-01-01 12:00\r\n"), THttpBody::Text, "", "80;2024-01-01 12:00\r\n"},
        {"text starting X, tab", plain("X\tY\r\n1\t2\r\n"), THttpBody::Text, "", "X\tY\r\n1\t2\r\n"},
        {"text starting H,", plain("H,level\r\n"), THttpBody::Text, "", "H,level\r\n"},
        {"text dripping", plain("80;1\r\n", 20), THttpBody::Text, "", "80;1\r\n"},
        {"one byte of text", plain("8"), THttpBody::Text, "", "8"},
        {"one byte of text, dripping", plain("8", 20), THttpBody::Text, "", "8"},
        {"zip", plain(zip), THttpBody::Zip, "", zip},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.setReply(c.reply);
        QByteArray body = "stale";
        const QString text = FailureOf([&] {
            HttpDownloadWithFallback(body, server.url("/file"), {}, THttpTimeouts(), 0, c.expect);
        });
        if (*c.failure == '\0') {
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            EXPECT_EQ(body, c.body);
            continue;
        }
        EXPECT_TRUE(text.contains(QLatin1String("the server sent the answer ") + QLatin1String(c.failure)))
            << text.toStdString();
        EXPECT_TRUE(body.isEmpty());
        // Final: no second attempt through the proxy.
        EXPECT_TRUE(text.startsWith(QLatin1String("HTTP download: could not read response (direct)")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("Prima incercare directa"))) << text.toStdString();
    }
}

// Content-Length fields that give no one length would let the network layer
// frame a short body as whole: refused on a 2xx answer, once. A list of one
// length repeated is that length, a chunked body is framed by its chunks
// whatever the fields say, and an error answer is still named by its status.
TEST_F(HttpAnswerForms, AnswersOfNoOneLengthAreRefused)
{
    QByteArray csv;
    for (int i = 0; i < 40; ++i)
        csv += "2024-01-01;12:" + QByteArray::number(10 + i) + ":00;" + QByteArray::number(i) + "\r\n";
    const qint64 firstRows = csv.indexOf('\n') + 1;
    const QByteArray n = QByteArray::number(csv.size());
    QList<qint64> totals;
    const THttpProgress progress = [&totals](qint64 received, qint64 total) {
        if (received == 0)
            totals << total;
    };
    for (const httptest::MalformedLength &form : httptest::MalformedLengthForms(csv, firstRows)) {
        SCOPED_TRACE(form.what);
        server.setReply(form.reply);
        QByteArray body = "stale";
        const QString text = FailureOf([&] {
            HttpDownloadWithFallback(body, server.url("/h.csv"), progress, THttpTimeouts(), 0, THttpBody::Text);
        });
        // Final: the direct attempt's message alone, no second attempt through the proxy.
        EXPECT_EQ(text, QLatin1String("HTTP download: could not read response (direct). Network error 399 (")
                            + form.failure + QLatin1String("). URL: ") + server.url("/h.csv"));
        EXPECT_TRUE(body.isEmpty());
    }

    const auto with = [](const QByteArray &lines, const QByteArray &body, int status = 200) {
        LocalHttpServer::Reply r{status, status == 200 ? "OK" : "Not Found", body};
        r.contentLength = false;
        r.headers = lines;
        return r;
    };
    const QByteArray chunked = httptest::Chunked(csv, 100);
    const struct {
        const char *what;
        LocalHttpServer::Reply reply;
        QByteArray body;  // the body received; empty: a failure
        qint64 total;     // the length reported with the first progress
        const char *failure;
    } cases[] = {
        {"two equal fields", with("Content-Length: " + n + "\r\nContent-Length: " + n + "\r\n", csv + "junk"), csv,
         csv.size(), ""},
        {"one field, a length repeated", with("Content-Length: " + n + ", " + n + "\r\n", csv), csv, csv.size(), ""},
        {"a length repeated without blanks", with("Content-Length: " + n + "," + n + "\r\n", csv), csv, csv.size(), ""},
        {"leading zeros", with("Content-Length: 00" + n + "\r\n", csv), csv, csv.size(), ""},
        {"an empty field after the length", with("Content-Length: " + n + "\r\nContent-Length: \r\n", csv), csv,
         csv.size(), ""},
        // Dropped by the network layer: framed by the connection's end, as
        // an answer without a length.
        {"a lone empty field", with("Content-Length: \r\n", csv), csv, 0, ""},
        {"chunked, a shorter length", with("Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", chunked), csv, 0, ""},
        {"chunked, a longer length", with("Transfer-Encoding: chunked\r\nContent-Length: 99999\r\n", chunked), csv, 0,
         ""},
        {"chunked, two lengths", with("Content-Length: 1, 2\r\nTransfer-Encoding: chunked\r\n", chunked), csv, 0, ""},
        {"a length past any cap", with("Content-Length: 99999999999999999999999\r\n", csv), {}, 0,
         "HTTP download: the answer is larger than"},
        {"an error page of two lengths", with("Content-Length: 3\r\nContent-Length: 4\r\n", "gone", 404), {}, 0,
         "HTTP download: the server answered with HTTP status 404 Not Found (system proxy/preconfig)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.setReply(c.reply);
        totals.clear();
        QByteArray body = "stale";
        const QString text = FailureOf([&] {
            HttpDownloadWithFallback(body, server.url("/h.csv"), progress, THttpTimeouts(), 0, THttpBody::Text);
        });
        if (*c.failure != '\0') {
            EXPECT_TRUE(text.startsWith(QLatin1String(c.failure))) << text.toStdString();
            EXPECT_TRUE(body.isEmpty());
            continue;
        }
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(totals, QList<qint64>{c.total});
    }
}

// No request of ours asks for a range: a 206 is a piece of the file however
// it is framed, refused by its status, never shown as the download.
TEST_F(HttpAnswerForms, APartialAnswerIsRefusedByItsStatus)
{
    QByteArray csv;
    for (int i = 0; i < 400; ++i)
        csv += "2024-01-01;12:00:" + QByteArray::number(i % 60) + ";" + QByteArray::number(i) + "\r\n";
    QList<qint64> progress;
    for (const httptest::PartialAnswer &form : httptest::PartialAnswerForms(csv, 1000)) {
        SCOPED_TRACE(form.what);
        server.setReply(form.reply);
        progress.clear();
        QByteArray body = "stale";
        const QString text = FailureOf([&] {
            HttpDownloadWithFallback(body, server.url("/h.csv"),
                                     [&progress](qint64 received, qint64) { progress << received; },
                                     THttpTimeouts(), 0, THttpBody::Text);
        });
        EXPECT_TRUE(text.startsWith(QLatin1String("HTTP download: the server answered with ") + httptest::kPartialStatus
                                    + QLatin1String(" (system proxy/preconfig). URL: ")))
            << text.toStdString();
        EXPECT_TRUE(body.isEmpty());
        EXPECT_TRUE(progress.isEmpty()) << "a piece is not reported as the file coming in";
    }
}

// An error page ended early, by its deadline, its cap or a cut connection,
// is still the server's answer: the message names its status, without the
// hints of a slow device file. A page kept past its deadline is not asked
// for again through the proxy.
TEST_F(HttpAnswerForms, AnErrorAnswerNamesItsStatusHoweverItsPageEnded)
{
    LocalHttpServer::Reply cut{503, "Service Unavailable", "busy"};
    cut.declaredLength = 100000;
    LocalHttpServer::Reply endless{502, "Bad Gateway", {}};
    endless.generated = -1;
    // The page's 64 KiB at 64 KiB/s: its deadline is a second after its header.
    THttpTimeouts limits;
    limits.minBytesPerSecond = 64 * 1024;
    LostBound guard; // a cancel's message is not the status
    const struct {
        const char *what;
        LocalHttpServer::Reply reply;
        const char *status;
        bool final;
    } cases[] = {
        {"dripping past its deadline", DrippingErrorPage(), "500 Internal Server Error", true},
        {"cut off", cut, "503 Service Unavailable", false},
        {"past its cap", endless, "502 Bad Gateway", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.setReply(c.reply);
        guard.Arm(limits);
        QByteArray body = "stale";
        const QString text = FailureOf([&] {
            HttpDownloadWithFallback(body, server.url("/h.csv"), {}, limits, 0, THttpBody::Text);
        });
        const QString direct = QStringLiteral("HTTP download: the server answered with HTTP status %1 (direct). URL: %2")
                                   .arg(QLatin1String(c.status), server.url("/h.csv"));
        if (c.final)
            EXPECT_EQ(text, direct);
        else
            EXPECT_TRUE(text.endsWith(QLatin1String("Prima incercare directa a esuat cu:\r\n") + direct))
                << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("Timeout:"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("istorice CSV mari"))) << text.toStdString();
        EXPECT_TRUE(body.isEmpty());
    }
}

// A header beyond its cap is refused; one without end takes no longer than
// the transfer's deadline, or its silence time-out when there is none.
TEST_F(HttpAnswerForms, HeadersAreCappedAndCountInTheDeadline)
{
    const auto lines = [](int count) {
        QByteArray many;
        for (int i = 0; i < count; ++i)
            many += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(2000, 'h') + "\r\n";
        return many;
    };
    LocalHttpServer::Reply oversized{200, "OK", "body"};
    oversized.headers = lines(40);
    server.setRoute("/oversized", oversized);
    LocalHttpServer::Reply endless;
    endless.endlessHeaders = true;
    server.setRoute("/endless", endless);
    server.setRoute("/silent", {200, "OK", "", true, true});

    THttpTimeouts bounded{2000, 1000, 60000, 1500};
    THttpTimeouts silenceOnly{2000, 1000, 1500};
    // The silent server is the baseline: the same limits, nothing to read.
    const struct {
        const char *what;
        const char *path;
        THttpTimeouts limits;
        const char *failure;
    } cases[] = {
        {"silent, overall deadline", "/silent", bounded, "did not end within its time limit of 2 s"},
        {"endless header, overall deadline", "/endless", bounded, "did not end within its time limit of 2 s"},
        {"silent, silence only", "/silent", silenceOnly, "no answer within the time-out"},
        {"endless header, silence only", "/endless", silenceOnly, "no answer within the time-out"},
        {"oversized header", "/oversized", bounded, "the answer's header is larger than 65536 bytes"},
    };
    qint64 baselineMs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.targets.clear();
        QElapsedTimer clock;
        clock.start();
        QByteArray body;
        const QString text = FailureOf([&] { HttpDownloadWithFallback(body, server.url(c.path), {}, c.limits); });
        EXPECT_TRUE(text.contains(QLatin1String(c.failure))) << text.toStdString();
        EXPECT_FALSE(text.contains("Prima incercare directa")) << text.toStdString();
        EXPECT_EQ(server.targets.size(), 1);
        EXPECT_TRUE(body.isEmpty());
        // No longer than a silent server with the same limits, give or take.
        if (QByteArray(c.path) == "/silent") {
            baselineMs = clock.elapsed();
        } else if (QByteArray(c.path) == "/endless") {
            EXPECT_LT(clock.elapsed(), 2 * baselineMs + 1000);
        }
        EXPECT_LT(clock.elapsed(), 60000);
    }
    // Under the cap the same header lines are welcome.
    oversized.headers = lines(15);
    server.setRoute("/fits", oversized);
    QByteArray body;
    HttpDownload(body, server.url("/fits"), {}, THttpAccess::Direct, kHttpLabelDirect, bounded);
    EXPECT_EQ(body, "body");
}

// A server that took the request and went silent is not asked again through
// the proxy; an error page's time follows its own small cap.
TEST_F(HttpAnswerForms, SilenceIsFinalAndErrorPagesHaveTheirOwnDeadline)
{
    server.setRoute("/silent", {200, "OK", "", true, true});
    server.targets.clear();
    QByteArray body;
    const QString text = FailureOf([&] {
        HttpDownloadWithFallback(body, server.url("/silent"), {}, THttpTimeouts{2000, 1000, 300});
    });
    EXPECT_TRUE(text.startsWith("HTTP download: could not read response (direct)")
                || text.startsWith("HTTP download: request failed (direct)"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Timeout: ")) << text.toStdString();
    EXPECT_FALSE(text.contains("Prima incercare directa")) << text.toStdString();
    EXPECT_EQ(server.targets.size(), 1);

    // With the real silence window of 600 s: the page's 64 KiB at 64 KiB/s
    // give it 1 s after its header, where the silence window would add 600 s
    // and the 64 MiB cap of a good answer over 1000 s.
    server.setRoute("/error", DrippingErrorPage());
    THttpTimeouts limits;
    ASSERT_EQ(limits.receiveMs, 600000);
    limits.minBytesPerSecond = 64 * 1024;
    LostBound guard;
    guard.Arm(limits);
    const THttpTransfer t = HttpGet(server.url("/error"), THttpAccess::Direct, limits);
    EXPECT_EQ(t.status, 500);
    EXPECT_TRUE(t.overallTimedOut) << t.errorText.toStdString();
    const QRegularExpression limit(QStringLiteral("time limit of (\\d+) s"));
    const QRegularExpressionMatch m = limit.match(t.errorText);
    ASSERT_TRUE(m.hasMatch()) << t.errorText.toStdString();
    // Its own second, and however long a loaded machine took for the header.
    EXPECT_LE(m.captured(1).toInt(), 1 + 10);
    EXPECT_LE(t.body.size(), kHttpErrorBodyMaxBytes);
}

} // namespace
