#pragma once
// Installing a verified update package: staging it from the zip archive,
// writing the fixed updater script "apply_update.sh" and starting it, and
// the records that keep the start-up check from installing one package
// twice. Failures raise std::runtime_error with the text to show.

#include "UnitUpdateCheck.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// The package file is not a zip archive at all.
class EUpdatePackageNotZip : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Extracts the package into a new, empty folder "stage_yyyymmdd_hhnnss"
// (a suffix when that name is taken) under `updatesFolder`. Refuses the
// whole package, before writing anything, when an entry has an absolute
// name, a ".." or empty piece, a backslash, a drive name, a control
// character, or is a link or special file; when a name comes twice, a
// folder entry has a size, the sizes add up to more than 4 GiB, or they are
// far above the archive's own size (a zip bomb). The stage stays marked
// unfinished (UnitUpdateStages.h) until MarkStageReady; one whose extraction
// fails is discarded at once and removed in the background. Returns the copy
// source: the stage's "App" folder when the package has one, else the stage.
// `poll` runs between entries and blocks; what it raises ends the staging
// like any failure. A file that is no zip archive raises EUpdatePackageNotZip.
QString StageUpdatePackage(const QString &package, const QString &updatesFolder,
                           const std::function<void()> &poll = std::function<void()>());
// The stage folder of a copy source that StageUpdatePackage returned.
QString StageFolderOf(const QString &copySource);

// The updater script's fixed text.
QByteArray UpdaterScriptText();
// Writes the script as "apply_update.sh" (mode 0700) in `updatesFolder`,
// replacing an earlier one; returns its path.
QString WriteUpdaterScript(const QString &updatesFolder);

struct TUpdaterArguments {
    QString ProgramFolder;  // replaced by the copy
    QString CopySource;     // the stage (or its "App")
    QString Executable;     // started again when no "BRILOKelvanta" is there
    QString LogFile;        // "apply_update.log"
    qint64 ProcessId = 0;   // waited for
    QString PackageSha256;  // recorded in the install marker
};
QStringList UpdaterScriptArguments(const TUpdaterArguments &args);
// Starts the script detached, in `updatesFolder`; raises when it cannot.
void StartUpdaterScript(const QString &script, const TUpdaterArguments &args);

// ---- records against a repeated install ---------------------------------
inline const QString kInstallMarkerName = QStringLiteral("brilo_kelvanta.installed");
inline const QString kInstallAttemptName = QStringLiteral("last_install_attempt");
// The digest the marker in `programFolder` records; empty when none.
QString InstalledPackageSha256(const QString &programFolder);
// The digest of the last package whose install was started from `updatesFolder`.
QString LastInstallAttemptSha256(const QString &updatesFolder);
void RecordInstallAttempt(const QString &updatesFolder, const QString &sha256);
