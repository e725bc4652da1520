// The protected e-mail passwords: round trip, the key file's creation and
// rights, damaged and foreign stored values.
#include "UnitEmailPasswordStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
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

// A real protected value anywhere in a stored text, however disfigured
// around it, makes the text unreadable; clear passwords, even ones that
// begin like the prefix or hold Base64 of their own, stay passwords.
TEST_F(PasswordStoreTest, AProtectedValueAnywhereIsDamagedAndClearPasswordsStay)
{
    const QString good = Protected("s3cret");
    const QString blob = good.mid(kEmailPasswordPrefix.size());
    // 36 bytes: no padding, so a word after a blank joins its run.
    const QString unpadded = Protected("s3cret!").mid(kEmailPasswordPrefix.size());
    ASSERT_FALSE(unpadded.endsWith('='));
    QString url;
    for (int i = 0; i < 100 && !url.contains('+') && !url.contains('/'); ++i)
        url = Protected("s3cret").mid(kEmailPasswordPrefix.size());
    url.replace('+', '-').replace('/', '_').remove('=');
    const QString foreign = QStringLiteral("AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA");
    const QString cyrillicKc = QString::fromUtf8("\u043Avg\u0441m:"); // Cyrillic ka and es
    // (QString::fromUcs4 would drop a leading byte-order mark.)
    const auto ch = [](char32_t u) { return u > 0xFFFF ? QString::fromUcs4(&u, 1) : QString(QChar(char16_t(u))); };
    const struct Case {
        const char *name;
        QString stored;
    } damaged[] = {
        // Invisible, combining and direction characters before, inside or around the prefix.
        {"byte-order mark before", ch(0xFEFF) + good},
        {"zero-width space before", ch(0x200B) + good},
        {"left-to-right mark before", ch(0x200E) + good},
        {"right-to-left mark inside", "kv" + ch(0x200F) + "gcm:" + blob},
        {"Arabic letter marks around", ch(0x061C) + "kvgcm" + ch(0x061C) + ":" + blob},
        {"embedding around", ch(0x202B) + "kvgcm:" + ch(0x202C) + blob},
        {"isolate around", ch(0x2067) + "kvgcm:" + ch(0x2069) + blob},
        {"variation selector inside", "k" + ch(0xFE0F) + "vgcm:" + blob},
        {"supplementary variation selector", "kvgcm" + ch(0xE0100) + ":" + blob},
        {"combining accent inside", "kvg" + ch(0x0301) + "cm:" + blob},
        {"Hangul fillers", ch(0x3164) + "kvgcm" + ch(0x115F) + ":" + blob},
        {"half-width Hangul filler", ch(0xFFA0) + good},
        {"marks inside the blob", "kvgcm;" + blob.left(9) + ch(0x200B) + blob.mid(9, 7) + "\r\n" + blob.mid(16)},
        {"mark before the foreign prefix", ch(0x200E) + "dpapi:" + foreign},
        // Look-alike letters, in no table.
        {"lunate sigma", "kvg" + ch(0x03F2) + "m:" + blob},
        {"capital lunate sigma", "KVG" + ch(0x03F9) + "M:" + blob},
        {"small capitals", ch(0x1D0B) + "vg" + ch(0x1D04) + "m:" + blob},
        {"mathematical letter", ch(0x1D424) + "vgcm:" + blob},
        {"r and n for m", "kvgcrn" + blob},
        {"Latin alpha in the foreign prefix", "dp" + ch(0x0251) + "pi:" + foreign},
        {"Cyrillic look-alikes", cyrillicKc + blob},
        {"Cyrillic look-alike in the foreign prefix", QString::fromUtf8("dp\u0430pi:") + foreign},
        {"marks and look-alikes together", ch(0xFEFF) + QString::fromUtf8("KVG\u0421M ;") + blob},
        // Colons without a compatibility form, other marks, doubled ones.
        {"ratio", "kvgcm" + ch(0x2236) + blob},
        {"modifier colon", "kvgcm" + ch(0xA789) + blob},
        {"Armenian full stop", "kvgcm" + ch(0x0589) + blob},
        {"Hebrew sof pasuq", "kvgcm" + ch(0x05C3) + blob},
        {"Lisu colon", "kvgcm" + ch(0xA4FD) + blob},
        {"full stop", "kvgcm." + blob},
        {"hyphen, itself a Base64url character", "kvgcm-" + blob},
        {"equals sign", "dpapi=" + foreign},
        {"semicolon", "kvgcm;" + blob},
        {"full-width colon", "kvgcm" + ch(0xFF1A) + blob},
        {"no colon", "kvgcm" + blob},
        {"foreign prefix without its colon", "dpapi" + foreign},
        {"blank before the colon", "kvgcm :" + blob},
        {"doubled colon", "kvgcm::" + blob},
        {"doubled semicolon", "kvgcm;;" + blob},
        {"doubled prefix", "kvgcmkvgcm" + blob},
        {"doubled full-width colon", "kvgcm" + ch(0xFF1A) + ch(0xFF1A) + blob},
        // A valid value with something before or after it, or in Base64url.
        {"in double quotes", "\"" + good + "\""},
        {"in single quotes", "'" + good + "'"},
        {"NUL after", cyrillicKc + blob + QChar(0) + "x"},
        {"a blank and a word after", "kvgcm;" + blob + " and more"},
        {"a word after an unpadded one", "kvgcm " + unpadded + " word"},
        {"words before", "my kvgcm;" + blob},
        {"Base64url", "kvgcm;" + url},
        {"Base64url after look-alikes", cyrillicKc + url + "\""},
        {"foreign blob in quotes", "\"dpapi;" + foreign + "\""},
    };
    for (const Case &c : damaged) {
        SCOPED_TRACE(c.name);
        QString plain = "left over", error;
        EXPECT_FALSE(UnprotectEmailPassword(c.stored, plain, error));
        EXPECT_TRUE(plain.isEmpty());
        EXPECT_TRUE(error.contains("damaged")) << error.toStdString();
    }

    // Random Base64 that begins with the version byte, cut by blanks: every
    // place where a value of ours could end is tried and none opens.
    QByteArray random(3000, '\0');
    for (char &b : random)
        b = char(QRandomGenerator::global()->generate());
    random[0] = 1;
    QString longRandom = QString::fromLatin1(random.toBase64());
    for (qsizetype at = 64; at < longRandom.size(); at += 65)
        longRandom.insert(at, QLatin1Char(' '));
    const QString clear[] = {
        "kvgcm",
        "kvgcm;summer2024",
        "kvgcmpassword",
        "my kvgcm:pass",
        ch(0xFEFF) + QStringLiteral("kvgcm;short"),
        "dpapi;AQAAAA",
        "dpapi;" + foreign.left(26), // the header but its last byte
        cyrillicKc + "hello world",
        "kvgcm;" + QString(blob).replace(0, 1, QLatin1Char('B')), // another version byte
        "pass=" + QString::fromLatin1(QByteArray("correct horse battery staple").toBase64()),
        longRandom,
        "kvgcm;" + longRandom,
    };
    for (const QString &value : clear) {
        SCOPED_TRACE(value.left(80).toStdString());
        QString plain, error;
        EXPECT_TRUE(UnprotectEmailPassword(value, plain, error)) << error.toStdString();
        EXPECT_EQ(plain, value);
    }

    // A megabyte of candidates for a blob is refused, not searched through.
    QString plain, error;
    EXPECT_FALSE(UnprotectEmailPassword(QStringLiteral("AQAA ").repeated(200000), plain, error));
    EXPECT_TRUE(error.contains("damaged")) << error.toStdString();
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
    // Whether a disfigured value holds ours needs the key; a clear password
    // with nothing like a blob in it does not.
    EXPECT_FALSE(UnprotectEmailPassword("kvgcm;" + stored.mid(kEmailPasswordPrefix.size()), plain, error));
    EXPECT_TRUE(error.contains("chmod 600")) << error.toStdString();
    EXPECT_TRUE(UnprotectEmailPassword("legacy-pass", plain, error)) << error.toStdString();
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
    // Without a key nothing was protected here: Base64 in a clear password,
    // even with the version byte first, leaves it a password.
    const QString clear = "AQ" + QString::fromLatin1(QByteArray(60, 'x').toBase64());
    EXPECT_TRUE(UnprotectEmailPassword(clear, plain, error)) << error.toStdString();
    EXPECT_EQ(plain, clear);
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
