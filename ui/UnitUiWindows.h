#pragma once
// Window numbers: every window has a fixed two-digit number, shown in front
// of its caption ("[03] ...") and used by the help and the key rules.

#include <QObject>
#include <QString>

class QWidget;

// The marker a numbered form carries, named "UiWindowState".
class TUiWindowState : public QObject {
    Q_OBJECT
public:
    explicit TUiWindowState(QObject *owner);
    bool CenterPending = false;
};

int WindowNumber(const QWidget *form);
QString NumberedCaption(const QWidget *form, const QString &caption);
void UpdateNumberedCaption(QWidget *form);
void UpdateUiWindowState(QWidget *form);
void CenterWindowOnce(QWidget *form);
// The width a window needs to show its whole caption in the title bar: the
// caption in a bold title font plus the bar's icon and buttons.
int CaptionWidth(const QWidget *form);
// A message box sizes itself to its text only: it is widened (never beyond
// the screen) to CaptionWidth, so its numbered caption is not cut.
void FitMessageBoxToCaption(QWidget *box);
