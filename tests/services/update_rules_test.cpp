// Version rules, update addresses, package names and the metadata document.
#include "UnitUpdateCheck.h"
#include "UpdateServerFixture.h"

#include <gtest/gtest.h>

using updatetest::Failure;

namespace {

TEST(UpdateVersions, NormalizeVersion)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"2.0.0.10", "2.0.10"}, {"2.0.1.10", "2.0.1.10"}, {"2.0.10", "2.0.10"},   {"2.0.00.10", "2.0.00.10"},
        {" \t2.0.0.5\r\n", "2.0.5"}, {"1.0.0.0", "1.0.0"}, {"", ""},               {"1.2.0.3.4", "1.2.0.3.4"},
        {"a.b.0.d", "a.b.d"},
    };
    // Each expectation streams its input, so a failure names the case that broke.
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeVersion(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(UpdateVersions, CompareVersions)
{
    const struct {
        const char *a, *b;
        int result;
    } cases[] = {
        {"2.0.10", "2.0.0.10", 0}, {"2.0.10.0", "2.0.10", 0}, {"2.0.11", "2.0.0.10", 1}, {"2.1", "2.0.0.10", 1},
        {"2.0.9.5", "2.0.10", -1}, {"1.10", "1.9", 1},        {"1.9", "1.10", -1},       {"3-beta", "0", 0},
        {"1.0.0", "1.0.0", 0},     {"", "0.0", 0},            {"99999999999", "1", -1}, // not a 32-bit integer
        {"-1", "0", -1},           {" 1.2 ", "1.2", 0},
    };
    // The last cases pin down odd input. "3-beta" equals "0", a blank version equals "0.0", "-1"
    // is below "0" and the oversized number is below "1". Blanks around " 1.2 " are ignored.
    for (const auto &c : cases)
        EXPECT_EQ(CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.result) << c.a << " vs " << c.b;
}

// The second check keeps the first from passing when both sides are empty.
TEST(UpdateVersions, InstalledVersionComesFromTheBuild)
{
    EXPECT_EQ(InstalledVersion(), NormalizeVersion(QStringLiteral(KELVANTA_VERSION)));
    EXPECT_FALSE(InstalledVersion().isEmpty());
}

TEST(UpdateAddresses, BuildMetadataUrl)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"https://u.example/k", "https://u.example/k/latest.json"},
        {"https://u.example/k///", "https://u.example/k/latest.json"},
        {" https://u.example/k/LATEST.JSON ", "https://u.example/k/LATEST.JSON"},
        {"https://u.example/latest.json/", "https://u.example/latest.json"},
        {"latest.json", "latest.json"},
        {"atest.json", "atest.json/latest.json"},
        {"x/latest.json", "x/latest.json"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BuildMetadataUrl(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// The cases take the last segment after a slash or backslash, drop the query and keep only ASCII
// letters, digits, dot, hyphen and underscore. For example, "a b;$(rm)`x`.zip" becomes
// "abrmx.zip", and "%20" is not decoded but becomes "20". Leading dots go, so ".hidden.zip"
// becomes "hidden.zip". When nothing is left (an empty segment, "..", blanks), the fixed fallback
// name is returned.
TEST(UpdateAddresses, PackageFileNameKeepsOnlyASafeName)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"https://u.example/p/app-2.1.zip?token=1&x=2", "app-2.1.zip"},
        {"https://u.example/p/", "BRILOKelvanta-update.zip"},
        {"https://u.example/p/?a=b", "BRILOKelvanta-update.zip"},
        {"https://u.example/p/%20", "20"},
        {"https://u.example/p/..", "BRILOKelvanta-update.zip"},
        {"https://u.example/p/.hidden.zip", "hidden.zip"},
        {"c:\\dir\\pkg.zip", "pkg.zip"},
        {"https://u.example/p/a b;$(rm)`x`.zip", "abrmx.zip"},
        {"https://u.example/p/\xc8\x99" "ablon.zip", "ablon.zip"},
        {"app_1.zip", "app_1.zip"},
        {"   ", "BRILOKelvanta-update.zip"},
    };
    // The inputs are read as UTF-8 here, unlike the other tables, so multibyte sequences reach the
    // function as text.
    for (const auto &c : cases)
        EXPECT_EQ(PackageFileName(QString::fromUtf8(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// The cases expect https to any host and plain http only to loopback: any 127.x address, [::1] or
// localhost. Other schemes, a bare file name and https without a host are refused. An empty
// failure text counts as accepted.
TEST(UpdateAddresses, OnlyHttpsOrLoopbackHttp)
{
    const struct {
        const char *url;
        bool ok;
    } cases[] = {
        {"https://u.example/latest.json", true}, {"http://127.0.0.1:8080/latest.json", true},
        {"http://127.1.2.3/x", true},            {"http://[::1]:80/x", true},
        {"http://localhost/x", true},            {"http://u.example/latest.json", false},
        {"http://10.0.0.1/x", false},            {"ftp://u.example/x", false},
        {"file:///etc/passwd", false},           {"latest.json", false},
        {"https://", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Failure([&] { CheckUpdateAddress(QString::fromLatin1(c.url)); }).isEmpty(), c.ok) << c.url;
}

// Member values are trimmed, unknown members such as "other" are ignored, and the package url is
// resolved against the metadata address.
TEST(UpdateMetadata, ParsesTheDocument)
{
    const QString sha(64, QLatin1Char('A'));
    const TUpdateMetadata m = ParseUpdateMetadata(
        QStringLiteral(R"({"version":" 2.10 ","other":1,"packages":{"update":{"url":"pkg/app.zip",)"
                       R"("sha256":"  %1 ","bytes":1234}}})")
            .arg(sha)
            .toUtf8(),
        QStringLiteral("https://u.example/k/latest.json"));
    EXPECT_EQ(m.Version, QStringLiteral("2.10"));
    // "pkg/app.zip" resolved against ".../k/latest.json" replaces the last segment and gives
    // ".../k/pkg/app.zip".
    EXPECT_EQ(m.Url, QStringLiteral("https://u.example/k/pkg/app.zip"));
    // Sixty-four upper-case 'A' digits come back as lower case after trimming.
    EXPECT_EQ(m.Sha256, sha.toLower());
    EXPECT_EQ(m.Bytes, 1234);
}

// A number is taken as the version's text, digits as written; the size is
// optional (0: not given); the digest stays required.
TEST(UpdateMetadata, NumberVersionsAndAMissingSize)
{
    // The first arg fills %1 with the digest, leaving %2. Each case's pkg.arg then fills %2 with
    // an optional bytes member, and arg("") leaves it out altogether.
    const QString pkg = QStringLiteral(R"("packages":{"update":{"url":"a.zip","sha256":"%1"%2}})").arg(QString(64, '0'));
    const struct {
        QString text;
        const char *version;
        qint64 bytes;
    } cases[] = {
        {"{\"version\":2.10," + pkg.arg("") + "}", "2.10", 0},
        {"{\"version\": 3 ," + pkg.arg(",\"bytes\":0") + "}", "3", 0},
        {"{\"version\":2.0e1," + pkg.arg(",\"bytes\":null") + "}", "2.0e1", 0},
        {"{\"version\":\"2.1\"," + pkg.arg(",\"bytes\":77") + "}", "2.1", 77},
        // A nested member of the same name, or one inside a text, is not the version.
        {"{\"note\":\"\\\"version\\\":9.90\"," + pkg.arg(",\"version\":1.5") + ",\"version\":4.20}", "4.20", 0},
    };
    for (const auto &c : cases) {
        const TUpdateMetadata m = ParseUpdateMetadata(c.text.toUtf8(), QStringLiteral("https://u.example/"));
        EXPECT_EQ(m.Version, QString::fromLatin1(c.version)) << c.text.toStdString();
        EXPECT_EQ(m.Bytes, c.bytes) << c.text.toStdString();
    }
}

// Errors are matched by their start, so the invalid-JSON text may carry parser detail after it. A
// numeric version passes the version check, which is why {"version":2.10,"packages":{}} fails only
// at packages.update. A blank version and an empty digest count as missing, while "abc" is
// reported as a wrong digest. Text, fractional and negative sizes are all refused.
TEST(UpdateMetadata, ErrorsHaveTheirTexts)
{
    const QString sha(64, QLatin1Char('0'));
    // Builds a document with a valid version, "2.0" unless given, around the update object under
    // test.
    auto doc = [&](const QString &pkg, const QString &version = QStringLiteral(R"("2.0")")) {
        return QStringLiteral(R"({"version":%1,"packages":{"update":%2}})").arg(version, pkg);
    };
    const QString url = QStringLiteral(R"("url":"https://u.example/a.zip")");
    const QString shaField = QStringLiteral(R"("sha256":"%1")").arg(sha);
    const struct {
        QString text;
        const char *error;
    } cases[] = {
        {"[1,2]", "latest.json root is not an object."},
        {"{\"version\":", "latest.json is not valid JSON"},
        {R"({"packages":{}})", "latest.json does not contain version."},
        {R"({"version":"  ","packages":{}})", "latest.json does not contain version."},
        {R"({"version":2.10,"packages":{}})", "latest.json does not contain packages.update object."},
        {R"({"version":"2"})", "latest.json does not contain packages object."},
        {R"({"version":"2","packages":[]})", "latest.json does not contain packages object."},
        {R"({"version":"2","packages":{"update":"x"}})", "latest.json does not contain packages.update object."},
        {doc("{" + shaField + R"(,"bytes":1})"), "latest.json does not contain packages.update.url."},
        {doc("{" + url + R"(,"bytes":1})"), "latest.json does not contain packages.update.sha256."},
        {doc("{" + url + R"(,"sha256":"abc","bytes":1})"), "latest.json packages.update.sha256 is not 64 hexadecimal digits."},
        {doc("{" + url + R"(,"sha256":"","bytes":1})"), "latest.json does not contain packages.update.sha256."},
        {doc("{" + url + "," + shaField + R"(,"bytes":"12"})"), "latest.json packages.update.bytes is not a whole number of bytes."},
        {doc("{" + url + "," + shaField + R"(,"bytes":1.5})"), "latest.json packages.update.bytes is not a whole number of bytes."},
        {doc("{" + url + "," + shaField + R"(,"bytes":-4})"), "latest.json packages.update.bytes is not a whole number of bytes."},
    };
    for (const auto &c : cases) {
        const QString failure = Failure([&] { ParseUpdateMetadata(c.text.toUtf8(), QStringLiteral("https://u.example/")); });
        EXPECT_TRUE(failure.startsWith(QString::fromLatin1(c.error))) << c.text.toStdString() << " -> " << failure.toStdString();
    }
}

} // namespace
