#pragma once
// The help window: a search field, the list of topic titles and the title
// and text of the selected topic, all from the language catalogs
// ("help.<topic>.title" / "help.<topic>.body").

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The topics in their fixed order.
const QStringList &HelpTopicKeys();
// The topic that belongs to a window number ("overview" for the others).
QString HelpTopicOfWindow(int windowNumber);

class TFormHelp : public QDialog {
    Q_OBJECT
public:
    explicit TFormHelp(QWidget *owner = nullptr);
    ~TFormHelp() override;

    QStringList ShownKeys; // the topic keys of the list's items, index for index
    QLabel *SearchLabel = nullptr;
    QLabel *TopicTitle = nullptr;
    QLineEdit *SearchEdit = nullptr;
    QListWidget *Topics = nullptr;
    QPlainTextEdit *Content = nullptr;
    QPushButton *ButtonClose = nullptr;

    void ShowTopic(int windowNumber);
    void RefreshTopics();
    void ShowSelectedTopic();
    void LayoutHelp();
    // The help window's own scale: never below the design size.
    int H(int v) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

void ShowHelp(int windowNumber);
