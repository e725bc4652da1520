#pragma once
// The program's answer to the engine's questions and messages: a Yes/No
// message box and the self-closing message window.

#include "functions4all.h"

class TAppPrompter : public IUserPrompter {
public:
    // Safe from any thread: other threads wait for the main thread's answer.
    bool AskYesNo(const QString &caption, const QString &message) override;
    void ShowMessage(const QString &text) override;
};

// Installs one TAppPrompter as the engine's prompter (at start-up).
void InstallAppPrompter();
