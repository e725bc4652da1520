#pragma once
// The stage folders "stage_yyyymmdd_hhnnss" under "updates" that will never
// be applied, and their removal off the caller's thread.
//
// A stage is unfinished while a file "<stage>.partial" stands beside it:
// from its creation until its updater is about to start. A stage that is
// given up is renamed "<stage>.discarded" at once (a rename costs nothing,
// however many files it holds) and removed by a background thread, so that
// neither the start-up check nor the update window waits for hundreds of
// thousands of files. What an exit interrupts, the next start finds by these
// two names and removes. A stage without a marker is left alone: its updater
// runs, or ran and failed and keeps it for the record beside its backup.
//
// The removal never follows a link and never leaves the file system of the
// folder it removes; it touches nothing in "updates" but the folders named
// above.

#include <QString>

#include <functional>

// The marker beside a stage.
QString StageMarkerPath(const QString &stage);
// Marks a new stage unfinished; raises when the marker cannot be written.
void MarkStageUnfinished(const QString &stage);
// The stage is handed to its updater: its marker goes. Raises when it cannot,
// since a later start would otherwise remove the stage under the updater.
void MarkStageReady(const QString &stage);
// Gives a stage up: renamed "<stage>.discarded" and queued for removal. When
// the rename fails the stage keeps (or gets again) its marker, so the next
// start takes it. Never raises.
void DiscardStage(const QString &stage);
// At start-up: discards the unfinished stages and queues the discarded ones
// that earlier runs left in `updatesFolder`. Lists the folder here, before
// the caller stages anything; removes in the background. Never raises.
void RemoveLeftoverStages(const QString &updatesFolder);

// Waits up to `ms` for the queued removals; true when none is left or running.
bool WaitForStageRemoval(int ms);
// Ends the removals between two entries and drops the queue; waits up to
// `ms` for the thread. What is left stays for the next start. The exit runs
// it with a short bound. True when the thread has ended.
bool StopStageRemoval(int ms);

// Removes the folder `name` in `folder` with all it holds, following no link
// and staying on its file system. `stopped` is asked between entries: true
// ends the removal and leaves the rest. True when the folder is gone.
bool RemoveFolderTree(const QString &folder, const QString &name, const std::function<bool()> &stopped);
