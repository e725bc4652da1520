// Metadata and package transfers against local HTTP and HTTPS servers.
#include "../engine/LocalHttpServer.h"
#include "UnitUpdateCheck.h"
#include "UpdateServerFixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace updatetest;

namespace {

// Fixture for every transfer test. SetUp clears the proxy environment before each test, work gives
// a scratch folder for package targets, and logger appends each line a download reports to log for
// later checks.
class UpdateTransfer : public ::testing::Test {
protected:
    void SetUp() override { ClearProxyEnvironment(); }
    // Small limits, so every failing transfer below ends well inside the tests' 10 s bounds. Tests
    // copy this value and change single fields.
    static THttpTimeouts Short() { return THttpTimeouts{2000, 1000, 800}; }

    // Builds metadata that matches the package exactly, with its SHA-256 as hex and its true size.
    // A test then spoils one field to provoke one failure.
    TUpdateMetadata Meta(const QByteArray &package, const QString &url)
    {
        TUpdateMetadata m;
        m.Version = "2.0";
        m.Url = url;
        // QByteArray::toHex gives lower-case digits, the same form that parsed metadata keeps.
        m.Sha256 = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
        m.Bytes = package.size();
        return m;
    }

    testsupport::TempWorkDir work{false};
    QStringList log;
    TUpdateLog logger = [this](const QString &line) { log << line; };
};

TEST_F(UpdateTransfer, MetadataBodyStatusAndSize)
{
    UpdateServer server;
    server.Set("/ok/latest.json", {200, R"({"version":"2"})"});
    server.Set("/gone/latest.json", {404, "<html>not here</html>"});
    // The /edge body of exactly kMaxMetadataBytes is accepted while /big, one byte more, is
    // refused, so the cap includes its limit.
    server.Set("/big/latest.json", {200, QByteArray(kMaxMetadataBytes + 1, ' ')});
    server.Set("/edge/latest.json", {200, QByteArray(kMaxMetadataBytes, ' ')});
    server.Set("/silent/latest.json", {200, "", true});
    server.Set("/short/latest.json", {200, "{\"ver", false, 500});

    QList<int> percents;
    EXPECT_EQ(FetchUpdateMetadata(server.Url("/ok/latest.json"), [&](int p, const QString &) { percents << p; }, Short()),
              QByteArray(R"({"version":"2"})"));
    // A successful metadata fetch reports exactly two steps, first 5 and then 25 percent.
    EXPECT_EQ(percents, QList<int>({5, 25}));
    EXPECT_EQ(FetchUpdateMetadata(server.Url("/edge/latest.json"), {}, Short()).size(), kMaxMetadataBytes);

    const struct {
        const char *path, *error;
    } failures[] = {
        {"/gone/latest.json", "Update metadata request failed. The server answered with HTTP status 404"},
        {"/big/latest.json", "Update metadata is larger than 1 MiB."},
        {"/silent/latest.json", "Update metadata request failed. Network error 4 (no answer within the time-out)"},
        {"/short/latest.json", "Reading update metadata failed. Network error"},
    };
    // Each failure is matched by its start. It must arrive within 10 s, even from the silent
    // server, which only the short limits end.
    for (const auto &f : failures) {
        QElapsedTimer t;
        t.start();
        const QString text = Failure([&] { FetchUpdateMetadata(server.Url(f.path), {}, Short()); });
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(f.error))) << f.path << ": " << text.toStdString();
        EXPECT_LT(t.elapsed(), 10000) << f.path;
    }
    // Port 1 on loopback is expected to refuse the connection, so the fetch fails with a network
    // error rather than a status.
    const QString refused = Failure([&] { FetchUpdateMetadata("http://127.0.0.1:1/latest.json", {}, Short()); });
    EXPECT_TRUE(refused.startsWith("Update metadata request failed. Network error")) << refused.toStdString();
    // Plain http leaves the machine only over TLS.
    const QString plain = Failure([&] { FetchUpdateMetadata("http://u.example/latest.json", {}, Short()); });
    EXPECT_TRUE(plain.startsWith("Updates are accepted only over https://")) << plain.toStdString();
}

// A compression that no Content-Encoding names (a transfer coding, or a
// header of more fields than are kept) is said to be one: not taken for
// broken JSON, nor for a package of the wrong size.
TEST_F(UpdateTransfer, CompressedAnswersWithoutContentEncodingAreRefused)
{
    // Gzip bodies are served in each form that leaves the compression unnamed. Both the metadata
    // and the package must fail with network error 399, and a refused package leaves neither the
    // target nor its .part file.
    LocalHttpServer server;
    const QByteArray json = R"({"version":"2","packages":{}})";
    const QByteArray package = MakeZip({{"BRILOKelvanta/readme.txt", "new"}});
    const QString target = work.file("updates/pkg.zip");
    for (const auto &unnamed : httptest::UnnamedCompressionForms(httptest::Gzip(json))) {
        SCOPED_TRACE(unnamed.what);
        server.setRoute("/latest.json", unnamed.reply);
        const QString text = Failure([&] { FetchUpdateMetadata(server.url("/latest.json"), {}, Short()); });
        EXPECT_TRUE(text.startsWith("Reading update metadata failed. Network error 399 (the server sent the answer "
                                    "compressed"))
            << text.toStdString();
    }
    for (const auto &unnamed : httptest::UnnamedCompressionForms(httptest::Gzip(package))) {
        SCOPED_TRACE(unnamed.what);
        server.setRoute("/pkg.zip", unnamed.reply);
        const QString text = Failure([&] {
            DownloadVerifiedPackage(Meta(package, server.url("/pkg.zip")), target, {}, logger, package.size(), Short());
        });
        EXPECT_TRUE(text.startsWith("Reading the update package failed. Network error 399 (the server sent the "
                                    "answer compressed"))
            << text.toStdString();
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_FALSE(QFile::exists(target + ".part"));
    }
}

// Answers that are not the whole document or package are refused, not taken
// for one cut short: Content-Length fields that give no one length, and a 206
// (no request of ours asks for a range), refused by its status.
TEST_F(UpdateTransfer, AnswersNotSentWholeAreRefused)
{
    LocalHttpServer server;
    const QByteArray json = R"({"version":"2","packages":{"update":{"url":"https://u.example/p.zip"}}})";
    const QByteArray package = MakeZip({{"BRILOKelvanta/readme.txt", "new"}});
    const QString target = work.file("updates/pkg.zip");
    // Merges both kinds of bad answer into one list of expected failures. A malformed-length form
    // gets its text wrapped as "failed. Network error 399 (...)", to follow the reading prefix. A
    // 206 form expects the status message: statusPrefix, then kPartialStatus, then ". URL: ".
    const auto shapes = [](const QByteArray &body, qint64 shorter, const QString &statusPrefix) {
        QList<httptest::MalformedLength> all = httptest::MalformedLengthForms(body, shorter);
        for (auto &shape : all)
            shape.failure = QStringLiteral("failed. Network error 399 (") + shape.failure + QLatin1Char(')');
        for (const httptest::PartialAnswer &part : httptest::PartialAnswerForms(body, shorter))
            all.append({part.what, part.reply, statusPrefix + httptest::kPartialStatus + QStringLiteral(". URL: ")});
        return all;
    };
    const QString metaStatus = QStringLiteral("Update metadata request failed. The server answered with ");
    for (const httptest::MalformedLength &shape : shapes(json, json.indexOf(','), metaStatus)) {
        SCOPED_TRACE(shape.what);
        server.setRoute("/latest.json", shape.reply);
        const QString text = Failure([&] { FetchUpdateMetadata(server.url("/latest.json"), {}, Short()); });
        // Only the 206 forms expect a text starting with the status prefix. The others expect
        // "Reading update metadata failed. Network error 399 (...)".
        EXPECT_TRUE(shape.failure.startsWith(metaStatus) ? text.startsWith(shape.failure)
                                                         : text.startsWith("Reading update metadata " + shape.failure))
            << text.toStdString();
    }
    const QString packageStatus = QStringLiteral("Download request failed. The server answered with ");
    for (const httptest::MalformedLength &shape : shapes(package, package.size() - 22, packageStatus)) {
        SCOPED_TRACE(shape.what);
        server.setRoute("/pkg.zip", shape.reply);
        const QString text = Failure([&] {
            DownloadVerifiedPackage(Meta(package, server.url("/pkg.zip")), target, {}, logger, package.size(), Short());
        });
        // The same choice of prefix with the package's own texts. Either way, no target and no
        // .part may be left.
        EXPECT_TRUE(shape.failure.startsWith(packageStatus) ? text.startsWith(shape.failure)
                                                            : text.startsWith("Reading the update package " + shape.failure))
            << text.toStdString();
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_FALSE(QFile::exists(target + ".part"));
    }
}

// An error page cut short, by its deadline or a closed connection, is named
// by its status, like one that came whole.
TEST_F(UpdateTransfer, ErrorPagesAreNamedByTheirStatusHoweverTheyEnd)
{
    // Both error pages outlast their 1 s limit. The drip sends its 1000 bytes one per 100 ms, and
    // the cut route ends short of its length. Each must still be reported by its 500 or 503 status
    // and its URL, matched in full, and leave no file behind.
    UpdateServer server;
    Route drip{500, QByteArray(1000, 'e')};
    drip.dripMs = 100; // 100 s in all
    const Route cut{503, "busy", false, 100000};
    server.Set("/drip/latest.json", drip);
    server.Set("/cut/latest.json", cut);
    server.Set("/drip.zip", drip);
    server.Set("/cut.zip", cut);
    const QByteArray package(5000, 'p');
    const QString target = work.file("updates/pkg.zip");
    THttpTimeouts limits = Short();
    limits.totalMs = 1000;
    const struct {
        const char *what;
        std::function<void()> run;
        QString error;
    } cases[] = {
        {"dripping metadata", [&] { FetchUpdateMetadata(server.Url("/drip/latest.json"), {}, limits); },
         "Update metadata request failed. The server answered with HTTP status 500 X. URL: "
             + server.Url("/drip/latest.json")},
        {"cut metadata", [&] { FetchUpdateMetadata(server.Url("/cut/latest.json"), {}, limits); },
         "Update metadata request failed. The server answered with HTTP status 503 X. URL: "
             + server.Url("/cut/latest.json")},
        {"dripping package",
         [&] { DownloadVerifiedPackage(Meta(package, server.Url("/drip.zip")), target, {}, logger, package.size(), limits); },
         "Download request failed. The server answered with HTTP status 500 X. URL: " + server.Url("/drip.zip")},
        {"cut package",
         [&] { DownloadVerifiedPackage(Meta(package, server.Url("/cut.zip")), target, {}, logger, package.size(), limits); },
         "Download request failed. The server answered with HTTP status 503 X. URL: " + server.Url("/cut.zip")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Failure(c.run), c.error) << c.what;
        EXPECT_FALSE(QFile::exists(target)) << c.what;
        EXPECT_FALSE(QFile::exists(target + ".part")) << c.what;
    }
}

TEST_F(UpdateTransfer, HttpsNeedsATrustedCertificate)
{
    // openssl makes the test certificates. TrustTestCa trusts their authority for this scope; the
    // UntrustedTls server's certificate is not trusted, so fetching from it fails with a network
    // error.
    ASSERT_TRUE(TestPki::Get().Ok) << "openssl could not make the test certificates";
    TrustTestCa trust;
    UpdateServer good(UpdateServer::Mode::Tls);
    good.Set("/latest.json", {200, R"({"version":"3"})"});
    EXPECT_EQ(FetchUpdateMetadata(good.Url("/latest.json"), {}, Short()), QByteArray(R"({"version":"3"})"));

    UpdateServer stranger(UpdateServer::Mode::UntrustedTls);
    stranger.Set("/latest.json", {200, R"({"version":"3"})"});
    const QString text = Failure([&] { FetchUpdateMetadata(stranger.Url("/latest.json"), {}, Short()); });
    EXPECT_TRUE(text.startsWith("Update metadata request failed. Network error 6")) << text.toStdString();

    // A package over TLS, verified and renamed.
    const QByteArray package(70000, 'p');
    good.Set("/pkg.zip", {200, package});
    const QString target = work.file("updates/pkg.zip");
    DownloadVerifiedPackage(Meta(package, good.Url("/pkg.zip")), target, {}, logger, package.size(), Short());
    EXPECT_EQ(ReadFile(target), package);
}

// The whole 100000-byte package is fetched. Progress starts at 0 and ends at 95 for verifying,
// with 100 reported somewhere before that last step. The log holds exactly three lines.
TEST_F(UpdateTransfer, PackageIsVerifiedBeforeItGetsItsName)
{
    UpdateServer server;
    const QByteArray package(100000, 'z');
    server.Set("/pkg.zip", {200, package});
    const QString target = work.file("updates/pkg.zip");
    QList<int> percents;
    DownloadVerifiedPackage(
        Meta(package, server.Url("/pkg.zip")), target, [&](int p, const QString &) { percents << p; }, logger,
        package.size(), Short());
    EXPECT_EQ(ReadFile(target), package);
    EXPECT_FALSE(QFile::exists(target + ".part"));
    EXPECT_EQ(percents.first(), 0);
    EXPECT_EQ(percents.last(), 95);
    EXPECT_TRUE(percents.contains(100));
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log.at(2), "SHA256 verified.");

    // Upper-case digests match too.
    TUpdateMetadata upper = Meta(package, server.Url("/pkg.zip"));
    // The digest comparison ignores case. This second download replaces the target verified by the
    // first.
    upper.Sha256 = upper.Sha256.toUpper();
    DownloadVerifiedPackage(upper, target, {}, logger, upper.Bytes, Short());
    EXPECT_TRUE(QFile::exists(target));
}

// "bytes" not given: no size check, the status counts bytes at 50 %, and
// the body is capped all the same.
TEST_F(UpdateTransfer, PackageWithoutASize)
{
    UpdateServer server;
    const QByteArray package(100000, 'u');
    server.Set("/pkg.zip", {200, package});
    server.Set("/huge.zip", {200, package, false, kMaxUnsizedPackageBytes + 1});
    TUpdateMetadata meta = Meta(package, server.Url("/pkg.zip"));
    // Bytes 0 means the size is not given, so no size is checked against it.
    meta.Bytes = 0;
    const QString target = work.file("updates/pkg.zip");
    QList<QPair<int, QString>> shown;
    DownloadVerifiedPackage(
        meta, target, [&](int p, const QString &s) { shown.append({p, s}); }, logger, kMaxUnsizedPackageBytes, Short());
    EXPECT_EQ(ReadFile(target), package);
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.first(), qMakePair(0, QStringLiteral("Connecting")));
    EXPECT_EQ(shown.last(), qMakePair(95, QStringLiteral("Verifying package")));
    // Every report between the first and the last stays at 50 percent with a running byte count,
    // since there is no total to scale against.
    for (qsizetype i = 1; i + 1 < shown.size(); ++i) {
        EXPECT_EQ(shown.at(i).first, 50);
        EXPECT_TRUE(shown.at(i).second.startsWith("Downloading ") && shown.at(i).second.endsWith(" bytes"))
            << shown.at(i).second.toStdString();
    }

    // The /huge route announces one byte over kMaxUnsizedPackageBytes. The refusal names the cap
    // in bytes, and the earlier package is left untouched.
    meta.Url = server.Url("/huge.zip");
    const QString text = Failure([&] { DownloadVerifiedPackage(meta, target, {}, logger, kMaxUnsizedPackageBytes, Short()); });
    EXPECT_EQ(text, "The update package is larger than 1073741824 bytes, the most accepted when latest.json does not "
                    "give its size.");
    EXPECT_EQ(ReadFile(target), package); // the earlier package stays
}

// Each case starts from an earlier package of the same name. Whatever the failure, that package
// must stay as it was and no .part file may remain.
TEST_F(UpdateTransfer, RejectedPackagesLeaveNothingBehind)
{
    UpdateServer server;
    const QByteArray package(50000, 'a');
    server.Set("/pkg.zip", {200, package});
    server.Set("/404.zip", {404, "missing"});
    server.Set("/silent.zip", {200, "", true});
    server.Set("/cut.zip", {200, package.left(1000), false, package.size()});
    const QString url = server.Url("/pkg.zip");
    const QString target = work.file("updates/pkg.zip");

    struct Case {
        const char *name;
        TUpdateMetadata meta;
        const char *error;
    };
    TUpdateMetadata shorter = Meta(package, url);
    shorter.Bytes = package.size() - 1; // the body passes it: stopped
    TUpdateMetadata longer = Meta(package, url);
    // One byte more than the 50000 sent, so the body ends short and is reported as "got 50000
    // bytes".
    longer.Bytes = package.size() + 1;
    TUpdateMetadata wrongDigest = Meta(package, url);
    wrongDigest.Sha256 = QString(64, QLatin1Char('0'));
    TUpdateMetadata missing = Meta(package, server.Url("/404.zip"));
    TUpdateMetadata silent = Meta(package, server.Url("/silent.zip"));
    TUpdateMetadata cut = Meta(package, server.Url("/cut.zip"));
    // A plain http address off loopback is refused by the address rule before any transfer starts.
    TUpdateMetadata plain = Meta(package, "http://u.example/pkg.zip");
    const Case cases[] = {
        {"oversized", shorter, "Downloaded size mismatch. Expected 49999 bytes, got more."},
        {"short", longer, "Downloaded size mismatch. Expected 50001 bytes, got 50000 bytes."},
        {"digest", wrongDigest, "Downloaded package integrity check failed. Expected SHA256 0000"},
        {"status", missing, "Download request failed. The server answered with HTTP status 404"},
        {"silent", silent, "Download request failed. Network error 4 (no answer within the time-out)"},
        {"truncated", cut, "Reading the update package failed. Network error"},
        {"plain http", plain, "Updates are accepted only over https://"},
    };
    // The earlier package is rewritten for every case, so each case checks the replacement rule on
    // its own.
    for (const Case &c : cases) {
        // An earlier verified package of the same name is replaced only by
        // a verified new one.
        WriteFile(target, "earlier package");
        const QString text = Failure([&] { DownloadVerifiedPackage(c.meta, target, {}, logger, c.meta.Bytes, Short()); });
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.error))) << c.name << ": " << text.toStdString();
        EXPECT_EQ(ReadFile(target), "earlier package") << c.name;
        EXPECT_FALSE(QFile::exists(target + ".part")) << c.name;
    }
}

// The digest is taken from the bytes as they arrive, not by reading the
// file again afterwards; an earlier package of the name stays until the new
// one is verified and takes its place.
TEST_F(UpdateTransfer, DigestAsTheBytesArriveAndAnEarlierPackageStaysUntilReplaced)
{
    UpdateServer server;
    const QByteArray package(300000, 'n');
    server.Set("/pkg.zip", {200, package});
    const QString target = work.file("updates/pkg.zip");
    WriteFile(target, "earlier package");
    QByteArray earlierWhileConnecting;
    // Reads the target when the request reaches the server, showing that the earlier package is
    // still in place while the new one is fetched.
    server.OnRequest = [&](const QString &) { earlierWhileConnecting = ReadFile(target); };
    bool partEmptied = false;
    const TUpdateMetadata meta = Meta(package, server.Url("/pkg.zip"));
    DownloadVerifiedPackage(
        meta, target,
        [&](int percent, const QString &) {
            // Once the transfer is over the file on disk is not read again.
            if (percent == 95)
                partEmptied = QFile::resize(target + ".part", 0);
        },
        logger, package.size(), Short());
    // Emptying the .part at 95 percent would spoil a digest read back from disk. The check still
    // passes, and the log shows the digest of the bytes received.
    EXPECT_TRUE(partEmptied);
    EXPECT_EQ(earlierWhileConnecting, "earlier package");
    EXPECT_TRUE(log.contains("Downloaded SHA256: " + meta.Sha256)) << log.join('\n').toStdString();
    EXPECT_EQ(log.last(), "SHA256 verified.");
    // Only a difference from the earlier package is checked, because the .part was emptied before
    // it took the target's name.
    EXPECT_NE(ReadFile(target), "earlier package");
    EXPECT_FALSE(QFile::exists(target + ".part"));
}

// Same-host redirects are followed to their content: a 301 for the metadata and a 307 for the
// package.
TEST_F(UpdateTransfer, RedirectsKeepTheUpdateAddressRule)
{
    UpdateServer server;
    const QByteArray package(30000, 'r');
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    server.Set("/moved/latest.json", RedirectTo(server.Url("/new/latest.json"), 301));
    server.Set("/new/latest.json", {200, R"({"version":"5"})"});
    server.Set("/out/latest.json", RedirectTo("http://u.example/latest.json"));
    server.Set("/loop/latest.json", RedirectTo("/loop/latest.json"));
    server.Set("/pkg.zip", RedirectTo("/files/pkg.zip", 307));
    server.Set("/files/pkg.zip", {200, package});
    server.Set("/pkgout.zip", RedirectTo("http://u.example/pkg.zip"));

    // A same-host redirect is followed.
    EXPECT_EQ(FetchUpdateMetadata(server.Url("/moved/latest.json"), {}, Short()), QByteArray(R"({"version":"5"})"));
    const QString target = work.file("updates/pkg.zip");
    DownloadVerifiedPackage(Meta(package, server.Url("/pkg.zip")), target, {}, logger, package.size(), Short());
    EXPECT_EQ(ReadFile(target), package);

    // Each case counts requests. A redirect to plain http off loopback is refused after the first
    // request. The loop stops with network error 10 after six requests: the first one and five
    // redirects.
    const struct {
        const char *what;
        std::function<void()> run;
        const char *error;
        int requests;
    } cases[] = {
        {"metadata to plain http elsewhere", [&] { FetchUpdateMetadata(server.Url("/out/latest.json"), {}, Short()); },
         "Update metadata request failed. Network error 11 (redirect to http://u.example/latest.json refused: "
         "Updates are accepted only over https://",
         1},
        {"metadata loop", [&] { FetchUpdateMetadata(server.Url("/loop/latest.json"), {}, Short()); },
         "Update metadata request failed. Network error 10 (more than 5 redirects)", 6},
        {"package to plain http elsewhere",
         [&] { DownloadVerifiedPackage(Meta(package, server.Url("/pkgout.zip")), target, {}, logger, package.size(), Short()); },
         "Download request failed. Network error 11 (redirect to http://u.example/pkg.zip refused", 1},
    };
    for (const auto &c : cases) {
        // Targets is cleared so that each count covers one case only.
        server.Targets.clear();
        const QString text = Failure(c.run);
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.error))) << c.what << ": " << text.toStdString();
        EXPECT_EQ(server.Targets.size(), c.requests) << c.what;
    }
    EXPECT_EQ(ReadFile(target), package); // the earlier package stays
}

TEST_F(UpdateTransfer, HttpsNeverRedirectsToPlainHttp)
{
    ASSERT_TRUE(TestPki::Get().Ok) << "openssl could not make the test certificates";
    TrustTestCa trust;
    UpdateServer tls(UpdateServer::Mode::Tls);
    UpdateServer plain;
    plain.Set("/latest.json", {200, R"({"version":"6"})"});
    // Plain http to loopback is a valid first address, but not after https.
    tls.Set("/latest.json", RedirectTo(plain.Url("/latest.json")));
    const QString text = Failure([&] { FetchUpdateMetadata(tls.Url("/latest.json"), {}, Short()); });
    EXPECT_TRUE(text.startsWith("Update metadata request failed. Network error 11 (redirect from https to plain http refused"))
        << text.toStdString();
    // The plain server saw no request, so the redirect was refused before it was followed.
    EXPECT_TRUE(plain.Targets.isEmpty());
}

TEST_F(UpdateTransfer, DrippingOrCancelledTransfersEndInTime)
{
    UpdateServer server;
    const QByteArray package(5000, 'p');
    // Both drips take far longer (30 s, 500 s) than any limit here.
    Route dripMeta{200, R"({"version":"7","padding":")" + QByteArray(300, '.') + R"("})"};
    dripMeta.dripMs = 100;
    Route dripPackage{200, package};
    dripPackage.dripMs = 100;
    server.Set("/drip/latest.json", dripMeta);
    server.Set("/drip.zip", dripPackage);
    const QString target = work.file("updates/drip.zip");

    // The metadata has the connect time-out plus a few seconds in all.
    EXPECT_EQ(UpdateMetadataTimeouts().totalMs, UpdateMetadataTimeouts().connectMs + 5000);
    THttpTimeouts metaLimits = Short();
    // With 1 s in all, the 30 s metadata drip must fail, naming its limit as "1 s".
    metaLimits.totalMs = 1000;
    // A package's deadline follows its size (5000 bytes at 5000 B/s: 1 s
    // plus the silence time-out).
    THttpTimeouts packageLimits = Short();
    packageLimits.minBytesPerSecond = 5000;
    THttpCancel cancel;
    THttpTimeouts cancellable = Short();
    // A long silence time-out, so only the cancel, fired by a timer after 300 ms, can end these
    // transfers in time.
    cancellable.receiveMs = 60000;
    cancellable.cancel = &cancel;

    const struct {
        const char *what;
        std::function<void()> run;
        const char *error;
    } cases[] = {
        {"metadata", [&] { FetchUpdateMetadata(server.Url("/drip/latest.json"), {}, metaLimits); },
         "Reading update metadata failed. Network error 4 (the transfer did not end within its time limit of 1 s)"},
        {"package",
         [&] { DownloadVerifiedPackage(Meta(package, server.Url("/drip.zip")), target, {}, logger, package.size(), packageLimits); },
         "Reading the update package failed. Network error 4 (the transfer did not end within its time limit"},
        {"cancelled metadata",
         [&] {
             // The timer can fire only while the fetch below serves this thread's events.
             QTimer::singleShot(300, [&] { cancel.Cancel(); });
             FetchUpdateMetadata(server.Url("/drip/latest.json"), {}, cancellable);
         },
         "Update metadata request cancelled by the user."},
        {"cancelled package",
         [&] {
             // Reset before reuse, because the metadata case cancelled this same object.
             cancel.Reset();
             QTimer::singleShot(300, [&] { cancel.Cancel(); });
             DownloadVerifiedPackage(Meta(package, server.Url("/drip.zip")), target, {}, logger, package.size(), cancellable);
         },
         "Download request cancelled by the user."},
    };
    // Every transfer, whether timed out or cancelled, must end within 10 s and leave neither the
    // target nor its .part.
    for (const auto &c : cases) {
        QElapsedTimer clock;
        clock.start();
        const QString text = Failure(c.run);
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.error))) << c.what << ": " << text.toStdString();
        EXPECT_LT(clock.elapsed(), 10000) << c.what;
        EXPECT_FALSE(QFile::exists(target)) << c.what;
        EXPECT_FALSE(QFile::exists(target + ".part")) << c.what;
    }
}

} // namespace
