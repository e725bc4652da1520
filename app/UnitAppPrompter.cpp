/*
 * Answers the engine's yes/no questions with a modal message box and passes its messages to the
 * self-closing message window, doing both on the application's thread; calls from other threads
 * are queued there.
 */
#include "UnitAppPrompter.h"

#include "unitMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace {
bool OnMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString DisplayText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}
} // namespace

bool TAppPrompter::AskYesNo(const QString &caption, const QString &message)
{
    if (!QCoreApplication::instance())
        return false;
    bool answer = false;
    // answer is captured by reference; from another thread this works only because the blocking
    // queued call makes the caller wait until the box has closed.
    auto ask = [&] {
        QMessageBox box(QMessageBox::Question, caption, DisplayText(message),
                        QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::No);
        answer = box.exec() == QMessageBox::Yes;
    };
    if (OnMainThread())
        ask();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), ask, Qt::BlockingQueuedConnection);
    return answer;
}

void TAppPrompter::ShowMessage(const QString &text)
{
    if (!QCoreApplication::instance())
        return;
    // The text is copied into the lambda because a queued call runs after ShowMessage has already
    // returned.
    auto show = [text] {
        if (!FormMessage)
            FormMessage = new TFormMessage();
        FormMessage->OneLineMess(text);
    };
    // The caller goes on at once, also from another thread.
    if (OnMainThread())
        show();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::QueuedConnection);
}

void InstallAppPrompter()
{
    static TAppPrompter prompter;
    SetUserPrompter(&prompter);
}
