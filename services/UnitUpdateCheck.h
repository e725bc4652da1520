#pragma once
// What the update window decides without a window: the version rules, the
// update addresses, the metadata document, the package's local name and its
// verified download. Failures raise std::runtime_error whose UTF-8 message
// is the text to show.

#include "UnitHttpDownload.h"

#include <QByteArray>
#include <QString>

#include <functional>

// ---- version rules --------------------------------------------------------
// Trimmed; four pieces whose third is exactly "0" lose that piece
// (2.0.0.10 -> 2.0.10).
QString NormalizeVersion(const QString &version);
// -1, 0 or 1 by the dotted numbers of the normalised texts; a piece that is
// missing or not a 32-bit integer counts as 0.
int CompareVersions(const QString &a, const QString &b);
// The running program's version (from the build), normalised; empty when
// the build carries none.
QString InstalledVersion();

// ---- addresses and names --------------------------------------------------
// The address of "latest.json" under an update base address; empty stays empty.
QString BuildMetadataUrl(const QString &base);
// The package's local file name: the last segment of its address without
// the query, reduced to letters, digits, ".", "_" and "-", no leading dot;
// "BRILOKelvanta-update.zip" when nothing is left.
QString PackageFileName(const QString &url);
// "updates" beside the executable (created on every call).
QString UpdatesFolder();
// Raises unless the address is https, or plain http to a loopback host.
void CheckUpdateAddress(const QString &url);

// ---- the metadata document ----------------------------------------------
constexpr qint64 kMaxMetadataBytes = 1024 * 1024;
// The most a package whose size "latest.json" does not give may have.
constexpr qint64 kMaxUnsizedPackageBytes = qint64(1024) * 1024 * 1024;

struct TUpdateMetadata {
    QString Version;   // "version" (a number as written in the document)
    QString Url;       // "packages"."update"."url", resolved against the metadata address
    QString Sha256;    // lower case, 64 hexadecimal digits
    qint64 Bytes = 0;  // 0: not given, no size check (at most kMaxUnsizedPackageBytes)
};
// Parses "latest.json"; `metadataUrl` resolves a relative package address.
// Raises with the texts of the update window. The digest is required: a
// package is never installed unverified.
TUpdateMetadata ParseUpdateMetadata(const QByteArray &text, const QString &metadataUrl);

// ---- transfers ------------------------------------------------------------
// Progress of one step: percent 0..100 and the translated status text.
using TUpdateProgress = std::function<void(int percent, const QString &status)>;
using TUpdateLog = std::function<void(const QString &line)>;

// Time-outs and deadlines of the update transfers: the start-up check must
// not hold the program's start for long when the server cannot be reached
// or drips its answer. Redirects are followed only to addresses that
// CheckUpdateAddress accepts.
THttpTimeouts UpdateMetadataTimeouts();
THttpTimeouts UpdatePackageTimeouts();

// The whole metadata body (at most kMaxMetadataBytes), through the system's
// proxy settings; raises on a transport failure, a status outside 2xx or an
// oversized body. `finalUrl` gets the address that answered, after
// redirects: a relative package address is resolved against it.
QByteArray FetchUpdateMetadata(const QString &url, const TUpdateProgress &progress,
                               const THttpTimeouts &timeouts = UpdateMetadataTimeouts(),
                               QString *finalUrl = nullptr);

// SHA-256 of a file as 64 lower-case hexadecimal digits; raises when the
// file cannot be read.
QString FileSha256(const QString &path);

// Downloads the package to `target` + ".part", stops as soon as it passes
// the expected size (meta.Bytes when known, else at most
// kMaxUnsizedPackageBytes) or maxBytes, checks size and digest, and only then
// renames it to `target`. The digest is taken as the bytes arrive. An earlier
// file of that name is replaced only by a verified new one. Nothing is left
// behind on failure. Logs the digest lines.
void DownloadVerifiedPackage(const TUpdateMetadata &meta, const QString &target,
                             const TUpdateProgress &progress, const TUpdateLog &log, qint64 maxBytes,
                             const THttpTimeouts &timeouts = UpdatePackageTimeouts());
