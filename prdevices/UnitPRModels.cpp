/*
 * Turns the SQLite register-map tables, the JSON catalog and the PR data folder into what the PR
 * devices window shows about a model, and checks file names and web links before they are used.
 * Model names come from table names built as a model text plus a fixed suffix, and the register
 * map and display-unit queries rebuild those names and pass them through QuoteSqlIdentifier. The
 * catalog is parsed once by LoadPRCatalog and then queried per model by PRCatalogEntry. File
 * lookups go through ExistingDataFile, which uses the folder set by SetPRCatalogFolder or, when
 * none is set, the folder of catalog.json. The link checks compare addresses against two prefixes
 * held at file scope, which SetPRLinkPrefixes replaces.
 */
#include "UnitPRModels.h"

#include "UnitPRNetwork.h"
#include "UnitUiLanguage.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUrl>

namespace {

QString g_manualPrefix = kPRDocumentArchivePrefix;
// Empty means PRCatalogFolder falls back to the folder of catalog.json.
QString g_catalogFolder;
QString g_productPagePrefix = QStringLiteral("https://www.pr-devices.example/products/");

// A missing member, or a member of any other JSON type, reads as an empty string, so numbers or
// objects never appear as text.
QString JsonText(const QJsonObject &o, const QString &name)
{
    const QJsonValue v = o.value(name);
    return v.isString() ? v.toString() : QString();
}

// Counts code points below 32 and DEL (127) as control characters; an empty text has none.
bool HasControl(const QString &text)
{
    for (QChar ch : text)
        if (ch.unicode() < 32 || ch.unicode() == 127)
            return true;
    return false;
}

// The file under exactly this name in the PR data folder (or `folder`), else
// empty.
QString ExistingDataFile(const QString &name, const QString &folder)
{
    // An empty `folder` selects the shared data folder; a non-empty one is used as given.
    const QString base = folder.isEmpty() ? PRCatalogFolder() : folder;
    const QString path = QDir(base).filePath(name);
    const QFileInfo info(path);
    // The folder listing decides, not a lookup that another file system
    // might answer without regard to case.
    if (!info.isFile() || !info.dir().entryList(QDir::Files).contains(name))
        return QString();
    return path;
}

} // namespace

// ---- register maps --------------------------------------------------------------

QString QuoteSqlIdentifier(const QString &name)
{
    // Example: a"b becomes "a""b", so a model text cannot close the quoted identifier early.
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QStringList LoadPRModelList()
{
    dasa rows;
    // Keeps only tables named as four digits, anything, then the process suffix, whose config and
    // display-units tables both exist. The model is the name with the suffix cut off, e.g. a table
    // 1234process-par-list yields 1234. GLOB itself matches case-sensitively.
    DbSelect(rows, QStringLiteral(
                       "SELECT SUBSTR(p.name,1,LENGTH(p.name)-LENGTH('process-par-list')) AS model FROM sqlite_master p "
                       "WHERE p.type='table' AND p.name GLOB '[0-9][0-9][0-9][0-9]*process-par-list' AND EXISTS "
                       "(SELECT 1 FROM sqlite_master c WHERE c.type='table' AND c.name=SUBSTR(p.name,1,LENGTH(p.name)-"
                       "LENGTH('process-par-list'))||'config-par-list') AND EXISTS (SELECT 1 FROM sqlite_master u "
                       "WHERE u.type='table' AND u.name=SUBSTR(p.name,1,LENGTH(p.name)-LENGTH('process-par-list'))||"
                       "'display-units') ORDER BY model COLLATE NOCASE"));
    QStringList models;
    // Rows whose model cell is empty are dropped.
    for (const dsa &r : rows)
        if (!r.value(0).isEmpty())
            models << r.value(0);
    return models;
}

dasa LoadPRRegisterMap(const QString &model)
{
    dasa rows;
    // An empty model returns no rows without querying the database.
    if (model.isEmpty())
        return rows;
    // Config and process rows are joined into the same eight columns, named by the first SELECT. A
    // process row's section follows its numeric address: 2500 gives Simulation, while 1999 and
    // 3000 give Process. Casting the address to an integer keeps 10 after 9 rather than text
    // order.
    DbSelect(rows, QStringLiteral("SELECT * FROM (SELECT 'Config / '||COALESCE(category,'') AS section, parameter_name "
                                  "AS parameter, modbus_address AS address, register_size AS size, read_access AS "
                                  "access, type AS data_type, description, \"values\" AS limits FROM ")
                       + QuoteSqlIdentifier(model + QStringLiteral("config-par-list"))
                       + QStringLiteral(" UNION ALL SELECT CASE WHEN CAST(register_address AS INTEGER)>=2000 AND "
                                        "CAST(register_address AS INTEGER)<3000 THEN 'Simulation' ELSE 'Process' END, "
                                        "name, register_address, size, read_access, type, description, \"values\" FROM ")
                       + QuoteSqlIdentifier(model + QStringLiteral("process-par-list"))
                       + QStringLiteral(") ORDER BY CAST(address AS INTEGER),section,parameter"));
    return rows;
}

dasa LoadPRDisplayUnits(const QString &model)
{
    dasa rows;
    if (model.isEmpty())
        return rows;
    // Sorting by the id cast to an integer puts id 10 after 9.
    DbSelect(rows, QStringLiteral("SELECT id,unit FROM ") + QuoteSqlIdentifier(model + QStringLiteral("display-units"))
                       + QStringLiteral(" ORDER BY CAST(id AS INTEGER)"));
    return rows;
}

TPRRegisterDetails PRRegisterDetails(const dsa &row, const dasa &displayUnits)
{
    TPRRegisterDetails d;
    const QString parameter = row.value(1);
    // A row without a parameter yields empty lists; the row is read in LoadPRRegisterMap's column
    // order.
    if (parameter.isEmpty())
        return d;
    // Four description lines: the parameter, a translated address and length line joined with
    // access and data type, an empty separator line, then the description.
    d.Description << parameter
                  << TranslateUiText(QStringLiteral("Address: ")) + row.value(2) + QStringLiteral(" | ")
                         + TranslateUiText(QStringLiteral("Length: ")) + row.value(3) + QStringLiteral(" | ")
                         + row.value(4) + QStringLiteral(" | ") + row.value(5)
                  << QString() << row.value(6);
    d.Values << row.value(7);
    // Only DISPLAY UNIT, matched after trimming and in any case, gets a blank line and then one
    // "id = unit" line per display-unit row after the limits.
    if (parameter.trimmed().compare(QLatin1String("DISPLAY UNIT"), Qt::CaseInsensitive) == 0) {
        d.Values << QString();
        for (const dsa &u : displayUnits)
            d.Values << u.value(0) + QStringLiteral(" = ") + u.value(1);
    }
    return d;
}

// ---- catalog ------------------------------------------------------------------------

QJsonObject LoadPRCatalog(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    // A valid top-level JSON array is rejected too, so callers can always treat the result as an
    // object.
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

TPRCatalogEntry PRCatalogEntry(const QJsonObject &catalog, const QString &model)
{
    TPRCatalogEntry e;
    if (model.isEmpty())
        return e;
    // A missing or wrongly typed level at any step returns the default entry, with Found false.
    const QJsonValue models = catalog.value(QStringLiteral("models"));
    if (!models.isObject())
        return e;
    const QJsonValue entry = models.toObject().value(model);
    if (!entry.isObject())
        return e;
    const QJsonObject o = entry.toObject();
    // Found is set once the model's member is an object, even when all of its texts are empty.
    e.Found = true;
    e.Description = JsonText(o, QStringLiteral("description"));
    e.Note = JsonText(o, QStringLiteral("note"));
    e.Page = JsonText(o, QStringLiteral("page"));
    const QJsonValue diagrams = o.value(QStringLiteral("diagrams"));
    if (diagrams.isArray())
        for (const QJsonValue &v : diagrams.toArray()) {
            // Array items that are not objects are skipped, and diagrams without a file name are
            // dropped.
            if (!v.isObject())
                continue;
            const QJsonObject d = v.toObject();
            TPRDiagram diagram{JsonText(d, QStringLiteral("file")), JsonText(d, QStringLiteral("title")),
                               JsonText(d, QStringLiteral("page"))};
            if (!diagram.File.isEmpty())
                e.Diagrams << diagram;
        }
    return e;
}

// ---- files -----------------------------------------------------------------------------

void SetPRCatalogFolder(const QString &folder) { g_catalogFolder = folder; }

QString PRCatalogFolder()
{
    // When unset, the folder is derived from where PRDataFilePath places catalog.json, made
    // absolute.
    return g_catalogFolder.isEmpty() ? QFileInfo(PRDataFilePath(QStringLiteral("catalog.json"))).absolutePath()
                                     : g_catalogFolder;
}

QString PRCatalogPath() { return QDir(PRCatalogFolder()).filePath(QStringLiteral("catalog.json")); }

bool IsBarePRFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !HasControl(name);
}

QString PRDiagramPath(const QString &fileName, const QString &folder)
{
    // A name of just ".png" (size 4) is refused: "a.PNG" passes, while ".png" and "sub/a.png" do
    // not.
    if (!IsBarePRFileName(fileName) || !fileName.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
        || fileName.size() <= 4)
        return QString();
    return ExistingDataFile(fileName, folder);
}

QString PRProductPictureName(const QString &model)
{
    QString name = model.toUpper();
    if (name.isEmpty())
        return QString();
    // Checked after upper-casing, so only ASCII letters and digits pass; a dot, slash or any other
    // character gives no picture name.
    for (QChar ch : name)
        if (!((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))))
            return QString();
    // The three 4225 variants share one picture.
    if (name == QLatin1String("4225A") || name == QLatin1String("4225B") || name == QLatin1String("4225C"))
        name = QStringLiteral("4225");
    return QStringLiteral("pr-") + name + QStringLiteral(".png");
}

QString PRProductPicturePath(const QString &model, const QString &folder)
{
    const QString name = PRProductPictureName(model);
    return name.isEmpty() ? QString() : ExistingDataFile(name, folder);
}

// ---- web links ---------------------------------------------------------------------------

QString PRManualPrefix() { return g_manualPrefix; }
QString PRProductPagePrefix() { return g_productPagePrefix; }

void SetPRLinkPrefixes(const QString &manualPrefix, const QString &productPagePrefix)
{
    g_manualPrefix = manualPrefix;
    g_productPagePrefix = productPagePrefix;
}

namespace {

bool ParsedHttps(const QString &text, QUrl &url)
{
    // Spaces, backslashes and control characters are refused before parsing. The text must then be
    // a strict-mode https URL with a host and no user info.
    if (text.isEmpty() || HasControl(text) || text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char('\\')))
        return false;
    url = QUrl(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
           && url.userInfo().isEmpty();
}

bool PathIsPlain(const QString &encodedPath)
{
    const QString lower = encodedPath.toLower();
    // Encoded slashes, backslashes and dots are refused in either letter case, so no encoded form
    // can hide a "." or ".." segment from the check below.
    if (lower.contains(QLatin1String("%2f")) || lower.contains(QLatin1String("%5c")) || lower.contains(QLatin1String("%2e")))
        return false;
    for (const QString &segment : encodedPath.split(QLatin1Char('/')))
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    return true;
}

} // namespace

bool IsUnderLinkPrefix(const QString &address, const QString &prefix)
{
    QUrl base, url;
    // The prefix must itself pass the same https checks, end in "/", and carry no query or
    // fragment; otherwise no address is under it.
    if (!ParsedHttps(prefix, base) || !prefix.endsWith(QLatin1Char('/')) || base.hasQuery() || base.hasFragment())
        return false;
    if (!ParsedHttps(address, url))
        return false;
    // Hosts compare without case. Ports compare with 443 as the default, so an explicit ":443"
    // matches a prefix that names no port.
    if (url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || url.port(443) != base.port(443))
        return false;
    const QString basePath = base.path(QUrl::FullyEncoded);
    const QString path = url.path(QUrl::FullyEncoded);
    // The match uses encoded paths and needs the prefix path to end in "/": a prefix path of
    // /products/ accepts /products/x but not /productsx.
    return basePath.endsWith(QLatin1Char('/')) && PathIsPlain(basePath) && PathIsPlain(path)
           && path.startsWith(basePath);
}

// Both read the current prefixes, so SetPRLinkPrefixes changes their answers from the next call
// on.
bool IsManualUrl(const QString &address) { return IsUnderLinkPrefix(address, PRManualPrefix()); }
bool IsProductPageUrl(const QString &address) { return IsUnderLinkPrefix(address, PRProductPagePrefix()); }
