/*
 * Confirmation dialog whose text comes from the global QuestionText. AskQuestion stores the
 * question and runs the one shared Form2 modally, and showEvent copies the text into the read-only
 * memo. Every way of ending the dialog (OK, Cancel, Close, the window's own close) empties
 * QuestionText again. Only OK accepts, so AskQuestion gives true for it alone.
 */
#include "unitAskWindow.h"

#include "UnitUiLanguage.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextEdit>

QString QuestionText;
TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(TranslateUiText(QStringLiteral("Confirmation Window")));
    setFixedSize(340, 210);

    Memo1 = new QTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(16, 16, 304, 138);
    // Display only, yet drawn as readable text: read-only and out of the tab
    // order rather than disabled (the theme greys disabled controls).
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setTextInteractionFlags(Qt::NoTextInteraction);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont f = Memo1->font();
    f.setPixelSize(19);
    f.setBold(true);
    Memo1->setFont(f);
    QPalette pal = Memo1->palette();
    // The memo's background takes the dialog's tooltip colour in all three colour groups, with
    // black text, so the question looks the same whether the dialog is active, inactive or
    // disabled.
    const QColor tip = palette().color(QPalette::ToolTipBase);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, tip);
        pal.setColor(group, QPalette::Text, Qt::black);
    }
    Memo1->setPalette(pal);

    ButtonPanel1 = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Close, this);
    ButtonPanel1->setObjectName(QStringLiteral("ButtonPanel1"));
    ButtonPanel1->setGeometry(6, 170, 328, 34);
    ButtonPanel1->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKButton"));
    ButtonPanel1->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    ButtonPanel1->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("CloseButton"));
    connect(ButtonPanel1, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ButtonPanel1, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Close also rejects, so AskQuestion treats it as No, the same as Cancel.
    connect(ButtonPanel1->button(QDialogButtonBox::Close), &QPushButton::clicked, this, &QDialog::reject);
}

void TForm2::showQuestion()
{
    Memo1->setPlainText(QuestionText);
    // Centre every paragraph, as the memo's alignment asks.
    QTextCursor c(Memo1->document());
    c.select(QTextCursor::Document);
    QTextBlockFormat fmt;
    fmt.setAlignment(Qt::AlignHCenter);
    c.mergeBlockFormat(fmt);
}

void TForm2::showEvent(QShowEvent *event)
{
    // Filled on each show, so the reused Form2 shows the question set just before exec rather than
    // an earlier one.
    showQuestion();
    QDialog::showEvent(event);
}

void TForm2::FormClose() { QuestionText.clear(); }

void TForm2::done(int result)
{
    // accept and reject both end in done, so the question is cleared even when the frame's close
    // button is not used.
    FormClose();
    QDialog::done(result);
}

void TForm2::closeEvent(QCloseEvent *event)
{
    FormClose();
    QDialog::closeEvent(event);
}

bool AskQuestion(const QString &question)
{
    // Made once, without a parent, and kept for every later question.
    if (!Form2)
        Form2 = new TForm2();
    QuestionText = question;
    return Form2->exec() == QDialog::Accepted;
}
