// The protected e-mail passwords: round trip, the key file's creation and
// rights, damaged and foreign stored values.
#include "UnitEmailPasswordStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class PasswordStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetEmailPasswordKeyFolderOverride(dir.filePath("config/BRILOKelvanta"));
    }
    void TearDown() override { SetEmailPasswordKeyFolderOverride(QString()); }
    static int Mode(const QString &path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
    QString Protected(const QString &plain)
    {
        QString stored, error;
        EXPECT_TRUE(ProtectEmailPassword(plain, stored, error)) << error.toStdString();
        return stored;
    }
    QTemporaryDir dir;
};

TEST_F(PasswordStoreTest, RoundTripCreatesAnOwnerOnlyKeyFile)
{
    ASSERT_FALSE(QFile::exists(EmailPasswordKeyPath()));
    const QString passwords[] = {QStringLiteral("s3cret"), QString::fromUtf8("parolă cu „ghilimele” și \"\\"),
                                 QString(200, QChar(u'x'))};
    for (const QString &plain : passwords) {
        const QString stored = Protected(plain);
        EXPECT_TRUE(stored.startsWith(kEmailPasswordPrefix));
        EXPECT_FALSE(stored.contains(plain));
        QString back, error;
        EXPECT_TRUE(UnprotectEmailPassword(stored, back, error)) << error.toStdString();
        EXPECT_EQ(back, plain);
    }
    EXPECT_EQ(QFileInfo(EmailPasswordKeyPath()).size(), 32);
    EXPECT_EQ(Mode(EmailPasswordKeyPath()), 0600);
    // A fresh nonce every time: the same password never gives the same text.
    EXPECT_NE(Protected("same"), Protected("same"));
    // No temporary file is left beside the key.
    EXPECT_EQ(QDir(EmailPasswordKeyFolder()).entryList(QDir::Files).size(), 1);
}

TEST_F(PasswordStoreTest, EmptyAndClearPasswords)
{
    QString stored = "x", error, plain = "x";
    EXPECT_TRUE(ProtectEmailPassword(QString(), stored, error));
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_FALSE(QFile::exists(EmailPasswordKeyPath())) << "no key is needed for an empty password";
    EXPECT_TRUE(UnprotectEmailPassword(QString(), plain, error));
    EXPECT_TRUE(plain.isEmpty());
    // An old value without a prefix is the password itself.
    EXPECT_TRUE(UnprotectEmailPassword("legacy-pass", plain, error));
    EXPECT_EQ(plain, "legacy-pass");
    // Only a value that begins like a protected one is taken for one.
    EXPECT_TRUE(UnprotectEmailPassword("my kvgcm:pass", plain, error));
    EXPECT_EQ(plain, "my kvgcm:pass");
    EXPECT_EQ(PasswordDisplayText(QString()), "(empty)");
    EXPECT_EQ(PasswordDisplayText("legacy-pass"), "********");
    EXPECT_EQ(PasswordDisplayText(Protected("p")), "********");
}

TEST_F(PasswordStoreTest, UnreadableValuesFailWithoutGivingAPassword)
{
    const QString good = Protected("s3cret");
    QByteArray blob = QByteArray::fromBase64(good.mid(kEmailPasswordPrefix.size()).toLatin1());
    QByteArray flipped = blob;
    flipped[flipped.size() - 20] = char(flipped.at(flipped.size() - 20) ^ 1);
    QByteArray badVersion = blob;
    badVersion[0] = 2;
    struct Case {
        const char *name;
        QString stored;
        const char *reason;
    } cases[] = {
        {"tampered ciphertext", kEmailPasswordPrefix + QString::fromLatin1(flipped.toBase64()), "was changed"},
        {"unknown version", kEmailPasswordPrefix + QString::fromLatin1(badVersion.toBase64()), "was changed"},
        {"truncated", kEmailPasswordPrefix + QString::fromLatin1(blob.left(20).toBase64()), "was changed"},
        {"not Base64", kEmailPasswordPrefix + "@@@@", "damaged"},
        {"from a Windows database", "dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA", "another computer"},
        // Damaged prefixes: the blob must never go out as a clear password.
        {"prefix in upper case", "KVGCM:" + good.mid(kEmailPasswordPrefix.size()), "damaged"},
        {"blank before the prefix", " " + good, "damaged"},
        {"tab and line break before", "\t\n" + good, "damaged"},
        {"foreign prefix in mixed case", "DPapi:AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA", "damaged"},
        {"blank before the foreign prefix", " dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA", "damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString plain = "left over", error;
        EXPECT_FALSE(UnprotectEmailPassword(c.stored, plain, error));
        EXPECT_TRUE(plain.isEmpty());
        EXPECT_TRUE(error.startsWith("Could not read the protected email password: ")) << error.toStdString();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_FALSE(error.contains("Windows"));
    }
}

// Prefixes disfigured past letter case and blanks: unreadable when a blob
// of the protected form follows, while clear passwords that only begin with
// such letters stay passwords.
TEST_F(PasswordStoreTest, DisfiguredPrefixesAreDamagedAndClearPasswordsStay)
{
    const QString good = Protected("s3cret");
    const QString blob = good.mid(kEmailPasswordPrefix.size());
    const QString foreignBlob = QStringLiteral("AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA");
    const QString cyrillicKc = QString::fromUtf8("\u043Avg\u0441m:"); // Cyrillic ka and es
    const QString cyrillicDpapi = QString::fromUtf8("dp\u0430pi:");      // Cyrillic a
    const struct Case {
        const char *name;
        QString stored;
    } damaged[] = {
        {"byte-order mark before", QChar(0xFEFF) + good},
        {"zero-width space before", QChar(0x200B) + good},
        {"blank before the colon", "kvgcm :" + blob},
        {"no colon", "kvgcm" + blob},
        {"semicolon for the colon", "kvgcm;" + blob},
        {"full-width colon", QStringLiteral("kvgcm") + QChar(0xFF1A) + blob},
        {"Cyrillic look-alikes", cyrillicKc + blob},
        {"Cyrillic look-alike in the foreign prefix", cyrillicDpapi + foreignBlob},
        {"foreign prefix without its colon", "dpapi" + foreignBlob},
        {"marks and look-alikes together", QChar(0xFEFF) + QString::fromUtf8("KVG\u0421M ;") + blob},
    };
    for (const Case &c : damaged) {
        SCOPED_TRACE(c.name);
        QString plain = "left over", error;
        EXPECT_FALSE(UnprotectEmailPassword(c.stored, plain, error));
        EXPECT_TRUE(plain.isEmpty());
        EXPECT_TRUE(error.contains("damaged")) << error.toStdString();
    }
    // Not followed by a blob of the protected form: the password itself.
    const QString clear[] = {
        "kvgcm",
        "kvgcm;summer2024",
        "kvgcmpassword",
        QChar(0xFEFF) + QStringLiteral("kvgcm;short"),
        "dpapi;AQAAAA",
        cyrillicKc + "hello world",
        "kvgcm;" + QString(blob).replace(0, 1, QLatin1Char('B')), // another first byte
        "my kvgcm;" + blob,
    };
    for (const QString &value : clear) {
        SCOPED_TRACE(value.toStdString());
        QString plain, error;
        EXPECT_TRUE(UnprotectEmailPassword(value, plain, error)) << error.toStdString();
        EXPECT_EQ(plain, value);
    }
}

TEST_F(PasswordStoreTest, KeyFileProblemsAreReported)
{
    const QString stored = Protected("s3cret");
    const QString key = EmailPasswordKeyPath();
    QString plain, error, again;

    // Looser rights: refused for reading and for protecting.
    ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), 0644), 0);
    EXPECT_FALSE(UnprotectEmailPassword(stored, plain, error));
    EXPECT_TRUE(error.contains("chmod 600")) << error.toStdString();
    EXPECT_TRUE(error.contains(key));
    EXPECT_FALSE(ProtectEmailPassword("new", again, error));
    EXPECT_TRUE(error.startsWith("Could not protect the email password: ")) << error.toStdString();
    EXPECT_TRUE(again.isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), 0600), 0);
    EXPECT_TRUE(UnprotectEmailPassword(stored, plain, error)) << error.toStdString();

    // A damaged key file.
    {
        QFile f(key);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("x");
    }
    EXPECT_FALSE(UnprotectEmailPassword(stored, plain, error));
    EXPECT_TRUE(error.contains("damaged")) << error.toStdString();

    // Missing: reading says so and does not make a new key.
    ASSERT_TRUE(QFile::remove(key));
    EXPECT_FALSE(UnprotectEmailPassword(stored, plain, error));
    EXPECT_TRUE(error.contains("the key file is missing: " + key)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(key));

    // A new key cannot open what the old one protected.
    const QString fresh = Protected("other");
    EXPECT_TRUE(QFile::exists(key));
    EXPECT_FALSE(UnprotectEmailPassword(stored, plain, error));
    EXPECT_TRUE(UnprotectEmailPassword(fresh, plain, error));
    EXPECT_EQ(plain, "other");

    // A symbolic link in place of the key file is not followed.
    ASSERT_TRUE(QFile::remove(key));
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere.key"), key));
    EXPECT_FALSE(ProtectEmailPassword("x", again, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(PasswordStoreTest, DefaultFolderFollowsXdgConfigHome)
{
    SetEmailPasswordKeyFolderOverride(QString());
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("xdg")));
    EXPECT_EQ(EmailPasswordKeyPath(), dir.filePath("xdg/BRILOKelvanta/email-password.key"));
    if (old.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
}

} // namespace
