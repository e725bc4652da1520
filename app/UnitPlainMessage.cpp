/*
 * Routes the dialogs' plain boxes and Yes/No questions to QMessageBox or, when one is set, to a
 * test sink. Each sink is a function-local static, so a setter's value holds for every later call
 * until an empty sink is set.
 */
#include "UnitPlainMessage.h"

#include <QApplication>
#include <QMessageBox>

namespace {
TPlainMessageSink &MessageSink()
{
    static TPlainMessageSink sink;
    return sink;
}
TPlainQuestionSink &QuestionSink()
{
    static TPlainQuestionSink sink;
    return sink;
}
// The given title wins; otherwise the application's name is used, and a fixed name when even that
// is empty.
QString TitleOr(const QString &title)
{
    if (!title.isEmpty())
        return title;
    const QString app = QApplication::applicationName();
    return app.isEmpty() ? QStringLiteral("BRILO Kelvanta") : app;
}
} // namespace

void ShowPlainMessage(QWidget *parent, const QString &text, TPlainBoxKind kind, const QString &title)
{
    // A sink gets only the text; kind, title and parent are dropped.
    if (MessageSink()) {
        MessageSink()(text);
        return;
    }
    switch (kind) {
    case TPlainBoxKind::Information:
        QMessageBox::information(parent, TitleOr(title), text, QMessageBox::Ok);
        break;
    case TPlainBoxKind::Warning:
        QMessageBox::warning(parent, TitleOr(title), text, QMessageBox::Ok);
        break;
    case TPlainBoxKind::Error:
        QMessageBox::critical(parent, TitleOr(title), text, QMessageBox::Ok);
        break;
    }
}

bool AskPlainYesNo(QWidget *parent, const QString &title, const QString &text)
{
    if (QuestionSink())
        return QuestionSink()(title, text);
    // No is the default button; every outcome other than Yes gives false.
    return QMessageBox::question(parent, TitleOr(title), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
           == QMessageBox::Yes;
}

void SetPlainMessageSink(TPlainMessageSink sink) { MessageSink() = std::move(sink); }
void SetPlainQuestionSink(TPlainQuestionSink sink) { QuestionSink() = std::move(sink); }
