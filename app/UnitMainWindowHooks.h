#pragma once
// What the windows of the later subsystems need of the main window, without
// the main window itself: their commands, the indicator editor they open,
// the message sinks tests replace, and the way to end the program. Filled in
// by app/main.cpp (the Install*Commands of each subsystem) and by the tests.

#include <QString>

#include <functional>

class QWidget;

// The main window's commands open windows that later subsystems register
// here by menu item name ("Instruments", "Products", "Options", ...). A
// command whose window is not registered is not shown.
struct TMainWindowCommand {
    // Creates the window on first use and shows it modally.
    std::function<void(QWidget *mainWindow)> ShowModal;
    // Read once right after the window closed (products manager, PR devices):
    // whether it changed what the dashboard shows. Empty: never.
    std::function<bool()> Changed;
};
void RegisterMainWindowCommand(const QString &menuItemName, const TMainWindowCommand &command);
void UnregisterMainWindowCommand(const QString &menuItemName);
bool HasMainWindowCommand(const QString &menuItemName);

// Inputs of the indicator editor. Each opener fills a fresh one: what an
// opener does not supply stays empty and is not written by a save.
struct TIndicatorEditorInputs {
    QString Id;
    QString Type;       // "analog" or "text"
    QString RegistryId; // empty for plan indicators
    bool EditMode = true;
    int DecimalsIndex = -1; // 0..3 ("XXXX" .. "X.XXX"); -1: none supplied
    QString Address;        // `linked_address` (parameter list only)
    QString DeviceType;     // `type` (parameter list only)
    QString RegisterSize;   // `registry_size` (parameter list only)
    QString DataType;       // `datatype` (parameter list only)
};
using TIndicatorEditorOpener = std::function<void(QWidget *mainWindow, const TIndicatorEditorInputs &)>;
// The indicator editor; without one the edit buttons are not shown.
void SetIndicatorEditorOpener(TIndicatorEditorOpener opener);
bool HasIndicatorEditorOpener();
// Opens the indicator editor through the hook; false when there is none.
bool OpenIndicatorEditor(QWidget *owner, const TIndicatorEditorInputs &inputs);

// Message boxes of the main window; tests replace it to answer silently.
void SetMainWindowMessageSink(std::function<void(const QString &text)> sink);
// Yes/No questions of the main window (the exit question); true for Yes.
// Tests replace it to answer at once.
void SetMainWindowQuestionSink(std::function<bool(const QString &caption, const QString &text)> sink);

// Ends the program after the running read cycle, as a termination signal
// does; false when there is no main window (nothing was done).
bool QuitMainWindowAfterReadCycle();
