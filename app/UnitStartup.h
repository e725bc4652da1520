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
// The forms that exist from the start, made after the main window in the
// entry's order (the later subsystems' through their factories); the splash
// closes between the two groups, in `splashDone`.
void CreateStartupForms(const std::function<void()> &splashDone);

// ---- messages of the entry --------------------------------------------------
// A standard message box; on the offscreen platform (nobody to press OK) the
// text goes to the standard error instead. Tests replace the sink.
void SetStartupMessageSink(std::function<void(const QString &text)> sink);
void ShowStartupMessage(const QString &text);

// ---- a configuration database held by another program -----------------------
// Before the windows are created: waits while another program holds the
// write lock of `fileName`, so the start-up's schema steps do not each wait
// out the busy time-out. `notify` gets, once, the text saying that another
// program holds the file; `cancelled` is asked between tries (a termination
// signal, the user's Exit). Events are processed while waiting. Nothing in
// the file is changed. A file that cannot be opened is left to the start-up
// steps, which report it.
enum class TStartupDbWait { Ready, StillBusy, Cancelled };
inline constexpr int kStartupDbWaitMs = 20000;
TStartupDbWait WaitForConfigDatabase(const QString &fileName, int boundMs,
                                     const std::function<void(const QString &text)> &notify,
                                     const std::function<bool()> &cancelled);
// The texts: while waiting, and when the wait gave up (the program ends).
QString ConfigDatabaseBusyText(const QString &fileName);
QString ConfigDatabaseStillBusyText(const QString &fileName);

// ---- termination signals ----------------------------------------------------
// SIGTERM and SIGINT end the program cleanly: the handler only writes a byte
// to a pipe, and `onQuit` runs on the thread of `context` when the byte is
// read. False when the pipe or the handlers cannot be set up.
bool InstallQuitSignalHandlers(QObject *context, std::function<void()> onQuit);
// Restores the default handlers and closes the pipe (tests).
void RemoveQuitSignalHandlers();
// While the windows are created nothing runs the event loop that would see
// the pipe: with this set, a termination signal ends the process at once
// with exit code 0 (the databases' own journals keep them whole). Cleared
// before the message loop runs.
void SetQuitSignalsEndAtOnce(bool atOnce);
