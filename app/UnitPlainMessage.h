#pragma once
// Plain message boxes of the main window's own dialogs (options, panel
// appearance, quick product change). Tests replace the boxes with sinks that
// record the texts and answer at once.

#include <QString>

#include <functional>

class QWidget;

enum class TPlainBoxKind { Information, Warning, Error };

// A box with an OK button; the title defaults to the program's name.
void ShowPlainMessage(QWidget *parent, const QString &text, TPlainBoxKind kind = TPlainBoxKind::Information,
                      const QString &title = QString());
// A Yes/No question; true only on Yes.
bool AskPlainYesNo(QWidget *parent, const QString &title, const QString &text);

using TPlainMessageSink = std::function<void(const QString &text)>;
using TPlainQuestionSink = std::function<bool(const QString &title, const QString &text)>;
// An empty sink brings the real boxes back.
void SetPlainMessageSink(TPlainMessageSink sink);
void SetPlainQuestionSink(TPlainQuestionSink sink);
