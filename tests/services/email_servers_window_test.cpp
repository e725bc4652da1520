// The e-mail servers window: the account list and editor, its guards, how
// passwords are stored and shown, its connection test and its layout.
#include "FakeMailServer.h"
#include "TestSupport.h"
#include "UnitEmailPasswordStore.h"
#include "Unit1.h"
#include "UnitPlainMessage.h"
#include "UnitServicesCommands.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "functions4all.h"
#include "unitEmailServers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QScrollBar>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

// Stands in for the user in the window's yes/no questions: each question takes the next queued
// answer, and when the queue is empty the answer is no. The tests can then check both the answer
// given and the exact text asked.
class ScriptedPrompter : public IUserPrompter {
public:
    // Answers are taken from the front, one for each AskYesNo call. A test that sets {false,
    // false} covers exactly two questions.
    std::deque<bool> Answers;
    // Each entry is stored as "caption | message". The tests compare whole entries and count them
    // to prove that a guard asked.
    QStringList Questions;
    bool AskYesNo(const QString &caption, const QString &message) override
    {
        Questions << caption + QStringLiteral(" | ") + message;
        // Any question a test did not expect is declined. A surprise prompt therefore never
        // writes, deletes or discards anything.
        if (Answers.empty())
            return false;
        const bool a = Answers.front();
        Answers.pop_front();
        return a;
    }
    // Messages are not recorded here. What the window reports arrives through the plain message
    // sink installed in the fixture's SetUp.
    void ShowMessage(const QString &) override {}
};

// Runs a SELECT and returns its rows, so a test can count them or read a cell in one expression.
dasa Rows(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return rows;
}

QString StoredPassword(const QString &name)
{
    return TableCell(Rows("SELECT `password` FROM `email_servers` WHERE `name`=" + SqlQuote(name)), 0, 0, "<none>");
}

QString AddRow(const QString &name, const QString &password, const QString &protocol = "IMAP")
{
    // The table is created first because tests add rows before any window has opened it.
    EnsureEmailServersTable();
    QString id, error;
    // Every row gets the same address, user 'op', port 993 and SSL/TLS; only the name, password
    // and protocol vary. The new id is returned, and a failed insert is reported through EXPECT
    // rather than stopping the test.
    EXPECT_TRUE(DbInsertGetId("INSERT INTO `email_servers`(`name`,`server_address`,`protocol`,`username`,`password`,"
                              "`port`,`security`) VALUES("
                                  + SqlQuote(name) + ",'mail.example'," + SqlQuote(protocol) + ",'op',"
                                  + SqlQuote(password) + ",993,'SSL/TLS')",
                              id, error))
        << error.toStdString();
    return id;
}

// Each test gets its own key folder, a scripted prompter, a message list and English texts.
// TearDown destroys the window before clearing these hooks, so the window is gone while they are
// still installed.
class EmailServersWindowTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        // The key folder is a temporary directory, so protecting a password in a test never
        // reaches the user's real key file.
        ASSERT_TRUE(keys.isValid());
        SetEmailPasswordKeyFolderOverride(keys.path());
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        InitUiLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        // Destroying the form comes first: the hooks below are only cleared after the window that
        // used them is gone.
        form.reset();
        SetPlainMessageSink(nullptr);
        SetUserPrompter(nullptr);
        SetEmailPasswordKeyFolderOverride(QString());
        DoneUiLanguage();
    }
    TFormEmailServers &Open()
    {
        // Replaces any earlier window. The show and event processing let the window load its
        // accounts before the test inspects it.
        form = std::make_unique<TFormEmailServers>();
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // Sets the four text fields a new account needs. Each change marks the form dirty, which
    // enables Save and Test.
    void Fill(TFormEmailServers &f, const QString &name, const QString &password = "s3cret")
    {
        f.EditName->setText(name);
        f.EditAddress->setText("mail.example");
        f.EditUsername->setText("operator");
        f.EditPassword->setText(password);
    }
    QString Status() const { return form->LabelStatus->text(); }
    QString Cell(int row, int col) const
    {
        // A cell with no item reads as empty text instead of dereferencing null.
        auto *item = form->GridServers->item(row, col);
        return item ? item->text() : QString();
    }

    QTemporaryDir keys;
    ScriptedPrompter prompter;
    QStringList messages;
    std::unique_ptr<TFormEmailServers> form;
};

TEST_F(EmailServersWindowTest, TheMainWindowCommandOpensTheWindow)
{
    // The command is removed first so the check proves that InstallServicesCommands registered it.
    // It is removed again afterwards so later tests start without it.
    UnregisterMainWindowCommand("EmailServers");
    InstallServicesCommands();
    EXPECT_TRUE(HasMainWindowCommand("EmailServers"));
    UnregisterMainWindowCommand("EmailServers");
}

TEST_F(EmailServersWindowTest, EmptyTableShowsANewEntry)
{
    TFormEmailServers &f = Open();
    // An empty table still shows one row, the placeholder for a new entry, across all ten columns.
    EXPECT_EQ(f.GridServers->rowCount(), 1);
    EXPECT_EQ(f.GridServers->columnCount(), 10);
    EXPECT_TRUE(Cell(0, 0).isEmpty());
    EXPECT_EQ(Status(), "New email server.");
    EXPECT_EQ(f.ComboProtocol->currentText(), "IMAP");
    EXPECT_EQ(f.ComboSecurity->currentText(), "SSL/TLS");
    // IMAP with SSL/TLS gives port 993, the same default DefaultEmailPort gives for that pair.
    EXPECT_EQ(f.SpinPort->value(), 993);
    EXPECT_EQ(f.SpinReadInterval->value(), 5);
    EXPECT_FALSE(f.ButtonDelete->isEnabled());
    EXPECT_FALSE(f.ButtonSave->isEnabled());
    EXPECT_FALSE(f.ButtonTest->isEnabled());
    EXPECT_EQ(f.windowTitle(), "Email Servers");
}

TEST_F(EmailServersWindowTest, SavingANewAccountStoresTheProtectedPassword)
{
    TFormEmailServers &f = Open();
    // The name is saved as "Plant mail", so the blanks around the typed name are trimmed before it
    // is stored.
    Fill(f, "  Plant mail  ");
    EXPECT_TRUE(f.Dirty);
    EXPECT_EQ(Status(), "Unsaved changes.");
    EXPECT_TRUE(f.ButtonSave->isEnabled());
    EXPECT_TRUE(f.ButtonTest->isEnabled());

    // The first Save is declined, so nothing is written and the form stays dirty. That is why two
    // questions are counted after the second Save.
    prompter.Answers = {false}; // declined: nothing written
    f.ButtonSave->click();
    EXPECT_EQ(StoredPassword("Plant mail"), "<none>");
    EXPECT_TRUE(f.Dirty);

    prompter.Answers = {true};
    f.ButtonSave->click();
    ASSERT_EQ(prompter.Questions.size(), 2);
    EXPECT_EQ(prompter.Questions.last(),
              "Confirm email server creation | Create email server \"Plant mail\"?\r\n\r\nContinue?");
    const QString stored = StoredPassword("Plant mail");
    EXPECT_TRUE(stored.startsWith(kEmailPasswordPrefix)) << stored.toStdString();
    EXPECT_EQ(Status(), "Email server saved.");
    EXPECT_FALSE(f.Dirty);
    EXPECT_FALSE(f.CurrentServerId.isEmpty());
    EXPECT_TRUE(f.ButtonDelete->isEnabled());
    EXPECT_EQ(Cell(0, 1), "Plant mail");
    // The grid masks the password with asterisks, while the editor below still holds the clear
    // text and the table holds only the protected form.
    EXPECT_EQ(Cell(0, 7), "********");
    EXPECT_FALSE(Cell(0, 9).isEmpty());
    EXPECT_EQ(f.EditPassword->text(), "s3cret");
    // No message shown during the save may contain the clear password.
    for (const QString &m : messages)
        EXPECT_FALSE(m.contains("s3cret"));
}

TEST_F(EmailServersWindowTest, ValidationTakesTheFirstFailingCheck)
{
    // Two accounts exist for the duplicate-name checks. The id of "Office" lets an edit keep its
    // own name.
    AddRow("Plant Mail", "");
    const QString other = AddRow("Office", "");
    TEmailServerInput ok;
    ok.Name = "New one";
    ok.Address = "mail.example";
    ok.Protocol = "IMAP";
    ok.UserName = "op";
    // Only the fields set here are changed. Port and ReadInterval keep the struct's own values,
    // which pass, as the "valid" case shows.
    ok.Security = "None";
    struct Case {
        const char *name;
        std::function<void(TEmailServerInput &)> change;
        QString currentId;
        const char *error;
    } cases[] = {
        {"valid", [](TEmailServerInput &) {}, "", ""},
        {"no name", [](TEmailServerInput &i) { i.Name.clear(); }, "", "Enter the server name."},
        {"no address", [](TEmailServerInput &i) { i.Address.clear(); }, "", "Enter the server address."},
        {"blank inside", [](TEmailServerInput &i) { i.Address = "mail .example"; }, "",
         "The server address cannot contain spaces."},
        {"no protocol", [](TEmailServerInput &i) { i.Protocol.clear(); }, "", "Select the type IMAP or POP3."},
        {"no user", [](TEmailServerInput &i) { i.UserName.clear(); }, "", "Enter the username."},
        {"port 0", [](TEmailServerInput &i) { i.Port = 0; }, "", "The port must be between 1 and 65535."},
        {"interval", [](TEmailServerInput &i) { i.ReadInterval = 10081; }, "",
         "The read interval must be between 1 and 10080 minutes."},
        {"no security", [](TEmailServerInput &i) { i.Security.clear(); }, "", "Select the connection security."},
        {"name in other case", [](TEmailServerInput &i) { i.Name = "PLANT MAIL"; }, "",
         "An email server with this name already exists."},
        {"name with quote", [](TEmailServerInput &i) { i.Name = "it's"; }, "", ""},
        {"own name again", [](TEmailServerInput &i) { i.Name = "office"; }, other, ""},
    };
    // Each case changes one field of a copy of the valid input. Validation must succeed exactly
    // when the expected error is empty. The duplicate check ignores case ("PLANT MAIL" fails) but
    // skips the account being edited, so "office" passes for Office's own id. 10081 is one above
    // the 10080-minute limit.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TEmailServerInput in = ok;
        c.change(in);
        QString error;
        EXPECT_EQ(ValidateEmailServer(in, c.currentId, error), QString::fromLatin1(c.error).isEmpty());
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(EmailServersWindowTest, DefaultPortsFollowTheChoices)
{
    // A port that is the default of some other protocol and security pair is replaced by the
    // default of the new pair; any other port is kept. For example, POP3 with SSL/TLS turns 993
    // (IMAP's SSL port) into 995, but 2525 stays 2525.
    struct Case {
        const char *protocol, *security;
        int port, expected;
    } cases[] = {
        {"POP3", "SSL/TLS", 993, 995}, {"POP3", "STARTTLS", 995, 110}, {"IMAP", "None", 110, 143},
        {"IMAP", "SSL/TLS", 143, 993}, {"POP3", "SSL/TLS", 2525, 2525}, {"IMAP", "STARTTLS", 2525, 2525},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DefaultEmailPort(c.protocol, c.security, c.port), c.expected) << c.protocol << c.security << c.port;

    // Changing the combo boxes in the window applies the same rule to the port box and marks the
    // form dirty.
    TFormEmailServers &f = Open();
    f.ComboProtocol->setCurrentText("POP3");
    EXPECT_EQ(f.SpinPort->value(), 995);
    f.ComboSecurity->setCurrentText("STARTTLS");
    EXPECT_EQ(f.SpinPort->value(), 110);
    EXPECT_TRUE(f.Dirty);
}

TEST_F(EmailServersWindowTest, StoredPasswordsLoadAndAreProtectedAtTheNextSave)
{
    // One account holds an old clear password; the other holds a value in the "dpapi:" form, which
    // this store reports as protected on another computer.
    const QString clearId = AddRow("Clear", "legacy-pass");
    AddRow("Foreign", "dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA");
    TFormEmailServers &f = Open();
    EXPECT_EQ(Cell(0, 7), "********");
    EXPECT_EQ(Cell(1, 7), "********");

    // A password kept in clear loads as it is and is protected when saved.
    f.GridServers->setCurrentCell(0, 0);
    // Selecting the row loads it into the editor, and the clear password appears as it is.
    EXPECT_EQ(f.CurrentServerId, clearId);
    EXPECT_EQ(f.EditPassword->text(), "legacy-pass");
    EXPECT_EQ(Status(), "Editing email server ID " + clearId + ".");
    // A change to another field makes Save possible. Saving then writes the password in protected
    // form.
    f.SpinReadInterval->setValue(7);
    prompter.Answers = {true};
    f.ButtonSave->click();
    EXPECT_EQ(prompter.Questions.last(),
              "Confirm email server modification | Save changes for email server \"Clear\"?\r\n\r\nContinue?");
    EXPECT_TRUE(StoredPassword("Clear").startsWith(kEmailPasswordPrefix));

    // A value protected elsewhere loads with an empty password and a message.
    messages.clear();
    // Loading the foreign value leaves the password empty and reports the error once, both as the
    // status and as a message. Loading does not make the form dirty.
    f.GridServers->setCurrentCell(1, 0);
    EXPECT_TRUE(f.EditPassword->text().isEmpty());
    EXPECT_TRUE(Status().startsWith("Could not read the protected email password: ")) << Status().toStdString();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), Status());
    EXPECT_FALSE(f.Dirty);
    // Saving stores what is in the editor now; the foreign value is never kept.
    f.EditUsername->setText("op2");
    prompter.Answers = {true};
    f.ButtonSave->click();
    // The editor's empty password is what gets saved, so the foreign value is replaced by an empty
    // string.
    EXPECT_EQ(StoredPassword("Foreign"), "");
}

TEST_F(EmailServersWindowTest, AnUnreadableOwnPasswordIsKeptUnlessRetyped)
{
    QString stored, error;
    // The key's rights are loosened after protecting, so the password cannot be read when the
    // window opens, and the status suggests chmod 600.
    ASSERT_TRUE(ProtectEmailPassword("s3cret", stored, error));
    AddRow("Plant", stored);
    const QByteArray key = QFile::encodeName(EmailPasswordKeyPath());
    ASSERT_EQ(::chmod(key.constData(), 0644), 0);
    TFormEmailServers &f = Open();
    EXPECT_TRUE(Status().contains("chmod 600")) << Status().toStdString();
    EXPECT_TRUE(f.EditPassword->text().isEmpty());
    // Only the interval changes. Because the password was never retyped, the save keeps the stored
    // protected value instead of writing the empty editor text.
    f.SpinReadInterval->setValue(9);
    prompter.Answers = {true};
    f.ButtonSave->click();
    EXPECT_EQ(Status(), "Email server saved.") << Status().toStdString();
    EXPECT_EQ(StoredPassword("Plant"), stored) << "the stored password must not be wiped";
    EXPECT_EQ(TableCell(Rows("SELECT `read_interval_minutes` FROM `email_servers`"), 0, 0), "9");
    // The key's rights are restored to owner-only.
    ASSERT_EQ(::chmod(key.constData(), 0600), 0);
}

// A protected value whose prefix was damaged loads as unreadable, and the
// connection test then sends no password at all, never the blob.
TEST_F(EmailServersWindowTest, ADamagedProtectedPasswordIsNeverSent)
{
    QString stored, error;
    ASSERT_TRUE(ProtectEmailPassword("s3cret", stored, error));
    // A leading blank makes the value damaged, as the store's own tests show, and not a clear
    // password.
    const QString damaged = " " + stored;
    AddRow("Plant", damaged, "POP3");
    // A fake POP3 server without TLS. It records every line it receives, so the test can look for
    // the password.
    fakemail::TestPki pki;
    ASSERT_TRUE(pki.Ok());
    fakemail::Script script;
    script.Protocol = fakemail::Proto::Pop3;
    fakemail::Server server(pki, script);

    TFormEmailServers &f = Open();
    EXPECT_TRUE(f.EditPassword->text().isEmpty());
    EXPECT_TRUE(Status().startsWith("Could not read the protected email password: ")) << Status().toStdString();
    EXPECT_TRUE(Status().contains("damaged")) << Status().toStdString();
    f.EditAddress->setText("127.0.0.1");
    f.EditUsername->setText("operator");
    f.ComboSecurity->setCurrentText("None");
    f.SpinPort->setValue(server.Port());
    f.ButtonTest->click();
    EXPECT_EQ(Status(), "Email server connection test failed.");
    // The test connection sends a PASS line holding the editor's empty password. No line may
    // contain the protected blob or its prefix.
    EXPECT_TRUE(server.Received().contains("PASS ")) << "the empty password of the editor went out";
    for (const QByteArray &line : server.Received()) {
        EXPECT_FALSE(line.contains(stored.mid(kEmailPasswordPrefix.size()).toLatin1())) << line.constData();
        EXPECT_FALSE(line.contains("kvgcm")) << line.constData();
    }
}

TEST_F(EmailServersWindowTest, FailedWritesKeepTheEntryUnsaved)
{
    TFormEmailServers &f = Open();
    // The trigger aborts every insert with its own text, so the save fails with a known message.
    // The creation's error output goes into messages, which is then cleared.
    ASSERT_TRUE(DbTryExec("CREATE TRIGGER `block_insert` BEFORE INSERT ON `email_servers` "
                          "BEGIN SELECT RAISE(ABORT,'disk says no'); END",
                          messages.emplaceBack()));
    messages.clear();
    Fill(f, "Plant");
    prompter.Answers = {true};
    f.ButtonSave->click();
    EXPECT_TRUE(Status().startsWith("The email server could not be saved: ")) << Status().toStdString();
    EXPECT_TRUE(Status().contains("disk says no"));
    EXPECT_TRUE(f.Dirty);
    EXPECT_TRUE(f.ButtonSave->isEnabled());
    EXPECT_EQ(f.EditName->text(), "Plant");
    // A failed insert assigns no id, and the typed values stay for another try.
    EXPECT_TRUE(f.CurrentServerId.isEmpty());

    // An account deleted behind the window's back takes no update.
    QString error;
    ASSERT_TRUE(DbTryExec("DROP TRIGGER `block_insert`", error));
    prompter.Answers = {true};
    f.ButtonSave->click();
    ASSERT_EQ(Status(), "Email server saved.");
    // All rows are deleted behind the window's back. The next save updates no row and reports that
    // the account no longer exists, and the form stays dirty.
    ASSERT_TRUE(DbTryExec("DELETE FROM `email_servers`", error));
    f.EditUsername->setText("other");
    prompter.Answers = {true};
    f.ButtonSave->click();
    EXPECT_EQ(Status(), "The email server could not be saved: it no longer exists.");
    EXPECT_TRUE(f.Dirty);
}

TEST_F(EmailServersWindowTest, UnsavedChangesAreGuarded)
{
    // The first account is loaded when the window opens, so CurrentServerId starts as its id.
    const QString first = AddRow("A first", "");
    AddRow("B second", "");
    TFormEmailServers &f = Open();
    ASSERT_EQ(f.CurrentServerId, first);
    f.EditAddress->setText("changed.example");

    // Another row: declined keeps the values and the row.
    prompter.Answers = {false};
    f.GridServers->setCurrentCell(1, 0);
    // Declining the discard question moves the selection back to the row being edited.
    EXPECT_EQ(f.GridServers->currentRow(), 0);
    EXPECT_EQ(f.CurrentServerId, first);
    EXPECT_EQ(f.EditAddress->text(), "changed.example");
    EXPECT_EQ(prompter.Questions.last(),
              "Unsaved changes | Discard the unsaved email server changes?\r\n\r\nContinue?");

    // New and Refresh ask too.
    prompter.Answers = {false, false};
    // New and Refresh each take one answer from the queue, and both are declined.
    f.ButtonNew->click();
    f.ButtonRefresh->click();
    EXPECT_EQ(f.EditAddress->text(), "changed.example");

    // Esc, the close box and Close: declined, the window stays.
    prompter.Answers = {false};
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape is sent to a field inside the window and goes through the same guard as closing.
    QApplication::sendEvent(f.EditAddress, &esc);
    EXPECT_TRUE(f.isVisible());
    prompter.Answers = {false};
    f.close();
    EXPECT_TRUE(f.isVisible());
    prompter.Answers = {false};
    f.ButtonClose->click();
    EXPECT_TRUE(f.isVisible());
    const int asked = int(prompter.Questions.size());
    // Six questions in all: the row change, New, Refresh, Escape, the close box and Close.
    EXPECT_EQ(asked, 6);
    // Accepting the discard lets Close hide the window.
    prompter.Answers = {true};
    f.ButtonClose->click();
    EXPECT_FALSE(f.isVisible());

    // Showing again reloads the account from the table.
    f.show();
    // Showing the window again reloads the stored account, which drops the unsaved address.
    QApplication::processEvents();
    EXPECT_EQ(f.CurrentServerId, first);
    EXPECT_EQ(f.EditAddress->text(), "mail.example");
    EXPECT_FALSE(f.Dirty);
}

TEST_F(EmailServersWindowTest, DeleteAsksAndLoadsTheNextAccount)
{
    const QString first = AddRow("A first", "");
    const QString second = AddRow("B second", "");
    TFormEmailServers &f = Open();
    // The declined delete leaves both rows. After the accepted one, the next account becomes the
    // current one.
    prompter.Answers = {false};
    f.ButtonDelete->click();
    EXPECT_EQ(Rows("SELECT `id` FROM `email_servers`").size(), 2);
    EXPECT_EQ(prompter.Questions.last(),
              "Confirm email server deletion | Delete email server \"A first\"?\r\n\r\nContinue?");
    prompter.Answers = {true};
    f.ButtonDelete->click();
    EXPECT_EQ(Rows("SELECT `id` FROM `email_servers`").size(), 1);
    EXPECT_EQ(f.CurrentServerId, second);
    EXPECT_EQ(Status(), "Email server deleted.");
}

TEST_F(EmailServersWindowTest, TestButtonUsesTheEditorWithoutSaving)
{
    fakemail::TestPki pki;
    ASSERT_TRUE(pki.Ok());
    fakemail::Script script;
    // The fake server speaks TLS from the first byte, matching the editor's default SSL/TLS. The
    // form is pointed at the test CA bundle so that the server's certificate is accepted.
    script.ImplicitTls = true;
    fakemail::Server server(pki, script);

    TFormEmailServers &f = Open();
    f.CaBundlePath = pki.CaBundle();
    Fill(f, "Plant");
    f.EditAddress->setText("127.0.0.1");
    f.SpinPort->setValue(server.Port());
    f.ButtonTest->click();
    EXPECT_EQ(Status(), "Email server connection test successful.");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith("Connection successful.")) << messages.first().toStdString();
    // The connection test reads the editor only. The form stays dirty, no row is written and the
    // busy cursor is restored.
    EXPECT_TRUE(f.Dirty) << "the test does not save";
    EXPECT_TRUE(f.ButtonTest->isEnabled());
    EXPECT_TRUE(Rows("SELECT `id` FROM `email_servers`").isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A wrong password makes the test fail with an authentication message that does not repeat the
    // password.
    f.EditPassword->setText("wrong");
    f.ButtonTest->click();
    EXPECT_EQ(Status(), "Email server connection test failed.");
    EXPECT_TRUE(messages.last().contains("IMAP authentication"));
    EXPECT_FALSE(messages.last().contains("wrong"));
}

// Visible controls of the editor inside the group box and apart from
// each other; buttons wide enough for their texts.
void ExpectCleanLayout(TFormEmailServers &f, const std::string &what)
{
    QList<QWidget *> shown;
    // Only direct children of the group box that are not hidden are checked.
    for (QWidget *w : f.GroupEditor->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
            shown << w;
    // At least 23 controls must be found, so the checks below cannot pass vacuously on an empty
    // list.
    ASSERT_GE(shown.size(), 23) << what;
    // Each control must lie inside the group box's client area and overlap no other control,
    // checked pair by pair. Each button must be at least as wide as its size hint.
    const QRect client = UiClientRect(f.GroupEditor);
    for (QWidget *w : shown) {
        EXPECT_TRUE(client.contains(w->geometry())) << what << " " << w->objectName().toStdString()
                                                    << qPrintable(w->property("text").toString());
        for (QWidget *o : shown)
            if (o != w) {
                EXPECT_FALSE(w->geometry().intersects(o->geometry()))
                    << what << " " << qPrintable(w->property("text").toString()) << "/"
                    << qPrintable(o->property("text").toString());
            }
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << what << " " << b->objectName().toStdString();
        }
    }
    // The grid must sit between the editor group and the status panel.
    EXPECT_GE(f.GridServers->y(), f.GroupEditor->geometry().bottom()) << what;
    EXPECT_LE(f.GridServers->geometry().bottom(), f.PanelStatus->y()) << what;
}

TEST_F(EmailServersWindowTest, LayoutFollowsTheWorkspaceFormulas)
{
    RegisterUiServices();
    InitUiLanguage(QStringLiteral("en"));
    TFormEmailServers &f = Open();
    ApplyFormLayout(&f);
    QApplication::processEvents();
    const TWorkspace ws(&f);
    const int M = ws.Margin, G = ws.Gap, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };
    // Four equal columns with five margins. With W=800 and M=8, Q=(800-40)/4=190, so the columns
    // start at x=8, 206, 404 and 602.
    const int Q = (W - 5 * M) / 4;
    const QList<QWidget *> first{f.EditName, f.ComboProtocol, f.EditAddress, f.SpinPort};
    const QList<QWidget *> second{f.EditUsername, f.EditPassword, f.ComboSecurity, f.SpinReadInterval};
    // Positions inside the group box are in its client coordinates.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(UiBounds(first[i]).x(), M + i * (Q + M)) << i;
        EXPECT_EQ(UiBounds(second[i]).x(), M + i * (Q + M)) << i;
        EXPECT_EQ(first[i]->width(), Q);
        EXPECT_GT(UiBounds(first[i]).y(), G);
        EXPECT_GT(UiBounds(second[i]).y(), S(78));
    }
    // The show-password box starts at the x of the second column.
    EXPECT_EQ(UiBounds(f.CheckShowPassword).topLeft(), QPoint(Q + 2 * M, S(148)));
    EXPECT_EQ(UiBounds(f.ButtonNew).topLeft(), QPoint(M, S(194)));
    EXPECT_EQ(UiBounds(f.ButtonClose).y(), S(194));
    // The group's client height ends one row height plus a margin below the button row.
    EXPECT_EQ(UiClientSize(f.GroupEditor).height(), S(194) + ws.RowHeight + M);
    // The grid starts where the group box ends and ends where the status panel begins. The status
    // panel ends at the bottom of the workspace.
    EXPECT_EQ(f.GridServers->y(), f.GroupEditor->height());
    EXPECT_EQ(f.PanelStatus->geometry().bottom() + 1, H);
    EXPECT_EQ(f.GridServers->geometry().bottom() + 1, f.PanelStatus->y());
}

TEST_F(EmailServersWindowTest, LayoutAtNormalAndLargestTextSizeInBothLanguages)
{
    RegisterUiServices();
    // A saved account fills the grid and the editor, so texts are in place when the layout is
    // checked.
    AddRow("Plant mail", "legacy-pass");
    for (const char *lang : {"en", "ro"})
        for (int scale : {100, 175}) {
            QString error;
            // For each pair of language and text size, the pair is saved as the preference, the
            // language is started again and a fresh window is laid out and checked.
            ASSERT_TRUE(SaveUiPreferences(lang, error, scale)) << error.toStdString();
            InitUiLanguage(QString());
            TFormEmailServers &f = Open();
            ApplyFormLayout(&f);
            QApplication::processEvents();
            const std::string what = std::string(lang) + " at " + std::to_string(scale) + " %";
            ExpectCleanLayout(f, what);
            // Screenshots are taken only when this environment variable names a folder.
            const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                f.grab().save(QDir(dir).filePath(QStringLiteral("email-%1-%2.png").arg(lang).arg(scale)));
                // Narrower, scrolled to the last column: the ID column stays.
                f.resize(f.width() * 2 / 3, f.height());
                QApplication::processEvents();
                f.GridServers->horizontalScrollBar()->setValue(f.GridServers->horizontalScrollBar()->maximum());
                QApplication::processEvents();
                f.grab().save(QDir(dir).filePath(QStringLiteral("email-scrolled-%1-%2.png").arg(lang).arg(scale)));
            }
            // The window is destroyed before the next language and size pair.
            form.reset();
        }
    QString error;
    // The preference is set back to English at 100 % so that later tests start from the normal
    // size.
    SaveUiPreferences("en", error, 100);
    DoneUiLanguage();
}

} // namespace
