/*
 * Holds the update logic that needs no window: it compares dotted version texts, builds and vets
 * update addresses, fetches and parses the metadata document, and downloads and verifies the
 * package. FetchUpdateMetadata returns the body and the address that answered. ParseUpdateMetadata
 * turns that body into a TUpdateMetadata whose Url is resolved against that address.
 * DownloadVerifiedPackage then streams the package into a ".part" file, hashing it on the way, and
 * renames it only after size and digest match. The first address of each transfer passes
 * CheckUpdateAddress, and failures surface as std::runtime_error carrying the message to show.
 */
#include "UnitUpdateCheck.h"

#include "UnitUiLanguage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <cctype>
#include <cmath>
#include <stdexcept>

namespace {

// Every failure in this unit leaves through here; toStdString gives UTF-8, which
// UpdateAddressRefusal reads back with QString::fromUtf8.
[[noreturn]] void Raise(const QString &message) { throw std::runtime_error(message.toStdString()); }

// Characters up to the blank go at both ends, as the version rules say.
QString TrimLow(const QString &text)
{
    // QString::trimmed removes only whitespace, but here every code unit up to 32 counts, so
    // control characters such as \x01 also go: " 2.0\t" becomes "2.0" and an all-blank text
    // becomes empty.
    int b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= 32)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

// One numeric piece of a split version. An index past the end, an empty piece or a non-decimal
// text such as "x" or "3a" all give 0, which lets "2.1" equal "2.1.0" in CompareVersions.
int VersionPiece(const QStringList &pieces, int i)
{
    if (i >= pieces.size())
        return 0;
    bool ok = false;
    const int v = pieces.at(i).toInt(&ok, 10);
    return ok ? v : 0;
}

bool IsLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Builds "<what> failed. Network error <code> (<text>). URL: <url>" and leaves out the parenthesis
// when the transfer gives no error text.
QString TransferFailure(const QString &what, const THttpTransfer &t, const QString &url)
{
    QString text = what + QStringLiteral(" failed. Network error ") + QString::number(t.errorCode);
    if (!t.errorText.isEmpty())
        text += QStringLiteral(" (") + t.errorText + QLatin1Char(')');
    return text + QStringLiteral(". URL: ") + url;
}

// The number of a top-level member as it is written in the document: the
// JSON reader keeps only its value, and 2.10 would become 2.1. Empty when
// the member is not found in plain form.
QString TopLevelNumberText(const QByteArray &json, const QByteArray &key)
{
    // A small scanner, not a parser. It skips whole strings (honouring backslash escapes) and
    // counts nesting by braces and brackets. A string counts as a key only at depth 1, right after
    // the root's opening brace or a comma.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const qsizetype n = json.size();
    QString found;
    int depth = 0;
    // keyNext is true only while the next string at depth 1 would be a member name; a key clears
    // it, so the string value that follows is never taken for a key.
    bool keyNext = false;
    for (qsizetype i = 0; i < n;) {
        const char c = json.at(i);
        if (c == '"') {
            qsizetype j = i + 1;
            // Runs to the end of the input when the closing quote never comes, which then ends the
            // outer loop too.
            for (bool escaped = false; j < n; ++j) {
                if (escaped)
                    escaped = false;
                else if (json.at(j) == '\\')
                    escaped = true;
                else if (json.at(j) == '"')
                    break;
            }
            const QByteArray text = json.mid(i + 1, j - i - 1);
            i = j + 1;
            // Strings inside nested objects or arrays, and string values at depth 1, are passed
            // over here.
            if (depth != 1 || !keyNext)
                continue;
            keyNext = false;
            while (i < n && blank(json.at(i)))
                ++i;
            // The colon and the blanks around it are stepped over, so i lands on the first
            // character of the value.
            if (i < n && json.at(i) == ':')
                ++i;
            while (i < n && blank(json.at(i)))
                ++i;
            // Only number characters are collected. For {"version": 2.10} the text is "2.10",
            // while a string value gives an empty text because the scan stops at its quote. A
            // repeated key leaves the last one found.
            if (text == key) {
                qsizetype k = i;
                while (k < n && (std::isdigit(static_cast<unsigned char>(json.at(k))) || json.at(k) == '.'
                                 || json.at(k) == '-' || json.at(k) == '+' || json.at(k) == 'e' || json.at(k) == 'E'))
                    ++k;
                found = QString::fromLatin1(json.mid(i, k - i));
            }
            continue;
        }
        // Only the root object's own brace turns keyNext on. Entering any nested container clears
        // it, and the comma after that container at depth 1 sets it again.
        if (c == '{' || c == '[') {
            ++depth;
            keyNext = c == '{' && depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            keyNext = true;
        }
        ++i;
    }
    return found;
}

// "version" may be a number: taken as its text, digits as written.
QString VersionText(const QJsonValue &version, const QByteArray &json)
{
    // A string version is used trimmed. A value that is neither number nor string, such as true or
    // an object, gives an empty text, which ParseUpdateMetadata refuses.
    if (!version.isDouble())
        return version.toString().trimmed();
    const double value = version.toDouble();
    const QString written = TopLevelNumberText(json, QByteArrayLiteral("version"));
    bool ok = false;
    // The written text is used only when it reads back as the same number, so stray characters the
    // scanner picked up are not kept. 2.10 stays "2.10", but without a plain-form match the value
    // prints in its shortest form, "2.1".
    if (!written.isEmpty() && written.toDouble(&ok) == value && ok)
        return written;
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The failures of a transfer, in the texts of the update window; `reading`
// names the step after the answer began.
void RaiseOnTransfer(const QString &what, const QString &reading, const THttpTransfer &t,
                     const QString &url)
{
    // Raise never returns, so no case falls into the next. TooLarge is left to the callers, which
    // report it with their own limit; None means the transport succeeded, and the status is
    // checked separately.
    switch (t.failure) {
    case THttpTransfer::Failure::Cancelled:
        Raise(what + QStringLiteral(" cancelled by the user. URL: ") + url);
    case THttpTransfer::Failure::Request:
    case THttpTransfer::Failure::Redirect:
        Raise(TransferFailure(what, t, url));
    case THttpTransfer::Failure::Read:
        Raise(TransferFailure(reading, t, url));
    case THttpTransfer::Failure::TooLarge:
    case THttpTransfer::Failure::None:
        break;
    }
}

// Redirect targets obey the rule of the first address.
QString UpdateAddressRefusal(const QString &url)
{
    // Turns the exception of CheckUpdateAddress into its message; an empty result means the
    // address is accepted. HttpGet is given this function to judge redirect targets.
    try {
        CheckUpdateAddress(url);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

void RaiseOnStatus(const QString &what, const THttpTransfer &t, const QString &url)
{
    // StatusOk decides acceptance. Otherwise the message reads like "... HTTP status 404 Not
    // Found. URL: ...", with the reason phrase only when the server sent one.
    if (t.StatusOk())
        return;
    QString status = QString::number(t.status);
    if (!t.reason.isEmpty())
        status += QLatin1Char(' ') + t.reason;
    Raise(what + QStringLiteral(" failed. The server answered with HTTP status ") + status
          + QStringLiteral(". URL: ") + url);
}

} // namespace

// ---- version rules ----------------------------------------------------------------

QString NormalizeVersion(const QString &version)
{
    const QString trimmed = TrimLow(version);
    const QStringList pieces = trimmed.split(QLatin1Char('.'));
    if (pieces.size() == 4 && pieces.at(2) == QLatin1String("0"))
        return pieces.at(0) + QLatin1Char('.') + pieces.at(1) + QLatin1Char('.') + pieces.at(3);
    return trimmed;
}

int CompareVersions(const QString &a, const QString &b)
{
    const QStringList pa = NormalizeVersion(a).split(QLatin1Char('.'));
    const QStringList pb = NormalizeVersion(b).split(QLatin1Char('.'));
    const int n = std::max(pa.size(), pb.size());
    for (int i = 0; i < n; ++i) {
        const int va = VersionPiece(pa, i), vb = VersionPiece(pb, i);
        if (va != vb)
            return va > vb ? 1 : -1;
    }
    return 0;
}

QString InstalledVersion()
{
#ifdef KELVANTA_VERSION
    // The build passes the version as a string macro; a build without it has no installed version
    // to compare.
    return NormalizeVersion(QStringLiteral(KELVANTA_VERSION));
#else
    return QString();
#endif
}

// ---- addresses and names ----------------------------------------------------------

QString BuildMetadataUrl(const QString &base)
{
    QString url = TrimLow(base);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    if (url.size() >= 11 && url.endsWith(QLatin1String("latest.json"), Qt::CaseInsensitive))
        return url;
    if (!url.isEmpty())
        url += QStringLiteral("/latest.json");
    return url;
}

QString PackageFileName(const QString &url)
{
    QString name = url;
    const int cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    const int query = name.indexOf(QLatin1Char('?'));
    if (query >= 0)
        name.truncate(query);
    // Only a plain file name inside "updates": no separators, no control
    // characters, no hidden or relative names.
    QString safe;
    // Every other character is dropped, not replaced, so no separator, space or control character
    // survives.
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_' || u == '-')
            safe += c;
    }
    // Leading dots go after filtering: ".hidden.zip" becomes "hidden.zip", and a name made only of
    // dots becomes empty and falls back to the default name.
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    safe.truncate(200);
    return safe.isEmpty() ? QStringLiteral("BRILOKelvanta-update.zip") : safe;
}

QString UpdatesFolder()
{
    // The program's folder is the working directory (set at start).
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("updates"));
    // Created on every call, so callers can write into the returned path straight away.
    QDir().mkpath(folder);
    return folder;
}

void CheckUpdateAddress(const QString &url)
{
    // StrictMode makes QUrl reject malformed input instead of repairing it, so such text fails
    // isValid below.
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty())
        Raise(QStringLiteral("The update address is not a valid web address: ") + url);
    // https is accepted for any host and plain http only for a loopback host. Every other scheme,
    // such as ftp or file, is refused.
    if (scheme == QLatin1String("https"))
        return;
    if (scheme == QLatin1String("http") && IsLoopbackHost(u.host()))
        return;
    Raise(QStringLiteral("Updates are accepted only over https:// (certificate checked). Address: ") + url);
}

// ---- metadata -----------------------------------------------------------------------

TUpdateMetadata ParseUpdateMetadata(const QByteArray &text, const QString &metadataUrl)
{
    // The checks run in document order, and the first missing or malformed member raises with its
    // member path in the message.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        Raise(QStringLiteral("latest.json is not valid JSON: ") + error.errorString()
              + QStringLiteral(" at offset ") + QString::number(error.offset) + QLatin1Char('.'));
    if (!doc.isObject())
        Raise(QStringLiteral("latest.json root is not an object."));
    const QJsonObject root = doc.object();
    TUpdateMetadata meta;
    // The raw text is passed along so that a numeric version keeps its digits as written.
    meta.Version = VersionText(root.value(QLatin1String("version")), text);
    if (meta.Version.isEmpty())
        Raise(QStringLiteral("latest.json does not contain version."));
    const QJsonValue packages = root.value(QLatin1String("packages"));
    if (!packages.isObject())
        Raise(QStringLiteral("latest.json does not contain packages object."));
    const QJsonValue update = packages.toObject().value(QLatin1String("update"));
    if (!update.isObject())
        Raise(QStringLiteral("latest.json does not contain packages.update object."));
    const QJsonObject pkg = update.toObject();

    const QString url = pkg.value(QLatin1String("url")).toString().trimmed();
    if (url.isEmpty())
        Raise(QStringLiteral("latest.json does not contain packages.update.url."));
    meta.Url = QUrl(metadataUrl).resolved(QUrl(url)).toString();

    const QJsonValue sha = pkg.value(QLatin1String("sha256"));
    if (!sha.isString() || sha.toString().trimmed().isEmpty())
        Raise(QStringLiteral("latest.json does not contain packages.update.sha256."));
    // Trimmed and lowered before the pattern test, so an upper-case digest from the server is
    // accepted and stored in lower case.
    meta.Sha256 = sha.toString().trimmed().toLower();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(meta.Sha256).hasMatch())
        Raise(QStringLiteral("latest.json packages.update.sha256 is not 64 hexadecimal digits."));

    // Optional: missing, null or 0 means the size is not checked.
    const QJsonValue bytes = pkg.value(QLatin1String("bytes"));
    if (!bytes.isUndefined() && !bytes.isNull()) {
        const double b = bytes.toDouble(-1);
        // Refused: a string such as "123", a negative or fractional number, or one above 2^53,
        // past which a double cannot hold every whole number. 0 is accepted and means unchecked.
        if (!bytes.isDouble() || !std::isfinite(b) || b < 0 || b > 9007199254740992.0 || std::floor(b) != b)
            Raise(QStringLiteral("latest.json packages.update.bytes is not a whole number of bytes."));
        meta.Bytes = qint64(b);
    }
    return meta;
}

// ---- transfers ------------------------------------------------------------------------

// The metadata is small: the connect time-out and a few seconds for the rest.
THttpTimeouts UpdateMetadataTimeouts() { return THttpTimeouts{3000, 1000, 5000, 3000 + 5000}; }
// A package may be large: its deadline follows its size at a slow but real
// rate of 64 KiB/s (a 50 MB package: about 13 minutes).
THttpTimeouts UpdatePackageTimeouts() { return THttpTimeouts{5000, 5000, 30000, 0, 64 * 1024}; }

QByteArray FetchUpdateMetadata(const QString &url, const TUpdateProgress &progress,
                               const THttpTimeouts &timeouts, QString *finalUrl)
{
    // The first address is vetted before any network activity; redirect targets are judged during
    // the transfer through UpdateAddressRefusal.
    CheckUpdateAddress(url);
    if (progress)
        progress(5, TranslateUiText(QStringLiteral("Connecting")));
    QByteArray body;
    // oversized records why the sink refused a block, so the size message wins over whatever
    // failure the transfer then reports.
    bool oversized = false;
    bool reading = false;
    // Appending stops before the body could pass kMaxMetadataBytes, and a refused block is not
    // stored at all.
    const THttpSink sink = [&](const QByteArray &block) {
        if (body.size() + block.size() > kMaxMetadataBytes) {
            oversized = true;
            return false;
        }
        body.append(block);
        return true;
    };
    // The first progress callback marks the start of the answer. The status moves from 5 to 25
    // percent once, and later callbacks change nothing.
    const THttpProgress onProgress = [&](qint64, qint64) {
        if (!reading && progress) {
            reading = true;
            progress(25, TranslateUiText(QStringLiteral("Reading update metadata")));
        }
    };
    const THttpTransfer t = HttpGet(url, THttpAccess::SystemProxy, timeouts, onProgress, sink,
                                    kMaxMetadataBytes, UpdateAddressRefusal, THttpBody::Text);
    // Checked before the transport and status checks, so an oversized answer is always reported as
    // such, whichever way the limit was hit.
    if (oversized || t.failure == THttpTransfer::Failure::TooLarge)
        Raise(QStringLiteral("Update metadata is larger than 1 MiB. URL: ") + url);
    RaiseOnTransfer(QStringLiteral("Update metadata request"), QStringLiteral("Reading update metadata"), t, url);
    RaiseOnStatus(QStringLiteral("Update metadata request"), t, url);
    if (finalUrl)
        *finalUrl = t.finalUrl.isEmpty() ? url : t.finalUrl;
    return body;
}

QString FileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Raise(QStringLiteral("Could not read ") + path + QStringLiteral(": ") + file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads 64 KiB at a time, so memory does not grow with the file. An empty block with an error
    // set raises instead of giving the digest of a truncated file.
    while (!file.atEnd()) {
        const QByteArray block = file.read(65536);
        if (block.isEmpty() && file.error() != QFileDevice::NoError)
            Raise(QStringLiteral("Could not read ") + path + QStringLiteral(": ") + file.errorString());
        hash.addData(block);
    }
    // toHex gives lower-case digits, the same form ParseUpdateMetadata stores.
    return QString::fromLatin1(hash.result().toHex());
}

void DownloadVerifiedPackage(const TUpdateMetadata &meta, const QString &target,
                             const TUpdateProgress &progress, const TUpdateLog &log, qint64 maxBytes,
                             const THttpTimeouts &timeouts)
{
    // A limit of zero or less is refused before any file is touched.
    if (maxBytes <= 0)
        Raise(QStringLiteral("The update package has no size limit."));
    QDir().mkpath(QFileInfo(target).absolutePath());
    // The bytes go to a sibling ".part" file; target itself is touched only after verification.
    const QString part = target + QStringLiteral(".part");
    // The package address comes from the metadata document and is vetted here, because
    // ParseUpdateMetadata does not vet it.
    CheckUpdateAddress(meta.Url);
    // A part file left by an earlier run is removed before writing.
    QFile::remove(part);
    // Removes the part file on every exit, raised or not, unless keep has been set after the
    // rename. It is declared before file, so it is destroyed after file and the part is already
    // closed when it is removed.
    struct PartGuard {
        QString path;
        bool keep = false;
        ~PartGuard()
        {
            if (!keep)
                QFile::remove(path);
        }
    } guard{part};

    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Raise(QStringLiteral("Could not create ") + part + QStringLiteral(": ") + file.errorString());
    if (progress)
        progress(0, TranslateUiText(QStringLiteral("Connecting")));

    const bool sized = meta.Bytes > 0;
    // With a known size, the transfer stops at the smaller of it and maxBytes: with Bytes 50000000
    // and maxBytes 100000000 it stops at the first byte past 50000000. Without a size it stops at
    // maxBytes, capped at kMaxUnsizedPackageBytes.
    const qint64 limit = sized ? std::min(meta.Bytes, maxBytes) : std::min(maxBytes, kMaxUnsizedPackageBytes);
    qint64 total = 0;
    bool tooLong = false;
    // Hashed as it arrives: a large package is not read a second time after
    // the transfer, which the start-up check has no time for.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QString writeError;
    int lastPercent = -1;
    QElapsedTimer shown;
    const THttpSink sink = [&](const QByteArray &block) {
        // A block that would cross the limit is refused whole and is never written or hashed.
        if (total + block.size() > limit) {
            tooLong = true;
            return false;
        }
        if (file.write(block) != block.size()) {
            writeError = file.errorString();
            return false;
        }
        hash.addData(block);
        total += block.size();
        if (!progress)
            return true;
        if (sized) {
            // Rounded to the nearest percent: with Bytes 1000, 4 bytes give (400 + 500) / 1000 = 0
            // and 5 bytes give 1. The status is sent only when the percent changes, and since the
            // percent never falls that is at most 101 times.
            const int percent = int(std::min<qint64>(100, (total * 100 + meta.Bytes / 2) / meta.Bytes));
            if (percent != lastPercent) {
                lastPercent = percent;
                progress(percent, TranslateUiText(QStringLiteral("Downloading ")) + QString::number(percent)
                                      + QLatin1Char('%'));
            }
        } else if (!shown.isValid() || shown.elapsed() >= 100) {
            shown.start();
            progress(50, TranslateUiText(QStringLiteral("Downloading ")) + QString::number(total)
                             + TranslateUiText(QStringLiteral(" bytes")));
        }
        return true;
    };
    // No separate progress callback is passed; all progress comes from the sink as bytes arrive.
    const THttpTransfer t = HttpGet(meta.Url, THttpAccess::SystemProxy, timeouts, THttpProgress(), sink, limit,
                                    UpdateAddressRefusal, THttpBody::Zip);
    // Closed before the checks, so buffered data is flushed and file.error reflects the final
    // write.
    file.close();
    // The order of the checks decides the message: size overrun, then local write error, then
    // transport, then HTTP status, then a package that is too short.
    if ((tooLong || t.failure == THttpTransfer::Failure::TooLarge) && sized)
        Raise(QStringLiteral("Downloaded size mismatch. Expected %1 bytes, got more.").arg(meta.Bytes));
    if (tooLong || t.failure == THttpTransfer::Failure::TooLarge)
        Raise(QStringLiteral("The update package is larger than %1 bytes, the most accepted when latest.json does "
                             "not give its size.")
                  .arg(limit));
    if (!writeError.isEmpty())
        Raise(QStringLiteral("Could not write ") + part + QStringLiteral(": ") + writeError);
    RaiseOnTransfer(QStringLiteral("Download request"), QStringLiteral("Reading the update package"), t, meta.Url);
    RaiseOnStatus(QStringLiteral("Download request"), t, meta.Url);
    if (file.error() != QFileDevice::NoError)
        Raise(QStringLiteral("Could not write ") + part + QStringLiteral(": ") + file.errorString());
    // A package that ended early passes the transport checks but is caught here.
    if (sized && total != meta.Bytes)
        Raise(QStringLiteral("Downloaded size mismatch. Expected %1 bytes, got %2 bytes.").arg(meta.Bytes).arg(total));

    if (progress)
        progress(95, TranslateUiText(QStringLiteral("Verifying package")));
    // The digest was built as the blocks arrived, so the part file is not read a second time.
    const QString digest = QString::fromLatin1(hash.result().toHex());
    if (log) {
        log(TranslateUiText(QStringLiteral("Expected SHA256: ")) + meta.Sha256);
        log(TranslateUiText(QStringLiteral("Downloaded SHA256: ")) + digest);
    }
    if (digest.compare(meta.Sha256, Qt::CaseInsensitive) != 0)
        Raise(QStringLiteral("Downloaded package integrity check failed. Expected SHA256 ") + meta.Sha256
              + QStringLiteral(", got ") + digest + QLatin1Char('.'));
    // Only a verified package replaces an earlier one of its name.
    QFile::remove(target);
    // keep is set only after a successful rename, so a failed rename still leaves the guard to
    // delete the part.
    if (!QFile::rename(part, target))
        Raise(QStringLiteral("Could not rename ") + part + QStringLiteral(" to ") + target + QLatin1Char('.'));
    guard.keep = true;
    if (log)
        log(TranslateUiText(QStringLiteral("SHA256 verified.")));
}
