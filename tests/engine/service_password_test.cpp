// The service password kept as a salted PBKDF2 hash in the settings row.
#include "TestSupport.h"
#include "UnitServicePassword.h"
#include "functions4all.h"

#include <QPasswordDigestor>

#include <gtest/gtest.h>

namespace {

// Reads the stored hash from the first `ini` row and returns that query's first cell; IFNULL turns
// a NULL column into an empty string, so NULL and blank values compare the same.
QString StoredHash()
{
    dasa rows;
    DbSelect(rows, "SELECT IFNULL(`service-password-hash`,'') FROM `ini` LIMIT 1");
    return TableCell(rows, 0, 0);
}

// PBKDF2 output blocks are independent, so the first 32 bytes of the 64-byte key equal a 32-byte
// derivation; the stored form is "pbkdf2-sha256$count$base64(salt)$base64(key)" with that 32-byte
// key.
TEST(ServicePasswordHash, DerivationMatchesTheStandardVector)
{
    // RFC 7914 section 11 / widely published PBKDF2-HMAC-SHA256 vector.
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "passwd", "salt", 1, 64);
    EXPECT_EQ(key.toHex(), "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                           "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    // An explicit salt and count make the result fixed, so the whole string can be compared.
    const QString h = MakeServicePasswordHash("passwd", "salt", 1);
    EXPECT_EQ(h, "pbkdf2-sha256$1$" + QString::fromLatin1(QByteArray("salt").toBase64()) + "$"
                     + QString::fromLatin1(key.left(32).toBase64()));
}

TEST(ServicePasswordHash, VerifiesOnlyTheExactPassword)
{
    // An empty salt argument makes the call pick its own salt, which is why the second hash
    // further down differs from this one.
    const QString h = MakeServicePasswordHash("Secret-1", QByteArray(), 1000);
    struct {
        const char *typed;
        bool ok;
    } cases[] = {{"Secret-1", true}, {"secret-1", false}, {"Secret-1 ", false}, {"", false}, {"Secret-", false}};
    for (auto c : cases)
        EXPECT_EQ(VerifyServicePasswordHash(c.typed, h), c.ok) << c.typed;
    // Two hashes of the same password differ by their salt.
    EXPECT_NE(MakeServicePasswordHash("Secret-1", QByteArray(), 1000), h);
}

// One good hash is damaged in each of its four '$'-separated fields in turn, and every damaged
// form must fail for the right password. The good hash still verifies at the end, so each failure
// comes from parsing and not from a wrong password.
TEST(ServicePasswordHash, MalformedStoredHashMatchesNothing)
{
    const QString good = MakeServicePasswordHash("pw", "0123456789abcdef", 10);
    // parts[0] is the scheme, parts[1] the count, parts[2] the base64 salt and parts[3] the base64
    // key.
    const QStringList parts = good.split('$');
    // parts[3].left(8) decodes to 6 bytes, well short of the 32-byte key; good + "$extra" has five
    // fields instead of four.
    const QString cases[] = {
        "",
        "pw",
        "sha1$10$" + parts[2] + "$" + parts[3],           // unknown scheme
        "pbkdf2-sha256$x$" + parts[2] + "$" + parts[3],   // count not a number
        "pbkdf2-sha256$0$" + parts[2] + "$" + parts[3],   // no iterations
        "pbkdf2-sha256$999999999$" + parts[2] + "$" + parts[3], // would stall the window
        "pbkdf2-sha256$10$!!$" + parts[3],                // salt not base64
        "pbkdf2-sha256$10$" + parts[2] + "$" + parts[3].left(8), // short key
        good + "$extra",
    };
    for (const QString &stored : cases)
        EXPECT_FALSE(VerifyServicePasswordHash("pw", stored)) << stored.toStdString();
    EXPECT_TRUE(VerifyServicePasswordHash("pw", good));
}

TEST(ServicePasswordHash, ConstantTimeEquality)
{
    // Unequal lengths compare false, and two empty inputs compare true.
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
    EXPECT_FALSE(ConstantTimeEquals("", "a"));
    EXPECT_TRUE(ConstantTimeEquals("", ""));
}

// Each test starts from an `ini` table that lacks the service-password-hash column, as the first
// check of the next test confirms.
class ServicePasswordStoreTest : public testsupport::ShippedDbTest {};

TEST_F(ServicePasswordStoreTest, ShippedDatabaseGetsTheDefaultHashOnce)
{
    EXPECT_FALSE(ColumnExists("ini", "service-password-hash"));
    // The first check adds the column and writes the default hash as a side effect, so the column
    // exists only after it.
    EXPECT_TRUE(CheckServicePassword("plinthgardenxq"));
    EXPECT_TRUE(ColumnExists("ini", "service-password-hash"));
    EXPECT_EQ(StoredHash(), kDefaultServicePasswordHash);
    // The stored text must not contain the default password itself; only its hash is kept.
    EXPECT_FALSE(StoredHash().contains("plinthgardenxq"));
    struct {
        const char *typed;
        bool ok;
    } cases[] = {{"plinthgardenxq", true}, {"PLINTHGARDENXQ", false}, {"plinthgardenx", false}, {"", false}};
    for (auto c : cases)
        EXPECT_EQ(CheckServicePassword(c.typed), c.ok) << c.typed;
    // Running again changes nothing; a blank value gets the default back.
    EnsureServicePasswordColumn();
    EXPECT_EQ(StoredHash(), kDefaultServicePasswordHash);
    // A value of only spaces counts as blank, and the next check writes the default hash back
    // before it verifies.
    DbExec("UPDATE `ini` SET `service-password-hash`='  '");
    EXPECT_TRUE(CheckServicePassword("plinthgardenxq"));
    EXPECT_EQ(StoredHash(), kDefaultServicePasswordHash);
}

TEST_F(ServicePasswordStoreTest, ANewPasswordReplacesTheDefault)
{
    QString error;
    // The new hash replaces the default one, so the default password stops working.
    ASSERT_TRUE(WriteServicePassword("n3w-pass", error)) << error.toStdString();
    EXPECT_TRUE(CheckServicePassword("n3w-pass"));
    EXPECT_FALSE(CheckServicePassword("plinthgardenxq"));
    EXPECT_FALSE(StoredHash().contains("n3w-pass"));
    // A tampered row opens nothing.
    DbExec("UPDATE `ini` SET `service-password-hash`='n3w-pass'");
    EXPECT_FALSE(CheckServicePassword("n3w-pass"));
}

} // namespace
