#pragma once
// The e-mail servers window: the accounts of `email_servers`, one edited at
// a time, saved with protected passwords, and their connection test.

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QLineEdit;
class QWidget;

// What the editor holds, as the window hands it on.
struct TEmailServerInput {
    QString Name;     // trimmed
    QString Address;  // trimmed
    QString Protocol; // "IMAP", "POP3" or empty (no selection)
    QString UserName; // trimmed
    QString Password; // as typed
    QString Security; // "SSL/TLS", "STARTTLS", "None" or empty
    int Port = 993;
    int ReadInterval = 5;
};

// The first failing check's translated text; true when all pass. The name
// check asks the table (accounts other than `currentId`).
bool ValidateEmailServer(const TEmailServerInput &in, const QString &currentId, QString &error);
// The standard port of a protocol and security while `port` is one of the
// standard ports; a port typed by the user stays.
int DefaultEmailPort(const QString &protocol, const QString &security, int port);

struct TEmailSaveResult {
    bool Saved = false;
    QString Id;    // the account's id after a save
    QString Error; // translated; empty when saved
};
// Protects the password and inserts (empty `currentId`) or updates the
// account. `keepStoredPassword` leaves the stored password as it is (an
// unreadable one the user did not retype). Saved only when a row was written.
TEmailSaveResult SaveEmailServer(const TEmailServerInput &in, const QString &currentId, bool keepStoredPassword);
// False with the database's message when the row could not be deleted.
bool DeleteEmailServer(const QString &id, QString &error);

class TFormEmailServers : public QDialog {
    Q_OBJECT
public:
    explicit TFormEmailServers(QWidget *parent = nullptr);

    QGroupBox *GroupEditor = nullptr;
    QLineEdit *EditName = nullptr;
    QComboBox *ComboProtocol = nullptr;
    QLineEdit *EditAddress = nullptr;
    QSpinBox *SpinPort = nullptr;
    QComboBox *ComboSecurity = nullptr;
    QLineEdit *EditUsername = nullptr;
    QLineEdit *EditPassword = nullptr;
    QCheckBox *CheckShowPassword = nullptr;
    QSpinBox *SpinReadInterval = nullptr;
    QPushButton *ButtonNew = nullptr;
    QPushButton *ButtonSave = nullptr;
    QPushButton *ButtonDelete = nullptr;
    QPushButton *ButtonRefresh = nullptr;
    QPushButton *ButtonTest = nullptr;
    QPushButton *ButtonClose = nullptr;
    QWidget *PanelStatus = nullptr;
    QLabel *LabelStatus = nullptr;
    QTableWidget *GridServers = nullptr;

    QString CurrentServerId;
    bool Dirty = false;
    bool Loading = false;
    // The loaded account's stored password could not be read and the user
    // has not typed a new one: a save keeps what is stored.
    bool PasswordUnreadable = false;
    // Trusted certificates of the connection test; empty: beside the program.
    QString CaBundlePath;

    void FormShow();
    bool FormCloseQuery();
    void LoadServerGrid(const QString &selectId);
    void LoadServerIntoEditor(const QString &id);
    void ClearServerEditor();
    void UpdateEditorButtons();
    void ApplyDefaultPort();
    void SetDirty(bool flag);
    bool ValidateServerEditor(QString &error);
    bool ConfirmDiscardChanges();
    TEmailServerInput EditorInput() const;

    void EditorChanged();
    void ChoiceChanged();
    void CheckShowPasswordChange();
    void GridServersSelectCell(int column, int row, bool &allowed);
    void ButtonNewClick();
    void ButtonSaveClick();
    void ButtonDeleteClick();
    void ButtonRefreshClick();
    void ButtonTestClick();
    void ButtonCloseClick();

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void SetStatus(const QString &text);
    void CurrentCellChanged(int row, int column, int previousRow, int previousColumn);
};

extern TFormEmailServers *FormEmailServers;
// Registers the main window's "EmailServers" command.
void InstallEmailServersCommand();
