/*
 * Keeps the list of IMAP and POP3 mail accounts in the email_servers table and provides a dialog
 * to add, edit, delete and test them. The free functions hold the decisions. ValidateEmailServer
 * checks an entry and rejects a name another row already uses. DefaultEmailPort moves a standard
 * port to match protocol and security. SaveEmailServer and DeleteEmailServer write the table, and
 * the password is stored only in the form ProtectEmailPassword gives. The dialog reads one row
 * into its editor fields and tracks unsaved edits with Dirty, while Loading makes it ignore the
 * change signals fired by its own filling of controls.
 */
#include "unitEmailServers.h"

#include "UnitMainWindowHooks.h"
#include "UnitEmailConnectionTest.h"
#include "UnitEmailPasswordStore.h"
#include "UnitPlainMessage.h"
#include "UnitSchema.h"
#include "UnitUiFrozenGrid.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutEmailServers.h"
#include "functions4all.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>

// The single dialog instance, created on first use by the main window command and kept for later
// openings.
TFormEmailServers *FormEmailServers = nullptr;

namespace {

// These are the combo items and also the words stored in the table; DefaultEmailPort, findText and
// the row defaults compare against these exact texts, so they are not translated.
const QString kImap = QStringLiteral("IMAP");
const QString kPop3 = QStringLiteral("POP3");
const QString kSslTls = QStringLiteral("SSL/TLS");
const QString kStartTls = QStringLiteral("STARTTLS");
const QString kNone = QStringLiteral("None");

// Base-10 integer of the trimmed text, or the fallback when it does not parse: "  25 " gives 25,
// while "" or "abc" give the fallback.
int ToIntOr(const QString &text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : fallback;
}

// Tells whether a row with this id is in the table by counting matches; an empty result counts as
// absent.
bool RowExists(const QString &id)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT COUNT(*) FROM `email_servers` WHERE `id`=") + SqlQuote(id));
    return TableCell(rows, 0, 0) != QLatin1String("0") && !rows.isEmpty();
}

// The question of save and delete: a key whose last character is a double
// quote, then the name, a double quote and "?".
QString NamedQuestion(const char *key, const QString &name)
{
    // For key Delete email server " and name Mail the text reads Delete email server "Mail"?, and
    // only the key passes through translation.
    return TranslateUiText(QString::fromLatin1(key)) + name + QStringLiteral("\"?");
}

} // namespace

// ---- decisions ------------------------------------------------------------------------

bool ValidateEmailServer(const TEmailServerInput &in, const QString &currentId, QString &error)
{
    // Checks run in a fixed order and only the first failing one is reported, so an entry with an
    // empty name and a bad port only names the missing name. The port and interval ranges are the
    // same as the spin boxes' ranges.
    error.clear();
    if (in.Name.isEmpty())
        error = TranslateUiText(QStringLiteral("Completeaza numele serverului."));
    else if (in.Address.isEmpty())
        error = TranslateUiText(QStringLiteral("Completeaza adresa serverului."));
    else if (in.Address.contains(QRegularExpression(QStringLiteral("\\s"))))
        error = TranslateUiText(QStringLiteral("Adresa serverului nu poate contine spatii."));
    else if (in.Protocol.isEmpty())
        error = TranslateUiText(QStringLiteral("Selecteaza tipul IMAP sau POP3."));
    else if (in.UserName.isEmpty())
        error = TranslateUiText(QStringLiteral("Completeaza utilizatorul."));
    else if (in.Port < 1 || in.Port > 65535)
        error = TranslateUiText(QStringLiteral("Portul trebuie sa fie intre 1 si 65535."));
    else if (in.ReadInterval < 1 || in.ReadInterval > 10080)
        error = TranslateUiText(QStringLiteral("Intervalul de citire trebuie sa fie intre 1 si 10080 minute."));
    else if (in.Security.isEmpty())
        error = TranslateUiText(QStringLiteral("Selecteaza tipul de securitate al conexiunii."));
    if (!error.isEmpty())
        return false;
    // The table is ensured before the duplicate query, so a first save on a fresh database does
    // not fail on a missing table.
    EnsureEmailServersTable();
    // SQLite's LOWER folds ASCII letters only, as the name column's NOCASE.
    QString sql = QStringLiteral("SELECT COUNT(*) FROM `email_servers` WHERE LOWER(TRIM(`name`))=LOWER(")
                  + SqlQuote(in.Name) + QLatin1Char(')');
    // When editing, the row itself is left out, so saving an account under its unchanged name is
    // not a duplicate; a new entry (empty id) is compared with every row.
    if (!currentId.isEmpty())
        sql += QStringLiteral(" AND `id`<>") + SqlQuote(currentId);
    dasa rows;
    DbSelect(rows, sql);
    // With no result row the default "0" applies and the name counts as free.
    if (TableCell(rows, 0, 0, QStringLiteral("0")) != QLatin1String("0")) {
        error = TranslateUiText(QStringLiteral("Exista deja un server de email cu acest nume."));
        return false;
    }
    return true;
}

int DefaultEmailPort(const QString &protocol, const QString &security, int port)
{
    // Only the four standard ports are rewritten, so a custom port such as 2525 is kept. SSL/TLS
    // picks 995 or 993; STARTTLS and None both pick the plain 110 or 143. Example: POP3 with
    // SSL/TLS at port 143 becomes 995, and IMAP switched to STARTTLS at 993 becomes 143.
    if (port != 110 && port != 143 && port != 993 && port != 995)
        return port;
    const bool implicit = security == kSslTls;
    if (protocol == kPop3)
        return implicit ? 995 : 110;
    return implicit ? 993 : 143;
}

TEmailSaveResult SaveEmailServer(const TEmailServerInput &in, const QString &currentId, bool keepStoredPassword)
{
    TEmailSaveResult r;
    QString stored;
    // keepStoredPassword skips protection and, on update, leaves the password column as it is.
    // Otherwise the typed password is first converted into its stored form, and a failure there
    // returns before any table access with its own message in r.Error.
    if (!keepStoredPassword && !ProtectEmailPassword(in.Password, stored, r.Error))
        return r;
    EnsureEmailServersTable();
    // One timestamp serves both created_at and updated_at on insert, so the two are equal for a
    // new row.
    const QString now = NowSystemDateTimeText();
    if (currentId.isEmpty()) {
        const QString sql =
            QStringLiteral("INSERT INTO `email_servers`(`name`,`server_address`,`protocol`,`username`,`password`,"
                           "`port`,`security`,`read_interval_minutes`,`created_at`,`updated_at`) VALUES(")
            + SqlQuote(in.Name) + QLatin1Char(',') + SqlQuote(in.Address) + QLatin1Char(',') + SqlQuote(in.Protocol)
            + QLatin1Char(',') + SqlQuote(in.UserName) + QLatin1Char(',') + SqlQuote(stored) + QLatin1Char(',')
            + QString::number(in.Port) + QLatin1Char(',') + SqlQuote(in.Security) + QLatin1Char(',')
            + QString::number(in.ReadInterval) + QLatin1Char(',') + SqlQuote(now) + QLatin1Char(',') + SqlQuote(now)
            + QLatin1Char(')');
        QString id, error;
        // An empty id also counts as failure, so Saved is only set when the new row's id is known
        // and the grid can reselect it.
        if (!DbInsertGetId(sql, id, error) || id.isEmpty()) {
            r.Error = TranslateUiText(QStringLiteral("The email server could not be saved: ")) + error;
            return r;
        }
        r.Saved = true;
        r.Id = id;
        return r;
    }
    // The password assignment is spliced in only when a new stored value exists; created_at is
    // never touched on update.
    QString sql = QStringLiteral("UPDATE `email_servers` SET `name`=") + SqlQuote(in.Name)
                  + QStringLiteral(", `server_address`=") + SqlQuote(in.Address) + QStringLiteral(", `protocol`=")
                  + SqlQuote(in.Protocol) + QStringLiteral(", `username`=") + SqlQuote(in.UserName);
    if (!keepStoredPassword)
        sql += QStringLiteral(", `password`=") + SqlQuote(stored);
    sql += QStringLiteral(", `port`=") + QString::number(in.Port) + QStringLiteral(", `security`=")
           + SqlQuote(in.Security) + QStringLiteral(", `read_interval_minutes`=") + QString::number(in.ReadInterval)
           + QStringLiteral(", `updated_at`=") + SqlQuote(now) + QStringLiteral(" WHERE `id`=") + SqlQuote(currentId);
    QString error;
    if (!DbTryExec(sql, error)) {
        r.Error = TranslateUiText(QStringLiteral("The email server could not be saved: ")) + error;
        return r;
    }
    // An account deleted meanwhile takes no update: nothing was written.
    if (!RowExists(currentId)) {
        r.Error = TranslateUiText(QStringLiteral("The email server could not be saved: it no longer exists."));
        return r;
    }
    r.Saved = true;
    r.Id = currentId;
    return r;
}

bool DeleteEmailServer(const QString &id, QString &error)
{
    error.clear();
    // The driver's error text is kept after the translated prefix. Only the statement's execution
    // is checked, so deleting an id with no row still returns true.
    if (!DbTryExec(QStringLiteral("DELETE FROM `email_servers` WHERE `id`=") + SqlQuote(id), error)) {
        error = TranslateUiText(QStringLiteral("The email server could not be deleted: ")) + error;
        return false;
    }
    return true;
}

// ---- the window ---------------------------------------------------------------------------

TFormEmailServers::TFormEmailServers(QWidget *parent) : QDialog(parent)
{
    Loading = true; // the controls' change signals fire while they are built
    RegisterEmailServersLayout();
    setObjectName(QStringLiteral("FormEmailServers"));
    setWindowTitle(TranslateUiText(QStringLiteral("Email Servers")));
    resize(1400, 650);
    setMinimumSize(1180, 540);

    GroupEditor = new QGroupBox(TranslateUiText(QStringLiteral("Email server connection")), this);
    GroupEditor->setObjectName(QStringLiteral("GroupEditor"));
    GroupEditor->setGeometry(0, 0, 1400, 214);
    SetUiAlign(GroupEditor, TUiAlign::Top);

    // These helpers build the editor controls on GroupEditor at fixed pixel positions. Each input
    // forwards its change signal to EditorChanged (text, spin) or ChoiceChanged (combos), and both
    // do nothing while Loading is set.
    auto label = [this](const QString &text, int x, int y, int w) {
        auto *l = new QLabel(text, GroupEditor);
        l->setGeometry(x, y, w, 18);
        return l;
    };
    auto edit = [this](const char *name, int x, int y, int w) {
        auto *e = new QLineEdit(GroupEditor);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, y, w, 25);
        connect(e, &QLineEdit::textChanged, this, [this] { EditorChanged(); });
        return e;
    };
    auto combo = [this](const char *name, const QStringList &items, int x, int y, int w) {
        auto *c = new QComboBox(GroupEditor);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(items); // stored words, not translated
        c->setGeometry(x, y, w, 25);
        connect(c, &QComboBox::currentIndexChanged, this, [this] { ChoiceChanged(); });
        return c;
    };
    auto spin = [this](const char *name, int lo, int hi, int x, int y, int w) {
        auto *s = new QSpinBox(GroupEditor);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(lo, hi);
        s->setGeometry(x, y, w, 25);
        connect(s, &QSpinBox::valueChanged, this, [this] { EditorChanged(); });
        return s;
    };

    label(TranslateUiText(QStringLiteral("Server name")), 20, 26, 170);
    EditName = edit("EditName", 20, 46, 220);
    label(TranslateUiText(QStringLiteral("Type")), 260, 26, 100);
    // Index 0, IMAP, is what ClearServerEditor selects and what an unknown stored protocol falls
    // back to.
    ComboProtocol = combo("ComboProtocol", {kImap, kPop3}, 260, 46, 110);
    label(TranslateUiText(QStringLiteral("Server address")), 390, 26, 180);
    EditAddress = edit("EditAddress", 390, 46, 280);
    label(QStringLiteral("Port"), 690, 26, 70);
    // The spin ranges equal the validation ranges, so values set through the spin boxes meet those
    // two checks.
    SpinPort = spin("SpinPort", 1, 65535, 690, 46, 90);
    label(TranslateUiText(QStringLiteral("Connection security")), 800, 26, 180);
    ComboSecurity = combo("ComboSecurity", {kSslTls, kStartTls, kNone}, 800, 46, 150);
    label(TranslateUiText(QStringLiteral("Username")), 20, 88, 170);
    EditUsername = edit("EditUsername", 20, 108, 300);
    label(TranslateUiText(QStringLiteral("Password")), 340, 88, 170);
    EditPassword = edit("EditPassword", 340, 108, 300);
    EditPassword->setEchoMode(QLineEdit::Password);
    // One "*" per character, whatever the style's own mask is.
    EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // textEdited fires only for user typing, not for setText in LoadServerIntoEditor. So only a
    // typed password clears the flag and makes the next save replace the stored password.
    connect(EditPassword, &QLineEdit::textEdited, this, [this] { PasswordUnreadable = false; });
    CheckShowPassword = new QCheckBox(TranslateUiText(QStringLiteral("Show password")), GroupEditor);
    CheckShowPassword->setObjectName(QStringLiteral("CheckShowPassword"));
    CheckShowPassword->setGeometry(660, 108, 150, 25);
    connect(CheckShowPassword, &QCheckBox::toggled, this, [this] { CheckShowPasswordChange(); });
    label(TranslateUiText(QStringLiteral("Read emails interval (min.)")), 830, 88, 210);
    SpinReadInterval = spin("SpinReadInterval", 1, 10080, 830, 108, 110);
    SpinReadInterval->setValue(5);

    // Each button wraps its handler so that a std::exception ends up in the status bar instead of
    // leaving the Qt slot. autoDefault is off so that Enter in a field does not press a button.
    auto button = [this](const char *name, const QString &text, int x, int w, void (TFormEmailServers::*handler)()) {
        auto *b = new QPushButton(text, GroupEditor);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 158, w, 30);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception &e) {
                SetStatus(QString::fromLocal8Bit(e.what()));
            }
        });
        return b;
    };
    ButtonNew = button("ButtonNew", TranslateUiText(QStringLiteral("New")), 20, 100, &TFormEmailServers::ButtonNewClick);
    ButtonSave = button("ButtonSave", TranslateUiText(QStringLiteral("Save")), 136, 100,
                        &TFormEmailServers::ButtonSaveClick);
    ButtonDelete = button("ButtonDelete", TranslateUiText(QStringLiteral("Delete")), 252, 100,
                          &TFormEmailServers::ButtonDeleteClick);
    ButtonRefresh = button("ButtonRefresh", TranslateUiText(QStringLiteral("Refresh")), 368, 100,
                           &TFormEmailServers::ButtonRefreshClick);
    ButtonTest = button("ButtonTest", TranslateUiText(QStringLiteral("Test connection")), 484, 130,
                        &TFormEmailServers::ButtonTestClick);
    ButtonClose = button("ButtonClose", TranslateUiText(QStringLiteral("Close")), 630, 100,
                         &TFormEmailServers::ButtonCloseClick);

    PanelStatus = new QFrame(this);
    PanelStatus->setObjectName(QStringLiteral("PanelStatus"));
    static_cast<QFrame *>(PanelStatus)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelStatus->setGeometry(0, 616, 1400, 34);
    SetUiAlign(PanelStatus, TUiAlign::Bottom);
    LabelStatus = new QLabel(TranslateUiText(QStringLiteral("Ready")), PanelStatus);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setTextFormat(Qt::PlainText); // host names and server texts are shown as they are
    LabelStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LabelStatus->setContentsMargins(10, 0, 0, 0);
    LabelStatus->setGeometry(0, 0, 1400, 34);
    SetUiAlign(LabelStatus, TUiAlign::Client);

    // The ID column stays in place while the grid scrolls sideways.
    GridServers = new TFrozenColumnGrid(this);
    GridServers->setObjectName(QStringLiteral("GridServers"));
    GridServers->setColumnCount(10);
    GridServers->verticalHeader()->hide();
    GridServers->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridServers->setSelectionMode(QAbstractItemView::SingleSelection);
    GridServers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridServers->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Widths of the ten columns in the order of the SELECT in LoadServerGrid: id, name, type,
    // address, port, security, username, password, interval, last update.
    const int widths[10] = {50, 175, 75, 230, 65, 105, 210, 90, 180, 165};
    for (int c = 0; c < 10; ++c)
        GridServers->setColumnWidth(c, widths[c]);
    GridServers->setGeometry(0, 214, 1400, 402);
    SetUiAlign(GridServers, TUiAlign::Client);
    // The signal goes through CurrentCellChanged so that a refused row change can be reverted.
    connect(GridServers, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int previousRow, int previousColumn) {
                CurrentCellChanged(row, column, previousRow, previousColumn);
            });

    // Loading is cleared before ClearServerEditor, which raises and clears it itself, then resets
    // Dirty and the buttons; the grid stays empty until the first show.
    Loading = false;
    CurrentServerId.clear();
    ClearServerEditor();
}

void TFormEmailServers::showEvent(QShowEvent *event)
{
    // FormShow runs on each show, so reopening the dialog rereads the table and keeps the last
    // selected account when it still exists.
    try {
        FormShow();
    } catch (const std::exception &e) {
        SetStatus(QString::fromLocal8Bit(e.what()));
    }
    // The dialog is centered on its own screen, or on the primary screen while the window has none
    // yet.
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TFormEmailServers::SetStatus(const QString &text) { LabelStatus->setText(text); }

void TFormEmailServers::FormShow()
{
    EnsureEmailServersTable();
    LoadServerGrid(CurrentServerId);
}

TEmailServerInput TFormEmailServers::EditorInput() const
{
    // Text fields are trimmed except the password, which is passed exactly as typed. A combo with
    // no selection yields an empty text that validation rejects.
    TEmailServerInput in;
    in.Name = EditName->text().trimmed();
    in.Address = EditAddress->text().trimmed();
    in.Protocol = ComboProtocol->currentIndex() >= 0 ? ComboProtocol->currentText() : QString();
    in.UserName = EditUsername->text().trimmed();
    in.Password = EditPassword->text();
    in.Security = ComboSecurity->currentIndex() >= 0 ? ComboSecurity->currentText() : QString();
    in.Port = SpinPort->value();
    in.ReadInterval = SpinReadInterval->value();
    return in;
}

void TFormEmailServers::LoadServerGrid(const QString &selectId)
{
    // Loading is held while the grid is refilled, so setCurrentCell below does not run the
    // row-change path or ask to discard changes.
    Loading = true;
    EnsureEmailServersTable();
    GridServers->setHorizontalHeaderLabels(
        {QStringLiteral("ID"), TranslateUiText(QStringLiteral("Server name")), TranslateUiText(QStringLiteral("Type")),
         TranslateUiText(QStringLiteral("Server address")), QStringLiteral("Port"),
         TranslateUiText(QStringLiteral("Security")), TranslateUiText(QStringLiteral("Username")),
         TranslateUiText(QStringLiteral("Password")), TranslateUiText(QStringLiteral("Read emails interval (min.)")),
         TranslateUiText(QStringLiteral("Last update"))});
    dasa rows;
    // The IFNULL defaults (IMAP, 993, SSL/TLS, 5) match the editor's own defaults. The column
    // order here fixes the meaning of indexes 0 to 9 below, with 0 the id and 7 the password.
    DbSelect(rows, QStringLiteral("SELECT `id`, IFNULL(`name`,''), IFNULL(`protocol`,'IMAP'), "
                                  "IFNULL(`server_address`,''), IFNULL(`port`,993), IFNULL(`security`,'SSL/TLS'), "
                                  "IFNULL(`username`,''), IFNULL(`password`,''), IFNULL(`read_interval_minutes`,5), "
                                  "IFNULL(`updated_at`,'') FROM `email_servers` ORDER BY LOWER(`name`) ASC, `id` ASC"));
    GridServers->clearContents();
    // At least one row is kept, and row 0 gets empty items first. With an empty table this leaves
    // one blank row whose empty id GridServersSelectCell ignores.
    GridServers->setRowCount(std::max<int>(1, int(rows.size())));
    for (int c = 0; c < 10; ++c)
        GridServers->setItem(0, c, new QTableWidgetItem);
    // When selectId is empty or no longer present, the first row in name order is selected; after
    // a delete, for example, selectId is empty and row 0 is chosen.
    int selected = 0;
    for (int i = 0; i < rows.size(); ++i) {
        for (int c = 0; c < 10; ++c) {
            // The password column shows PasswordDisplayText of the stored value, never the stored
            // value itself.
            const QString text = c == 7 ? PasswordDisplayText(TableCell(rows, i, c)) : TableCell(rows, i, c);
            GridServers->setItem(i, c, new QTableWidgetItem(text));
        }
        if (!selectId.isEmpty() && TableCell(rows, i, 0) == selectId)
            selected = i;
    }
    if (!rows.isEmpty()) {
        GridServers->setCurrentCell(selected, 0);
        CurrentServerId = TableCell(rows, selected, 0);
    } else {
        GridServers->setCurrentCell(-1, -1);
        CurrentServerId.clear();
    }
    Loading = false;
    // The editor is loaded only after Loading is cleared, since LoadServerIntoEditor and
    // ClearServerEditor raise and clear that flag themselves.
    if (!CurrentServerId.isEmpty())
        LoadServerIntoEditor(CurrentServerId);
    else
        ClearServerEditor();
    UpdateEditorButtons();
}

void TFormEmailServers::LoadServerIntoEditor(const QString &id)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,''), IFNULL(`server_address`,''), IFNULL(`protocol`,'IMAP'), "
                                  "IFNULL(`username`,''), IFNULL(`password`,''), IFNULL(`port`,993), "
                                  "IFNULL(`security`,'SSL/TLS'), IFNULL(`read_interval_minutes`,5) "
                                  "FROM `email_servers` WHERE `id`=")
                       + SqlQuote(id) + QStringLiteral(" LIMIT 1"));
    // A row removed since the grid was filled leaves the editor empty, as for a new entry.
    if (rows.isEmpty()) {
        ClearServerEditor();
        return;
    }
    QString password, failure;
    // failure carries the text shown in the status bar and message box when the stored password
    // cannot be turned back into plain text.
    const bool readable = UnprotectEmailPassword(TableCell(rows, 0, 4), password, failure);
    // A foreign value cannot be read anywhere here: the next save replaces
    // it. Ours may become readable again (key file put right): keep it.
    PasswordUnreadable = !readable && !TableCell(rows, 0, 4).startsWith(kForeignPasswordPrefix);

    // Loading suppresses the change signals of the setText and setValue calls, so filling the
    // fields does not mark the entry dirty.
    Loading = true;
    CurrentServerId = id;
    EditName->setText(TableCell(rows, 0, 0));
    EditAddress->setText(TableCell(rows, 0, 1));
    EditUsername->setText(TableCell(rows, 0, 3));
    EditPassword->setText(password);
    // The stored protocol is upper-cased before lookup, so imap matches IMAP, while security is
    // matched exactly. Unknown values fall back to the first item, and unreadable numbers fall
    // back to 993 and 5.
    const int p = ComboProtocol->findText(TableCell(rows, 0, 2).toUpper());
    ComboProtocol->setCurrentIndex(p >= 0 ? p : 0);
    const int s = ComboSecurity->findText(TableCell(rows, 0, 6));
    ComboSecurity->setCurrentIndex(s >= 0 ? s : 0);
    SpinPort->setValue(ToIntOr(TableCell(rows, 0, 5), 993));
    SpinReadInterval->setValue(ToIntOr(TableCell(rows, 0, 7), 5));
    // Each loaded account starts with the password masked and the show box unticked.
    CheckShowPassword->setChecked(false);
    EditPassword->setEchoMode(QLineEdit::Password);
    Loading = false;
    SetDirty(false);

    // An unreadable password is reported in a message box each time the row is loaded, not only in
    // the status bar.
    if (readable) {
        SetStatus(TranslateUiText(QStringLiteral("Editing email server ID ")) + id + QLatin1Char('.'));
    } else {
        SetStatus(failure);
        ShowPlainMessage(this, failure, TPlainBoxKind::Error,
                         TranslateUiText(QStringLiteral("Email password protection")));
    }
}

void TFormEmailServers::ClearServerEditor()
{
    // Resets to the same defaults used for missing columns (IMAP, SSL/TLS, port 993, 5 minutes).
    // It also drops CurrentServerId, so the next save inserts a new row.
    Loading = true;
    CurrentServerId.clear();
    PasswordUnreadable = false;
    EditName->clear();
    EditAddress->clear();
    EditUsername->clear();
    EditPassword->clear();
    ComboProtocol->setCurrentIndex(0);
    ComboSecurity->setCurrentIndex(0);
    SpinPort->setValue(993);
    SpinReadInterval->setValue(5);
    CheckShowPassword->setChecked(false);
    EditPassword->setEchoMode(QLineEdit::Password);
    Loading = false;
    SetDirty(false);
    SetStatus(TranslateUiText(QStringLiteral("New email server.")));
}

void TFormEmailServers::UpdateEditorButtons()
{
    // Save needs unsaved edits and Delete needs a loaded row. Test needs only filled connection
    // fields, whether or not they are saved.
    ButtonSave->setEnabled(Dirty);
    ButtonDelete->setEnabled(!CurrentServerId.isEmpty());
    ButtonTest->setEnabled(!EditAddress->text().trimmed().isEmpty() && !EditUsername->text().trimmed().isEmpty()
                           && ComboProtocol->currentIndex() >= 0 && ComboSecurity->currentIndex() >= 0
                           && SpinPort->value() > 0 && SpinReadInterval->value() > 0);
}

void TFormEmailServers::SetDirty(bool flag)
{
    Dirty = flag;
    UpdateEditorButtons();
}

void TFormEmailServers::EditorChanged()
{
    // Ignored while Loading, so programmatic filling does not count as an edit.
    if (Loading)
        return;
    SetDirty(true);
    SetStatus(TranslateUiText(QStringLiteral("Unsaved changes.")));
}

void TFormEmailServers::ApplyDefaultPort()
{
    SpinPort->setValue(DefaultEmailPort(ComboProtocol->currentText(), ComboSecurity->currentText(), SpinPort->value()));
}

void TFormEmailServers::ChoiceChanged()
{
    if (Loading)
        return;
    // Loading is raised around the port change so that the spin box's valueChanged does not call
    // EditorChanged. The single EditorChanged after it marks the entry dirty once for the combo
    // change and any port change.
    Loading = true;
    ApplyDefaultPort();
    Loading = false;
    EditorChanged();
}

void TFormEmailServers::CheckShowPasswordChange()
{
    EditPassword->setEchoMode(CheckShowPassword->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

bool TFormEmailServers::ValidateServerEditor(QString &error)
{
    // Validation queries the table, so it also rejects a name taken by another row.
    return ValidateEmailServer(EditorInput(), CurrentServerId, error);
}

bool TFormEmailServers::ConfirmDiscardChanges()
{
    // Without unsaved edits no question is asked.
    if (!Dirty)
        return true;
    return ConfirmContinue(TranslateUiText(QStringLiteral("Unsaved changes")),
                           TranslateUiText(QStringLiteral("Discard the unsaved email server changes?")));
}

void TFormEmailServers::CurrentCellChanged(int row, int column, int previousRow, int previousColumn)
{
    // Moving within the same row does nothing; only a change of row may load another account.
    if (Loading || row == previousRow)
        return;
    bool allowed = true;
    GridServersSelectCell(column, row, allowed);
    if (!allowed) {
        Loading = true;
        // The previous cell is restored under Loading so the revert does not run this handler
        // again. previousColumn may be -1, hence the clamp to 0.
        GridServers->setCurrentCell(previousRow, std::max(0, previousColumn));
        Loading = false;
    }
}

void TFormEmailServers::GridServersSelectCell(int column, int row, bool &allowed)
{
    Q_UNUSED(column);
    allowed = true;
    // Rows outside the grid and the blank row (empty id) are left alone, with the move allowed.
    if (Loading || row < 0 || row >= GridServers->rowCount())
        return;
    const QTableWidgetItem *item = GridServers->item(row, 0);
    const QString id = item ? item->text().trimmed() : QString();
    if (id.isEmpty())
        return;
    // Refusing to discard keeps the typed entry and tells CurrentCellChanged to move the selection
    // back.
    if (Dirty && !ConfirmDiscardChanges()) {
        allowed = false;
        return;
    }
    LoadServerIntoEditor(id);
}

void TFormEmailServers::ButtonNewClick()
{
    if (!ConfirmDiscardChanges())
        return;
    // Emptying the editor clears CurrentServerId, so the next save inserts instead of updating.
    ClearServerEditor();
}

void TFormEmailServers::ButtonRefreshClick()
{
    if (!ConfirmDiscardChanges())
        return;
    // Reloads the list and keeps the current account selected when it still exists.
    LoadServerGrid(CurrentServerId);
}

void TFormEmailServers::ButtonSaveClick()
{
    QString error;
    // Validation comes before the confirmation question, so an invalid entry is never offered for
    // saving.
    if (!ValidateServerEditor(error)) {
        ShowPlainMessage(this, error, TPlainBoxKind::Warning,
                         TranslateUiText(QStringLiteral("Email server validation")));
        SetStatus(error);
        return;
    }
    const TEmailServerInput in = EditorInput();
    const bool isNew = CurrentServerId.isEmpty();
    const bool confirmed =
        isNew ? ConfirmContinue(TranslateUiText(QStringLiteral("Confirm email server creation")),
                                NamedQuestion("Create email server \"", in.Name))
              : ConfirmContinue(TranslateUiText(QStringLiteral("Confirm email server modification")),
                                NamedQuestion("Save changes for email server \"", in.Name));
    if (!confirmed)
        return;
    // PasswordUnreadable becomes the keep flag, so an account whose password could not be read and
    // was not retyped keeps its stored value.
    const TEmailSaveResult r = SaveEmailServer(in, CurrentServerId, PasswordUnreadable);
    if (!r.Saved) {
        // The typed entry stays in the editor, unsaved.
        SetDirty(true);
        SetStatus(r.Error);
        ShowPlainMessage(this, r.Error, TPlainBoxKind::Error, TranslateUiText(QStringLiteral("Email Servers")));
        return;
    }
    SetDirty(false);
    // LoadServerGrid reselects the saved row, reloads it into the editor and sets its own status,
    // which the next line replaces.
    LoadServerGrid(r.Id);
    SetStatus(TranslateUiText(QStringLiteral("Email server saved.")));
}

void TFormEmailServers::ButtonDeleteClick()
{
    if (CurrentServerId.isEmpty())
        return;
    // The question shows the name in the editor, which differs from the stored name if it was
    // edited.
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm email server deletion")),
                         NamedQuestion("Delete email server \"", EditName->text().trimmed())))
        return;
    QString error;
    if (!DeleteEmailServer(CurrentServerId, error)) {
        SetStatus(error);
        ShowPlainMessage(this, error, TPlainBoxKind::Error, TranslateUiText(QStringLiteral("Email Servers")));
        return;
    }
    // Dirty is cleared and the id dropped before reloading. The grid then selects the first
    // remaining row, or clears the editor when the table is empty.
    SetDirty(false);
    CurrentServerId.clear();
    LoadServerGrid(QString());
    SetStatus(TranslateUiText(QStringLiteral("Email server deleted.")));
}

void TFormEmailServers::ButtonTestClick()
{
    QString error;
    // The test uses the same validation as saving, including the duplicate name check, and then
    // the typed values rather than the stored ones.
    if (!ValidateServerEditor(error)) {
        ShowPlainMessage(this, error, TPlainBoxKind::Warning,
                         TranslateUiText(QStringLiteral("Email server validation")));
        SetStatus(error);
        return;
    }
    const TEmailServerInput e = EditorInput();
    TEmailTestInput in;
    in.Host = e.Address;
    in.Port = e.Port;
    in.UserName = e.UserName;
    in.Password = e.Password;
    in.Protocol = e.Protocol;
    in.Security = e.Security;
    // CaBundlePath is passed as it stands on the dialog.
    in.CaBundlePath = CaBundlePath;

    // The button is disabled, and events other than user input are processed, so the status text
    // and wait cursor appear before the blocking test. UpdateEditorButtons enables the button
    // again afterwards.
    ButtonTest->setEnabled(false);
    SetStatus(TranslateUiText(QStringLiteral("Testing ")) + in.Protocol
              + TranslateUiText(QStringLiteral(" connection to ")) + in.Host + QLatin1Char(':')
              + QString::number(in.Port) + QStringLiteral("..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QString detail;
    bool ok = false;
    try {
        ok = RunConnectionTest(in, detail);
    } catch (const std::exception &ex) {
        ok = false;
        detail = QStringLiteral("Connection test failed with an unexpected error:\r\n") + QString::fromLocal8Bit(ex.what());
    }
    QApplication::restoreOverrideCursor();
    UpdateEditorButtons();
    // The detail text from the test is shown in both cases, as information or as an error.
    if (ok) {
        SetStatus(TranslateUiText(QStringLiteral("Email server connection test successful.")));
        ShowPlainMessage(this, detail, TPlainBoxKind::Information,
                         TranslateUiText(QStringLiteral("Email server connection")));
    } else {
        SetStatus(TranslateUiText(QStringLiteral("Email server connection test failed.")));
        ShowPlainMessage(this, detail, TPlainBoxKind::Error,
                         TranslateUiText(QStringLiteral("Email server connection")));
    }
}

bool TFormEmailServers::FormCloseQuery() { return ConfirmDiscardChanges(); }

// Routed through reject, so the Close button asks about unsaved changes just like Esc and the
// close box.
void TFormEmailServers::ButtonCloseClick() { reject(); }

// Esc, the close box and the Close button all come here.
void TFormEmailServers::reject()
{
    // When the query throws, canClose stays false and the dialog remains open with the message in
    // the status bar.
    bool canClose = false;
    try {
        canClose = FormCloseQuery();
    } catch (const std::exception &e) {
        SetStatus(QString::fromLocal8Bit(e.what()));
    }
    if (canClose)
        QDialog::reject();
}

void InstallEmailServersCommand()
{
    // The dialog is created once, without a parent, on first use and reused by later commands.
    // exec shows it modally, and showEvent rereads the table on every opening.
    RegisterMainWindowCommand(QStringLiteral("EmailServers"), {[](QWidget *) {
                                                                   if (!FormEmailServers)
                                                                       FormEmailServers = new TFormEmailServers;
                                                                   FormEmailServers->exec();
                                                               },
                                                               {}});
}
