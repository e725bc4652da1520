#pragma once
// What the PR devices window shows about each supported model, without a
// widget: the model list from the register-map tables, a model's register
// map and display units, its catalog entry (description, note, product page,
// connection diagrams), the names of its pictures, and the checks that keep
// file names and web links where they belong.

#include "functions4all.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// ---- register maps --------------------------------------------------------------
// A table name as an SQL identifier in double quotes (inner quotes doubled).
QString QuoteSqlIdentifier(const QString &name);
// Models with their "process-par-list", "config-par-list" and "display-units"
// tables whose text starts with four digits, without regard to case.
QStringList LoadPRModelList();
// The register map of a model: rows of section, parameter, address, size,
// access, data type, description, values; ordered by numeric address, then
// section, then parameter. Process registers 2000..2999 are "Simulation".
dasa LoadPRRegisterMap(const QString &model);
// [id, unit] rows of the model's display units, by numeric id.
dasa LoadPRDisplayUnits(const QString &model);
// The lines of the register details: the description memo and the values
// memo (the display units appended to "DISPLAY UNIT").
struct TPRRegisterDetails {
    QStringList Description;
    QStringList Values;
};
TPRRegisterDetails PRRegisterDetails(const dsa &mapRow, const dasa &displayUnits);

// ---- catalog ------------------------------------------------------------------------
struct TPRDiagram {
    QString File;
    QString Title;
    QString Page;
};
struct TPRCatalogEntry {
    bool Found = false;
    QString Description;
    QString Note;
    QString Page;
    QVector<TPRDiagram> Diagrams; // only those with a file name
};
// The parsed catalog object; an empty object when the file is missing,
// unreadable or not a JSON object.
QJsonObject LoadPRCatalog(const QString &path);
// The entry of a model (members that are not strings read as empty).
TPRCatalogEntry PRCatalogEntry(const QJsonObject &catalog, const QString &model);

// ---- files -----------------------------------------------------------------------------
// The folder of the catalog, pictures and diagrams: the program's
// "img/pr-electronics" unless set (tests set a folder of their own).
void SetPRCatalogFolder(const QString &folder);
QString PRCatalogFolder();
QString PRCatalogPath();
// A bare file name: not empty, no "/" or "\", not "." or "..", no control
// characters.
bool IsBarePRFileName(const QString &name);
// The full path of a diagram file in the PR data folder (or `folder`), or
// empty when the name is not a bare ".png" name (any letter case) or no file
// exists under exactly that name.
QString PRDiagramPath(const QString &fileName, const QString &folder = QString());
// The product picture's file name ("pr-4225.png" for 4225A/B/C), empty when
// the model holds anything but letters and digits.
QString PRProductPictureName(const QString &model);
// The path of that picture when the file exists under exactly that name.
QString PRProductPicturePath(const QString &model, const QString &folder = QString());

// ---- web links ---------------------------------------------------------------------------
// The maker's document archive (manuals) and product pages: https prefixes
// ending in "/". Settings of this program; tests may change them.
QString PRManualPrefix();
QString PRProductPagePrefix();
void SetPRLinkPrefixes(const QString &manualPrefix, const QString &productPagePrefix);
// True when the parsed address is https, carries no user or password, has
// the prefix's host and port, and its path lies under the prefix's path (no
// "." or ".." segments, no encoded slashes or dots). A prefix that does not
// itself parse as such an https address ending in "/" allows nothing.
bool IsUnderLinkPrefix(const QString &address, const QString &prefix);
bool IsManualUrl(const QString &address);
bool IsProductPageUrl(const QString &address);
