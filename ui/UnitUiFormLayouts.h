#pragma once
// Per-form workspace layouts: the dispatcher picks a form's layout by its
// class name; layouts find their controls by objectName and place them with
// the workspace operations.

#include <QString>

#include <functional>

class QWidget;
class TWorkspace;

using TWorkspaceLayout = std::function<void(TWorkspace &ws)>;

// True when the form's class has a workspace layout (and it was applied).
bool ApplyWorkspaceLayout(QWidget *form);
// Layouts of forms defined outside this unit register here by class name.
void RegisterWorkspaceLayout(const QString &className, TWorkspaceLayout layout);
bool HasWorkspaceLayout(const QString &className);

// Program information (TFormProgramInfo).
void LayoutProgramInfo(TWorkspace &ws);
// Confirmation window (TForm2).
void LayoutConfirmationWindow(TWorkspace &ws);
