#pragma once
// The service password: only a salted PBKDF2-HMAC-SHA256 hash of it is kept,
// in the settings row (`ini`.`service-password-hash`), never the password.
// Stored form: "pbkdf2-sha256$<iterations>$<salt base64>$<key base64>".

#include <QByteArray>
#include <QString>

// The hash the settings row starts with (the password the product ships with).
extern const QString kDefaultServicePasswordHash;
constexpr int kServicePasswordIterations = 100000;

// Hash of `password` with the given salt (a fresh random salt when empty).
QString MakeServicePasswordHash(const QString &password, QByteArray salt = QByteArray(),
                                int iterations = kServicePasswordIterations);
// True when `password` matches the stored hash; a malformed hash matches nothing.
bool VerifyServicePasswordHash(const QString &password, const QString &stored);
// Compares in time that does not depend on where the inputs differ.
bool ConstantTimeEquals(const QByteArray &a, const QByteArray &b);

// Adds the column when missing and gives an empty one the default hash.
void EnsureServicePasswordColumn();
// The stored hash (the default when the row holds none).
QString ReadServicePasswordHash();
// The typed password against the stored hash.
bool CheckServicePassword(const QString &password);
// Stores the hash of a new password; false with the database's message.
bool WriteServicePassword(const QString &password, QString &error);
