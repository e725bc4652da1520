#include "UnitEmailPasswordStore.h"

#include "UnitUiLanguage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr char kVersion = 1;
// Binds a blob to its use: a value copied from another field does not open.
const QByteArray kAad = QByteArrayLiteral("BRILOKelvanta email password v1");

QString &FolderOverride()
{
    static QString folder;
    return folder;
}

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Wipes key material when it goes out of scope.
struct TKey {
    unsigned char bytes[kKeyBytes] = {};
    ~TKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

enum class TKeyRead { Ok, Missing, Failed };

TKeyRead ReadKeyFile(const QString &path, TKey &key, QString &reason)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return TKeyRead::Missing;
        reason = TranslateUiText(QStringLiteral("the key file cannot be opened: ")) + path + QStringLiteral(" (")
                 + ErrnoText(errno) + QLatin1Char(')');
        return TKeyRead::Failed;
    }
    struct stat st {};
    TKeyRead result = TKeyRead::Failed;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = TranslateUiText(QStringLiteral("the key file is not a regular file: ")) + path;
    } else if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        reason = TranslateUiText(QStringLiteral(
                     "the key file may be read or changed by other users; only its owner may have access (chmod 600): "))
                 + path;
    } else if (st.st_size != kKeyBytes || ::read(fd, key.bytes, kKeyBytes) != kKeyBytes) {
        reason = TranslateUiText(QStringLiteral("the key file is damaged: ")) + path;
    } else {
        result = TKeyRead::Ok;
    }
    ::close(fd);
    return result;
}

// Writes a new key beside its final name and links it there, so a reader
// never sees half a key and two programs starting at once share one key.
bool CreateKeyFile(const QString &path, QString &reason)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        reason = TranslateUiText(QStringLiteral("the key folder cannot be created: ")) + folder;
        return false;
    }
    QByteArray temp = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temp.data()); // mode 0600
    if (fd < 0) {
        reason = TranslateUiText(QStringLiteral("the key file cannot be created: ")) + path + QStringLiteral(" (")
                 + ErrnoText(errno) + QLatin1Char(')');
        return false;
    }
    TKey key;
    bool ok = RAND_bytes(key.bytes, kKeyBytes) == 1 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0
              && ::write(fd, key.bytes, kKeyBytes) == kKeyBytes && ::fsync(fd) == 0;
    const int writeErr = errno;
    ::close(fd);
    if (ok && ::link(temp.constData(), QFile::encodeName(path).constData()) != 0 && errno != EEXIST) {
        ok = false;
        reason = TranslateUiText(QStringLiteral("the key file cannot be created: ")) + path + QStringLiteral(" (")
                 + ErrnoText(errno) + QLatin1Char(')');
    } else if (!ok) {
        reason = TranslateUiText(QStringLiteral("the key file cannot be created: ")) + path + QStringLiteral(" (")
                 + ErrnoText(writeErr) + QLatin1Char(')');
    }
    ::unlink(temp.constData());
    return ok;
}

using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool Seal(const TKey &key, const QByteArray &plain, QByteArray &blob)
{
    unsigned char nonce[kNonceBytes];
    if (RAND_bytes(nonce, kNonceBytes) != 1)
        return false;
    TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) != 1)
        return false;
    int len = 0;
    if (EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(kAad.constData()),
                          int(kAad.size()))
        != 1)
        return false;
    QByteArray out(1 + kNonceBytes + plain.size() + kTagBytes, '\0');
    out[0] = kVersion;
    std::memcpy(out.data() + 1, nonce, kNonceBytes);
    auto *ct = reinterpret_cast<unsigned char *>(out.data() + 1 + kNonceBytes);
    if (EVP_EncryptUpdate(ctx.get(), ct, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                          int(plain.size()))
        != 1)
        return false;
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), ct + len, &tail) != 1)
        return false;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, ct + plain.size()) != 1)
        return false;
    blob = out;
    return true;
}

bool Open(const TKey &key, const QByteArray &blob, QByteArray &plain)
{
    if (blob.size() < 1 + kNonceBytes + kTagBytes || blob.at(0) != kVersion)
        return false;
    const auto *nonce = reinterpret_cast<const unsigned char *>(blob.constData() + 1);
    const int ctLen = int(blob.size()) - 1 - kNonceBytes - kTagBytes;
    const auto *ct = nonce + kNonceBytes;
    QByteArray tag = blob.right(kTagBytes);
    TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) != 1)
        return false;
    int len = 0;
    if (EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(kAad.constData()),
                          int(kAad.size()))
        != 1)
        return false;
    QByteArray out(ctLen, '\0');
    auto *pt = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_DecryptUpdate(ctx.get(), pt, &len, ct, ctLen) != 1)
        return false;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1)
        return false;
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), pt + len, &tail) != 1) {
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        return false;
    }
    plain = out;
    return true;
}

// Characters that stand invisibly or as blanks before a damaged value.
bool IsLeadingJunk(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || u < 32 || u == 0xFEFF || u == 0x200B || u == 0x200C || u == 0x200D || u == 0x2060
           || u == 0x00AD;
}

// A letter of the two prefixes written with a look-alike from another
// script (Cyrillic, Greek), as editors and converters sometimes do.
QChar Unconfused(QChar c)
{
    switch (c.unicode()) {
    case 0x0430: case 0x0410: case 0x03B1: case 0x0391: return QLatin1Char('a');
    case 0x0441: case 0x0421: case 0x03F2: case 0x03F9: return QLatin1Char('c');
    case 0x0501: case 0x0500: return QLatin1Char('d');
    case 0x0261: case 0x050D: return QLatin1Char('g');
    case 0x0456: case 0x0406: case 0x04CF: case 0x04C0: case 0x03B9: case 0x0399: return QLatin1Char('i');
    case 0x043A: case 0x041A: case 0x03BA: case 0x039A: return QLatin1Char('k');
    case 0x043C: case 0x041C: case 0x039C: return QLatin1Char('m');
    case 0x0440: case 0x0420: case 0x03C1: case 0x03A1: return QLatin1Char('p');
    case 0x0475: case 0x0474: case 0x03BD: return QLatin1Char('v');
    default: return c.toLower();
    }
}

// Base64 of a blob of the protected form: at least the smallest blob
// (version, nonce, one byte, tag) with our version byte, or a Windows
// data-protection blob (its version word 1).
bool LooksLikeBlob(const QString &text, bool foreign)
{
    QString compact;
    for (const QChar c : text)
        if (!c.isSpace())
            compact += c;
    const auto decoded =
        QByteArray::fromBase64Encoding(compact.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray &blob = *decoded;
    if (foreign)
        return blob.size() >= 20 && blob.startsWith(QByteArrayLiteral("\x01\x00\x00\x00"));
    return blob.size() >= 1 + kNonceBytes + 1 + kTagBytes && blob.at(0) == kVersion;
}

// A value meant to be protected whose prefix was damaged: sending it as a
// password would leak the blob. Other letter case or blanks before the
// prefix are enough; the rarer damage (invisible characters, look-alike
// letters, the colon lost, doubled by a blank or turned into ";" or its
// full-width form) counts only when a blob of the protected form follows,
// so that a clear password that merely begins with such letters stays one.
bool LooksProtected(const QString &stored)
{
    int i = 0;
    while (i < stored.size() && (stored.at(i).isSpace() || stored.at(i).unicode() < 32))
        ++i;
    const QStringView rest = QStringView(stored).mid(i);
    if (rest.startsWith(kEmailPasswordPrefix, Qt::CaseInsensitive)
        || rest.startsWith(kForeignPasswordPrefix, Qt::CaseInsensitive))
        return true;

    // Compatibility forms (full-width letters and colons) become plain ones.
    const QString text = stored.normalized(QString::NormalizationForm_KC);
    int at = 0;
    while (at < text.size() && IsLeadingJunk(text.at(at)))
        ++at;
    for (const QString &prefix : {kEmailPasswordPrefix, kForeignPasswordPrefix}) {
        const QString word = prefix.left(prefix.size() - 1); // without the colon
        if (text.size() - at < word.size())
            continue;
        bool same = true;
        for (int k = 0; k < word.size() && same; ++k)
            same = Unconfused(text.at(at + k)) == word.at(k);
        if (!same)
            continue;
        int j = at + word.size();
        while (j < text.size() && text.at(j).isSpace())
            ++j;
        if (j < text.size() && (text.at(j) == QLatin1Char(':') || text.at(j) == QLatin1Char(';')))
            ++j;
        if (LooksLikeBlob(text.mid(j), prefix == kForeignPasswordPrefix))
            return true;
    }
    return false;
}

} // namespace

QString EmailPasswordKeyFolder()
{
    if (!FolderOverride().isEmpty())
        return FolderOverride();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/BRILOKelvanta");
}

QString EmailPasswordKeyPath() { return EmailPasswordKeyFolder() + QStringLiteral("/email-password.key"); }

void SetEmailPasswordKeyFolderOverride(const QString &folder) { FolderOverride() = folder; }

bool ProtectEmailPassword(const QString &plain, QString &stored, QString &error)
{
    stored.clear();
    error.clear();
    if (plain.isEmpty())
        return true;
    const QString path = EmailPasswordKeyPath();
    const QString lead = TranslateUiText(QStringLiteral("Could not protect the email password: "));
    TKey key;
    QString reason;
    TKeyRead read = ReadKeyFile(path, key, reason);
    if (read == TKeyRead::Missing) {
        if (!CreateKeyFile(path, reason)) {
            error = lead + reason;
            return false;
        }
        read = ReadKeyFile(path, key, reason);
        if (read == TKeyRead::Missing)
            reason = TranslateUiText(QStringLiteral("the key file is missing: ")) + path;
    }
    if (read != TKeyRead::Ok) {
        error = lead + reason;
        return false;
    }
    QByteArray utf8 = plain.toUtf8();
    QByteArray blob;
    const bool sealed = Seal(key, utf8, blob);
    OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
    if (!sealed) {
        error = lead + TranslateUiText(QStringLiteral("the encryption failed."));
        return false;
    }
    stored = kEmailPasswordPrefix + QString::fromLatin1(blob.toBase64());
    return true;
}

bool UnprotectEmailPassword(const QString &stored, QString &plain, QString &error)
{
    plain.clear();
    error.clear();
    if (stored.isEmpty())
        return true;
    const QString lead = TranslateUiText(QStringLiteral("Could not read the protected email password: "));
    if (stored.startsWith(kForeignPasswordPrefix)) {
        error = lead + TranslateUiText(QStringLiteral(
                    "it was protected on another computer for its user and cannot be read here. Type the password "
                    "again and save."));
        return false;
    }
    if (!stored.startsWith(kEmailPasswordPrefix)) {
        if (LooksProtected(stored)) {
            error = lead + TranslateUiText(QStringLiteral("the stored value is damaged."));
            return false;
        }
        plain = stored; // an old password kept in clear
        return true;
    }
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kEmailPasswordPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        error = lead + TranslateUiText(QStringLiteral("the stored value is damaged."));
        return false;
    }
    const QString path = EmailPasswordKeyPath();
    TKey key;
    QString reason;
    const TKeyRead read = ReadKeyFile(path, key, reason);
    if (read == TKeyRead::Missing) {
        error = lead + TranslateUiText(QStringLiteral("the key file is missing: ")) + path;
        return false;
    }
    if (read != TKeyRead::Ok) {
        error = lead + reason;
        return false;
    }
    QByteArray utf8;
    if (!Open(key, *decoded, utf8)) {
        error = lead
                + TranslateUiText(QStringLiteral("the stored value was changed or was protected with another key."));
        return false;
    }
    plain = QString::fromUtf8(utf8);
    OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
    return true;
}

QString PasswordDisplayText(const QString &stored)
{
    return stored.isEmpty() ? TranslateUiText(QStringLiteral("(empty)")) : QStringLiteral("********");
}
