/*
 * Hashes and checks the service password with PBKDF2-HMAC-SHA256 and keeps the hash in the
 * settings row. MakeServicePasswordHash writes four dollar-separated fields.
 * VerifyServicePasswordHash splits, bounds and decodes those fields, derives a key from the typed
 * password with the stored salt and count, and compares it through ConstantTimeEquals. The read
 * and write routines first call EnsureServicePasswordColumn, so the column exists and a blank cell
 * holds the default hash.
 */
#include "UnitServicePassword.h"

#include "functions4all.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>

const QString kDefaultServicePasswordHash = QStringLiteral(
    "pbkdf2-sha256$100000$1Wn7WdEx7Fplc/D5+AIR9g==$5WTfpT5k45/SYd7prLRG3ZEJHkI7J3tantJ7N0CiLaA=");

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
const QString kColumn = QStringLiteral("service-password-hash");
constexpr int kKeyLength = 32;
// Bounds a stored count so a tampered row cannot stall the window.
constexpr int kMaxIterations = 10000000;

QByteArray DeriveKey(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, kKeyLength);
}

} // namespace

QString MakeServicePasswordHash(const QString &password, QByteArray salt, int iterations)
{
    // An empty salt is replaced by 16 bytes from the system generator; a given salt is used as it
    // stands.
    if (salt.isEmpty()) {
        salt.resize(16);
        for (char &c : salt)
            c = char(QRandomGenerator::system()->bounded(256));
    }
    const QByteArray key = DeriveKey(password, salt, iterations);
    // 16 salt bytes become 24 base64 characters and the 32-byte key becomes 44.
    return kScheme + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$')
           + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(key.toBase64());
}

bool ConstantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Different lengths make diff non-zero from the start, and the loop still runs over the
    // shorter length with no early exit.
    unsigned diff = unsigned(a.size() ^ b.size());
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        diff |= unsigned(uchar(a.at(i)) ^ uchar(b.at(i)));
    return diff == 0;
}

bool VerifyServicePasswordHash(const QString &password, const QString &stored)
{
    // Base64 text never contains '$', so a well-formed hash splits into exactly four parts.
    const QStringList parts = stored.trimmed().split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok, 10);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    // A decoding error, an empty salt or a key that is not 32 bytes matches nothing.
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != kKeyLength)
        return false;
    return ConstantTimeEquals(DeriveKey(password, salt.decoded, iterations), key.decoded);
}

void EnsureServicePasswordColumn()
{
    bool readOk = false;
    if (!ColumnExists(QStringLiteral("ini"), kColumn, &readOk) && readOk)
        DbExec(QStringLiteral("ALTER TABLE `ini` ADD COLUMN ") + SqlIdent(kColumn) + QStringLiteral(" TEXT"));
    // Fills a NULL or blank cell in every `ini` row with the default hash.
    DbExec(QStringLiteral("UPDATE `ini` SET ") + SqlIdent(kColumn) + QLatin1Char('=')
           + SqlQuote(kDefaultServicePasswordHash) + QStringLiteral(" WHERE ") + SqlIdent(kColumn)
           + QStringLiteral(" IS NULL OR TRIM(") + SqlIdent(kColumn) + QStringLiteral(")=''"));
}

QString ReadServicePasswordHash()
{
    EnsureServicePasswordColumn();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(") + SqlIdent(kColumn) + QStringLiteral(",'') FROM `ini` LIMIT 1"));
    const QString stored = TableCell(rows, 0, 0).trimmed();
    // A missing row or a failed read (the silent select then returns no rows) falls back to the
    // default.
    return stored.isEmpty() ? kDefaultServicePasswordHash : stored;
}

bool CheckServicePassword(const QString &password)
{
    return VerifyServicePasswordHash(password, ReadServicePasswordHash());
}

bool WriteServicePassword(const QString &password, QString &error)
{
    EnsureServicePasswordColumn();
    // No WHERE clause: every `ini` row gets the hash, which has a fresh salt each time, so the
    // same password is stored as a different text.
    return DbTryExec(QStringLiteral("UPDATE `ini` SET ") + SqlIdent(kColumn) + QLatin1Char('=')
                         + SqlQuote(MakeServicePasswordHash(password)),
                     error);
}
