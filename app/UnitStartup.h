#pragma once
// Steps of the program's entry that are kept apart from main() so they can
// be tested: the earlier file name, the hooks of later subsystems (update
// check, forms made at start-up), the entry's messages and the termination
// signals.

#include <QString>

#include <functional>

class QObject;

// ---- earlier file name ----------------------------------------------------
// The program's file name before it was renamed: "devmodbus" (letters in
// any case; the Windows-era ".exe" ending is accepted too).
bool IsEarlierFileName(const QString &fileName);
// When `executablePath` carries the earlier name and "BRILOKelvanta" stands
// in the same folder, starts that file (no parameters, its folder as working
// folder). True only when it was started: this start then ends.
using TProgramStarter = std::function<bool(const QString &program, const QString &workingFolder)>;
bool HandOverFromEarlierFileName(const QString &executablePath, const TProgramStarter &start = {});
// The running executable's path, before any application object exists.
QString RunningExecutablePath(const char *argv0);

// ---- application set-up ------------------------------------------------------
// The application's title is "BRILO Kelvanta". It is the application name,
// not the display name: on X11 Qt appends a display name to every window
// title ("[12] General Options — BRILO Kelvanta"), which window managers
// then cut short.
void SetUpApplicationNames();

// ---- hooks of later subsystems ----------------------------------------------
// The mandatory update check. True only when an update's installer was
// started (the program then ends at once). Without a check: false.
void SetStartupUpdateCheck(std::function<bool()> check);
bool RunStartupUpdateCheck();

// Forms of later subsystems made at start-up, in the entry's order. Each
// factory creates its form and assigns the form's global; a form without a
// factory is skipped.
enum class TStartupForm { ParamList, NewIndicator, Instruments, Test, Transformations, Calculations };
void SetStartupFormFactory(TStartupForm form, std::function<void()> create);
bool HasStartupFormFactory(TStartupForm form);
void CreateStartupForm(TStartupForm form);

// ---- messages of the entry --------------------------------------------------
// A standard message box; on the offscreen platform (nobody to press OK) the
// text goes to the standard error instead. Tests replace the sink.
void SetStartupMessageSink(std::function<void(const QString &text)> sink);
void ShowStartupMessage(const QString &text);

// ---- termination signals ----------------------------------------------------
// SIGTERM and SIGINT end the program cleanly: the handler only writes a byte
// to a pipe, and `onQuit` runs on the thread of `context` when the byte is
// read. False when the pipe or the handlers cannot be set up.
bool InstallQuitSignalHandlers(QObject *context, std::function<void()> onQuit);
// Restores the default handlers and closes the pipe (tests).
void RemoveQuitSignalHandlers();
