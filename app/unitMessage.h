#pragma once
// The self-closing message window: one short line for about a second.

#include <QString>
#include <QStringList>
#include <QWidget>

class QTextEdit;
class QTimer;

// The lines the window shows next.
extern QStringList MessageLines;

class TFormMessage : public QWidget {
    Q_OBJECT
public:
    explicit TFormMessage(QWidget *parent = nullptr);

    QTextEdit *Memo = nullptr;
    QTimer *Timer = nullptr;

    // Shows `text` without waiting; a message arriving while the window is
    // up replaces the one shown and restarts the time.
    void OneLineMess(const QString &text);
    void displayMessageAndGo(const QStringList &lines);
    void TimerTimer();

    // Per memo line, in milliseconds.
    static constexpr int kMsPerLine = 1200;
    static constexpr int kLineHeight = 26;
    static constexpr int kPixelsPerByte = 15;

protected:
    void showEvent(QShowEvent *event) override;
};

extern TFormMessage *FormMessage;
