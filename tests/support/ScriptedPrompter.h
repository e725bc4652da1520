#pragma once
// The engine's question and message hook with scripted answers: each Yes/No
// question takes the next answer (NoneLeft, No unless given, when none is
// left) and is recorded as "caption | message"; messages are recorded as they
// come.
#include "functions4all.h"

#include <QStringList>

#include <deque>

namespace testsupport {

class ScriptedPrompter : public IUserPrompter {
public:
    explicit ScriptedPrompter(bool noneLeft = false) : NoneLeft(noneLeft) {}
    std::deque<bool> Answers;
    bool NoneLeft;
    QStringList Questions, Messages;
    bool AskYesNo(const QString &caption, const QString &message) override
    {
        Questions << caption + QStringLiteral(" | ") + message;
        if (Answers.empty())
            return NoneLeft;
        const bool a = Answers.front();
        Answers.pop_front();
        return a;
    }
    void ShowMessage(const QString &text) override { Messages << text; }
};

} // namespace testsupport
