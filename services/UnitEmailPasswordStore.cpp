#include "UnitEmailPasswordStore.h"

#include "UnitUiLanguage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The fixed start of every Windows data-protection blob: version 1 and the
// provider's identifier.
const QByteArray kForeignHeader =
    QByteArrayLiteral("\x01\x00\x00\x00\xD0\x8C\x9D\xDF\x01\x15\xD1\x11\x8C\x7A\x00\xC0\x4F\xC2\x97\xEB");
constexpr qsizetype kMinBlobBytes = 1 + kNonceBytes + 1 + kTagBytes;
// The longest password an edit field holds: 32767 UTF-16 units, at most
// three UTF-8 bytes each.
constexpr qsizetype kMaxBlobBytes = 1 + kNonceBytes + 3 * 32767 + kTagBytes;
// Work allowed on one stored value, in bytes authenticated plus a setup
// cost per try; far beyond any real password.
constexpr qsizetype kTryCost = 4096;
constexpr qsizetype kWorkLimit = qsizetype(1) << 25;

// A character of either Base64 alphabet, as the standard one; else 0.
char Base64Char(char32_t u)
{
    if (u == '-' || u == '_')
        return u == '-' ? '+' : '/';
    const bool ok =
        (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/';
    return ok ? char(u) : '\0';
}

// Blanks and characters that show nothing (format characters, combining
// marks, variation selectors, Hangul fillers): skipped inside a run.
bool IsInvisible(char32_t u)
{
    const QChar::Category cat = QChar::category(u);
    return QChar::isSpace(u) || cat == QChar::Other_Format || cat == QChar::Mark_NonSpacing || u == 0x115F
           || u == 0x1160 || u == 0x3164 || u == 0xFFA0;
}

// A protected value anywhere in a stored text, whatever stands around it:
// a run of Base64 (either alphabet, invisible characters inside skipped)
// that decodes from one of its characters on to a Windows data-protection
// blob or to one of ours that this key authenticates. A clear password does
// not match by chance (the full header, the tag); without a key file
// nothing of ours was protected here. True as well, with `keyProblem`, when
// a candidate needs a key that cannot be read.
bool HoldsProtectedValue(const QString &stored, QString &keyProblem)
{
    TKey key;
    std::optional<TKeyRead> keyState; // read when a candidate first needs it
    qsizetype work = 0;
    // A value of ours may start anywhere in a run (after letters of a
    // damaged prefix) and ends where the run ends or an invisible stretch
    // cuts it (`gaps`).
    const auto searchRun = [&](const QByteArray &run, const std::vector<qsizetype> &gaps) {
        // The bytes from character s on are those of alignment s % 4 from byte 3 * (s / 4).
        const QByteArray aligned[] = {QByteArray::fromBase64(run), QByteArray::fromBase64(run.mid(1)),
                                      QByteArray::fromBase64(run.mid(2)), QByteArray::fromBase64(run.mid(3))};
        const qsizetype headerChars = (kForeignHeader.size() * 8 + 5) / 6;
        constexpr qsizetype minChars = (kMinBlobBytes * 8 + 5) / 6;
        for (qsizetype s = 0; s + 2 <= run.size(); ++s) {
            const char *from = aligned[s % 4].constData() + 3 * (s / 4);
            if (run.size() - s >= headerChars && QByteArray::fromRawData(from, kForeignHeader.size()) == kForeignHeader)
                return true;
            if (from[0] != kVersion)
                continue;
            for (auto e = std::lower_bound(gaps.begin(), gaps.end(), s + minChars); e != gaps.end(); ++e) {
                const qsizetype size = (*e - s) * 6 / 8;
                if (size > kMaxBlobBytes)
                    break;
                if (!keyState)
                    keyState = ReadKeyFile(EmailPasswordKeyPath(), key, keyProblem);
                if (*keyState == TKeyRead::Failed)
                    return true;
                if (*keyState == TKeyRead::Missing)
                    break;
                // A value too odd to search through is refused, not sent.
                work += size + kTryCost;
                if (work > kWorkLimit)
                    return true;
                QByteArray plain;
                if (Open(key, QByteArray::fromRawData(from, size), plain)) {
                    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
                    return true;
                }
            }
        }
        return false;
    };
    QByteArray run;
    std::vector<qsizetype> gaps;
    bool gap = false;
    // Compatibility forms (full-width, mathematical letters) stand for the
    // letters they show. In pieces: normalizing a long text at once takes
    // time growing with its square.
    for (qsizetype at = 0, end = 0; at < stored.size(); at = end) {
        end = std::min(stored.size(), at + 256);
        if (end < stored.size() && stored.at(end).isLowSurrogate())
            ++end;
        for (const uint u : stored.mid(at, end - at).normalized(QString::NormalizationForm_KD).toUcs4()) {
            if (const char c = Base64Char(u)) {
                if (gap && !run.isEmpty())
                    gaps.push_back(run.size());
                gap = false;
                run.append(c);
            } else if (IsInvisible(u)) {
                gap = true;
            } else {
                gaps.push_back(run.size());
                if (searchRun(run, gaps))
                    return true;
                run.clear();
                gaps.clear();
                gap = false;
            }
        }
    }
    gaps.push_back(run.size());
    return searchRun(run, gaps);
}

// The prefix in another letter case or after blanks: damaged, whatever
// follows.
bool BeginsLikeProtected(const QString &stored)
{
    int i = 0;
    while (i < stored.size() && (stored.at(i).isSpace() || stored.at(i).unicode() < 32))
        ++i;
    const QStringView rest = QStringView(stored).mid(i);
    return rest.startsWith(kEmailPasswordPrefix, Qt::CaseInsensitive)
           || rest.startsWith(kForeignPasswordPrefix, Qt::CaseInsensitive);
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
        QString keyProblem;
        if (BeginsLikeProtected(stored) || HoldsProtectedValue(stored, keyProblem)) {
            error = lead + (keyProblem.isEmpty() ? TranslateUiText(QStringLiteral("the stored value is damaged."))
                                                 : keyProblem);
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
