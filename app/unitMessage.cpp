/*
 * Small wait-cursor window that shows the lines in MessageLines, centred in a frameless memo, and
 * closes itself after a time that grows with the line count. OneLineMess sets MessageLines and
 * either redraws a visible window or shows a hidden one, in which case showEvent does the drawing.
 * displayMessageAndGo sizes the window, centres it on its screen and restarts the timer, and the
 * timer's first tick closes the window.
 */
#include "unitMessage.h"

#include "UnitUiLanguage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

QStringList MessageLines;
TFormMessage *FormMessage = nullptr;

TFormMessage::TFormMessage(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FormMessage"));
    setWindowTitle(TranslateUiText(QStringLiteral("Message")));

    Memo = new QTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setFocusPolicy(Qt::NoFocus);
    Memo->setFrameShape(QFrame::NoFrame);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setLineWrapMode(QTextEdit::NoWrap);
    Memo->viewport()->setCursor(Qt::WaitCursor);
    setCursor(Qt::WaitCursor);
    QFont f = Memo->font();
    f.setPixelSize(16); // a character cell of about 20 pixels
    f.setBold(true);
    Memo->setFont(f);
    QPalette pal = Memo->palette();
    pal.setColor(QPalette::Base, QColor(255, 251, 240));
    pal.setColor(QPalette::Text, QColor(128, 0, 0));
    Memo->setPalette(pal);
    Memo->document()->setDocumentMargin(2);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setSingleShot(false);
    connect(Timer, &QTimer::timeout, this, &TFormMessage::TimerTimer);
}

void TFormMessage::OneLineMess(const QString &text)
{
    MessageLines = QStringList{text};
    // A visible window redraws and restarts its time at once; a hidden one is drawn by showEvent,
    // so the text is laid out only once.
    if (isVisible())
        displayMessageAndGo(MessageLines);
    else
        show(); // FormShow fills and times it
}

void TFormMessage::showEvent(QShowEvent *event)
{
    displayMessageAndGo(MessageLines);
    QWidget::showEvent(event);
}

void TFormMessage::displayMessageAndGo(const QStringList &lines)
{
    Memo->clear();
    int widest = 0;
    for (const QString &line : lines) {
        Memo->append(TranslateUiText(line));
        // Width is counted in UTF-8 bytes of the line as passed in, before translation.
        widest = std::max(widest, static_cast<int>(line.toUtf8().size()));
    }
    QTextCursor c(Memo->document());
    c.select(QTextCursor::Document);
    QTextBlockFormat fmt;
    fmt.setAlignment(Qt::AlignHCenter);
    c.mergeBlockFormat(fmt);

    // Never wider than the screen: a long text wraps instead of running off it.
    int w = kPixelsPerByte * widest;
    // Example: a widest line of 20 bytes gives 300 pixels, kept within the screen's free width
    // less 40 but never below 100. Two lines give 52 pixels of height, and with 10 pixels on each
    // side the window is 320 by 72.
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        w = std::min(w, std::max(100, s->availableGeometry().width() - 40));
    const int h = kLineHeight * static_cast<int>(std::max<qsizetype>(1, lines.size()));
    Memo->setGeometry(10, 10, w, h);
    setFixedSize(w + 20, h + 20);
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    // Stopping first gives a replacing message its full time again: 1200 ms per memo paragraph, so
    // a single line stays about 1.2 seconds.
    Timer->stop();
    Timer->setInterval(kMsPerLine * Memo->document()->blockCount());
    Timer->start();
}

void TFormMessage::TimerTimer()
{
    // The timer repeats, so it is stopped before the window closes.
    Timer->stop();
    close();
}
