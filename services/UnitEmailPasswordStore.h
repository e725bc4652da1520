#pragma once
// Stored form of the e-mail account passwords: AES-256-GCM under a random
// key of the user's, kept in a file only its owner may read.
//
// Stored text: empty for an empty password; "kvgcm:" + Base64 of
// [version 1][12-byte nonce][ciphertext][16-byte tag] for any other; a text
// without a known prefix is an old password kept in clear. "dpapi:" values
// come from databases written on another system and cannot be read here.

#include <QString>

inline const QString kEmailPasswordPrefix = QStringLiteral("kvgcm:");
inline const QString kForeignPasswordPrefix = QStringLiteral("dpapi:");

// The folder of the key file: XDG_CONFIG_HOME (or ~/.config) +
// "/BRILOKelvanta", unless a test set another one.
QString EmailPasswordKeyFolder();
QString EmailPasswordKeyPath();
// Tests point the key file elsewhere; empty restores the default.
void SetEmailPasswordKeyFolderOverride(const QString &folder);

// The stored text of a password; creates the key file on first use. False
// with a translated message when the key cannot be had.
bool ProtectEmailPassword(const QString &plain, QString &stored, QString &error);
// The password of a stored text. False with a translated message for a
// foreign, damaged or unreadable value; the password is then empty. A value
// that begins like a protected one in another letter case or after blanks
// is damaged, never a password kept in clear; so is one holding anywhere a
// run of Base64 that decodes to a protected value (ours, authenticated by
// the key, or a Windows data-protection blob), however its prefix was
// disfigured and whatever follows it.
bool UnprotectEmailPassword(const QString &stored, QString &plain, QString &error);
// "(empty)" or "********": never the password or the stored blob.
QString PasswordDisplayText(const QString &stored);
