#pragma once
// The confirmation window: shows the question its caller prepared in
// QuestionText; OK counts as Yes.

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QTextEdit;

// The question the window shows next; emptied whenever the window closes.
extern QString QuestionText;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    QTextEdit *Memo1 = nullptr;
    QDialogButtonBox *ButtonPanel1 = nullptr;

    void showQuestion();
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormClose();
};

extern TForm2 *Form2;

// Sets QuestionText, shows Form2 modally (made on first use) and gives true
// for OK.
bool AskQuestion(const QString &question);
