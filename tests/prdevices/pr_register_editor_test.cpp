// The PR register editor and the save confirmation, offscreen: the editor's
// decisions as plain functions, then the window against a scripted 4179B on
// a socat pseudo-terminal pair (read on opening, a confirmed and verified
// write, a declined one), laid out in
// both languages at 100 % and 175 %. With KELVANTA_SCREENSHOT_DIR set the
// windows are also saved as PNG files there.
#include "ModalStep.h"
#include "PRPeer.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "UnitPR4179BCatalog.h"
#include "UnitPRRegisterEditor.h"
#include "UnitPRSaveConfirmation.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <memory>
#include <mutex>

using namespace prpeer;

namespace {

// Converts to std::string so gtest prints the text in failure messages.
std::string S(const QString &s) { return s.toStdString(); }

// Builds an available one-word unsigned register. Only address, writability and name differ
// between cases.
TPRRegister Reg(int address, bool writable, const char *name = "X")
{
    TPRRegister r;
    r.Name = QString::fromUtf8(name);
    r.Address = address;
    r.Size = 1;
    r.DataType = QStringLiteral("UNSIGNED INTEGER");
    r.Writable = writable;
    r.Available = true;
    return r;
}

} // namespace

TEST(PRRegisterEditorRules, ScopesShowTheirAddressRanges)
{
    // Addresses 5 and 999 sit below 1000, 1000 to 2999 span the process range, and 3000 starts the
    // communication range. SIM MODE at 1500 is the first register that counts as simulation.
    const TPRRegisters regs{Reg(5, true), Reg(999, false), Reg(1000, false), Reg(1500, false, "SIM MODE"),
                            Reg(1600, true), Reg(2000, false), Reg(2999, true), Reg(3000, true)};
    // Each expected row is an index into regs, in register order. Configuration takes addresses
    // below 1000 and communication only 3000. Simulation keeps the process registers from 1500 up,
    // not the one at 1000.
    const struct {
        TPRRegisterScope scope;
        QVector<int> rows;
    } cases[] = {
        {TPRRegisterScope::All, {0, 1, 2, 3, 4, 5, 6, 7}},
        {TPRRegisterScope::Configuration, {0, 1}},
        {TPRRegisterScope::Process, {2, 3, 4, 5, 6}},
        {TPRRegisterScope::Simulation, {3, 4, 5, 6}},
        {TPRRegisterScope::Communication, {7}},
    };
    for (const auto &c : cases) {
        // Tags a failure with the scope's number.
        SCOPED_TRACE(int(c.scope));
        EXPECT_EQ(PRVisibleRegisters(c.scope, regs), c.rows);
    }
}

TEST(PRRegisterEditorRules, ValueCellsSayWhatIsKnown)
{
    // An ASCII register whose value is 0 shows (empty) instead of 0.
    TPRRegister text = Reg(46, true);
    text.DataType = QStringLiteral("ASCII CHAR");
    TPRRegister absent = Reg(7, false);
    absent.Available = false;
    // Each case gives a value with or without an error text. Firmware 0 means the device was
    // identified, and -1 means it was not.
    const struct {
        const char *name;
        TPRRegister reg;
        TPRRegisterValue value;
        int firmware;
        const char *text;
    } cases[] = {
        {"value", Reg(1, true), {{7}, {}}, 0, "7"},
        {"empty text", text, {{0}, {}}, 0, "(empty)"},
        {"read error", Reg(1, true), {{}, QStringLiteral("timeout")}, 0, "Read error"},
        {"not read", Reg(1, true), {}, 0, "Not read"},
        {"not identified", absent, {}, -1, "Not read"},
        {"absent in this firmware", absent, {}, 0, "Not available"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(S(PRValueCellText(c.reg, c.value, c.firmware)), c.text);
    }
    // A code item is the code, " | " and the meaning; a long meaning is shortened and ends in
    // "...".
    EXPECT_EQ(S(PRCodeItemText(QStringLiteral("3"), QStringLiteral("A meaning that is far too long to show"))),
              "3 | A meaning that is far too...");
    // With the second argument true, even a writable register's access is shown as Read only.
    EXPECT_EQ(S(PRAccessText(Reg(1, true), true)), "Read only");
}

TEST(PRRegisterEditorRules, ManualAddressesOnlyUnderTheArchive)
{
    // Accepted only with https, exactly that host, no user part, no port, and a path under
    // /archive/. A longer host, user-info forms, http, file URLs, the host inside the path,
    // /archived and empty text all fail.
    const struct {
        const char *address;
        bool ok;
    } cases[] = {
        {"https://documents.pr-devices.example/archive/4179.pdf", true},
        {"https://documents.pr-devices.example/archive/", true},
        {"http://documents.pr-devices.example/archive/4179.pdf", false},
        {"https://documents.pr-devices.example.evil.example/archive/4179.pdf", false},
        {"https://documents.pr-devices.example@evil.example/archive/x.pdf", false},
        {"https://user@documents.pr-devices.example/archive/x.pdf", false},
        {"https://documents.pr-devices.example:8443/archive/x.pdf", false},
        {"https://evil.example/documents.pr-devices.example/archive/x.pdf", false},
        {"https://documents.pr-devices.example/archived/x.pdf", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(IsPRManualAddress(QString::fromUtf8(c.address)), c.ok);
    }
}

TEST(PRSaveConfirmation, CountFollowsTheBoxAndEveryWayOutButSaveIsNo)
{
    testsupport::TempWorkDir work{true};
    QString err;
    // English at 100 % so the label texts below can be compared literally.
    ASSERT_TRUE(SaveUiPreferences(QStringLiteral("en"), err, 100)) << S(err);
    InitUiLanguage(QString());
    TPRNetworkDevice d = Device(QStringLiteral("/dev/ttyUSB0"));
    TFormPRSaveConfirmation dialog;
    // Shown with 2 indicators. The count follows the checkbox: 0 while unchecked and 2 again when
    // rechecked.
    dialog.ShowDevice(d, 2);
    EXPECT_EQ(S(dialog.LabelCount->text()), "Indicators to create: 2");
    dialog.CheckCreateIndicator->setChecked(false);
    EXPECT_EQ(S(dialog.LabelCount->text()), "Indicators to create: 0");
    dialog.CheckCreateIndicator->setChecked(true);
    EXPECT_EQ(S(dialog.LabelCount->text()), "Indicators to create: 2");
    // Two lines joined by CR LF: the name and model, then port, rate, frame and slave address.
    EXPECT_EQ(S(dialog.LabelDevice->text()),
              "Tank pressure | PR 4179B\r\n/dev/ttyUSB0 | 19200 | 8 / None / 1 | Slave address: 1");

    // Each way out of the modal dialog, with the expected return value and create flag.
    const struct {
        const char *name;
        std::function<void(TFormPRSaveConfirmation &)> act;
        bool result, create;
    } cases[] = {
        {"save", [](TFormPRSaveConfirmation &f) { f.ButtonSave->click(); }, true, true},
        {"save without indicators",
         [](TFormPRSaveConfirmation &f) {
             f.CheckCreateIndicator->setChecked(false);
             f.ButtonSave->click();
         },
         true, false},
        {"cancel", [](TFormPRSaveConfirmation &f) { f.ButtonCancel->click(); }, false, false},
        {"escape", [](TFormPRSaveConfirmation &f) { f.reject(); }, false, false},
        {"close", [](TFormPRSaveConfirmation &f) { f.close(); }, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is modal and ConfirmPRDeviceSave does not return until it closes, so the
        // action is queued before the call and runs once the dialog is the active modal widget.
        testsupport::WhenModalOfType<TFormPRSaveConfirmation>([&] {
            if (auto *f = qobject_cast<TFormPRSaveConfirmation *>(QApplication::activeModalWidget()))
                c.act(*f);
        });
        // create starts true each time, so a false result shows the call wrote false and did not
        // just leave the flag alone.
        bool create = true;
        EXPECT_EQ(ConfirmPRDeviceSave(nullptr, d, 1, create), c.result);
        EXPECT_EQ(create, c.create);
    }
}

// ---- the window against a scripted device ------------------------------------------

namespace {

// Each parameter is a language code and a text size in percent.
class PREditorWindow : public ::testing::TestWithParam<std::pair<const char *, int>> {
protected:
    // Order matters. Preferences and language are saved before any window is built. The
    // pseudo-terminal pair starts before the scripted peer serves the shared device on end a,
    // leaving end b to the editor. The prompter is installed last and answers the write questions.
    void SetUp() override
    {
        if (!modbuspeers::SocatAvailable())
            GTEST_SKIP() << modbuspeers::kNoSocat;
        RegisterUiServices();
        QString err;
        ASSERT_TRUE(SaveUiPreferences(QString::fromLatin1(GetParam().first), err, GetParam().second)) << S(err);
        InitUiLanguage(QString());
        ASSERT_TRUE(pty.start(err)) << S(err);
        peer = std::make_unique<modbuspeers::ScriptedRtuPeer>(pty.a(), ServeWritable(device));
        ASSERT_TRUE(peer->ok());
        SetUserPrompter(&prompter);
    }
    // Clears the prompter and goes back to English at 100 %, so later tests start from the
    // default.
    void TearDown() override
    {
        SetUserPrompter(nullptr);
        QString err;
        SaveUiPreferences(QStringLiteral("en"), err, 100);
        InitUiLanguage(QString());
    }
    bool English() const { return QLatin1String(GetParam().first) == QLatin1String("en"); }
    // Does nothing unless KELVANTA_SCREENSHOT_DIR is set. Pending events are processed first so
    // the grab shows the current layout, and the file is named name-language-size.png.
    void Save(QWidget *form, const char *name)
    {
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QApplication::processEvents();
        form->grab().save(QDir(dir).filePath(
            QStringLiteral("%1-%2-%3.png").arg(QLatin1String(name), QLatin1String(GetParam().first)).arg(GetParam().second)));
    }
    // Waits up to 20 s for the editor's background work to end, and returns false on time-out.
    static bool Idle(TFormPRRegisterEditor &editor)
    {
        return testsupport::WaitUntil([&] { return !editor.Busy(); }, 20000);
    }
    // Finds a register's grid row through VisibleRows, or -1 when the current scope hides it.
    static int RowOf(TFormPRRegisterEditor &editor, int address)
    {
        for (int k = 0; k < editor.VisibleRows.size(); ++k)
            if (editor.Registers.at(editor.VisibleRows.at(k)).Address == address)
                return k;
        return -1;
    }

    testsupport::TempWorkDir work{true};
    // Shared with the peer. Tests read writes and regs, and change its behaviour flags under its
    // lock.
    std::shared_ptr<TWritableDevice> device = std::make_shared<TWritableDevice>();
    modbuspeers::PtyPair pty;
    std::unique_ptr<modbuspeers::ScriptedRtuPeer> peer;
    testsupport::ScriptedPrompter prompter;
};

} // namespace

TEST_P(PREditorWindow, ReadsOnOpeningAndWritesAfterConfirmation)
{
    TFormPRRegisterEditor editor;
    // The device is loaded before show, so the access label is already set. Reading starts once
    // the window is shown.
    editor.LoadDevice(Device(pty.b()));
    EXPECT_EQ(S(editor.LabelAccess->text()), S(TranslateUiText(QStringLiteral("Read only"))));
    editor.show();
    ASSERT_TRUE(Idle(editor));
    // Identified, firmware 0 and progress 100 together show the read on opening completed.
    ASSERT_TRUE(editor.DeviceIdentified) << S(editor.LabelState->text());
    EXPECT_EQ(editor.FirmwareVersion, 0);
    EXPECT_EQ(editor.Progress->value(), 100);

    // The tag text, then the decimal point chosen from its codes.
    int row = RowOf(editor, 46);
    ASSERT_GE(row, 0);
    // Column 5 holds the value text; register 46 is the tag read from the scripted device.
    EXPECT_EQ(S(editor.GridRegisters->item(row, 5)->text()), "PT-101");
    row = RowOf(editor, 24);
    ASSERT_GE(row, 0);
    editor.GridRegisters->setCurrentCell(row, 0);
    // Register 24 has coded values, so the combo box replaces the text field. Its current code is
    // 3, and Write stays disabled until a different code is chosen.
    ASSERT_FALSE(editor.ComboValue->isHidden());
    EXPECT_TRUE(editor.EditValue->isHidden());
    EXPECT_EQ(S(editor.ComboValue->currentData().toString()), "3");
    EXPECT_FALSE(editor.ButtonWrite->isEnabled());
    editor.ComboValue->setCurrentIndex(editor.ComboValue->findData(QStringLiteral("2")));
    EXPECT_TRUE(editor.ButtonWrite->isEnabled());
    Save(&editor, "pr-register-editor");
    // The help group sits three parents below the page tabs, on the second page. The test switches
    // there for a screenshot and back to the first page.
    if (auto *pages = editor.findChild<QTabWidget *>(QStringLiteral("UiPRRegisterPages"))) {
        EXPECT_EQ(editor.GroupHelp->parentWidget()->parentWidget()->parentWidget(), pages);
        pages->setCurrentIndex(1);
        Save(&editor, "pr-register-editor-help");
        pages->setCurrentIndex(0);
    } else {
        ADD_FAILURE() << "no register pages";
    }
    EXPECT_TRUE(editor.MemoHelp->toPlainText().contains(QStringLiteral("XXX.X")));

    // Declined: nothing is sent.
    prompter.Answers = {false};
    editor.ButtonWrite->click();
    EXPECT_FALSE(editor.Busy());
    ASSERT_EQ(prompter.Questions.size(), 1);
    EXPECT_TRUE(prompter.Questions.first().contains(QStringLiteral("DECIMAL POINT [24]")));
    EXPECT_EQ(device->writes, 0);

    // After "yes" the write runs in the background with Close and Cancel disabled. close() is
    // refused while busy, so the window stays visible.
    prompter.Answers = {true};
    editor.ButtonWrite->click();
    EXPECT_TRUE(editor.Busy());
    EXPECT_FALSE(editor.ButtonClose->isEnabled());
    EXPECT_FALSE(editor.ButtonCancel->isEnabled()); // a write is not cancelled
    editor.close();
    EXPECT_TRUE(editor.isVisible());
    ASSERT_TRUE(Idle(editor));
    // One write set register 24 to 2. The read-back matched, so the editor stays identified,
    // reports the write as verified and keeps register 24 selected with 2 as current.
    EXPECT_EQ(device->writes, 1);
    EXPECT_EQ(device->regs.value(24), 2);
    EXPECT_TRUE(editor.WriteHappened);
    EXPECT_TRUE(editor.DeviceIdentified);
    EXPECT_EQ(S(editor.LabelState->text()), S(TranslateUiText(QStringLiteral("PR write verified by reading the device."))));
    EXPECT_EQ(S(editor.EditCurrent->text()), "2");
    EXPECT_EQ(editor.Registers.at(editor.SelectedIndex).Address, 24);

    // Acknowledged, but the device shows another value: done, with the
    // whole notice on the state line, and nothing writable until read.
    {
        // storeInstead is set under the device's mutex because the peer uses the same state. With
        // it at 1 the device keeps 1 while 3 is written, so the read-back differs. It goes back to
        // -1 once the editor is idle.
        std::lock_guard<std::mutex> g(device->lock);
        device->storeInstead = 1;
    }
    editor.ComboValue->setCurrentIndex(editor.ComboValue->findData(QStringLiteral("3")));
    prompter.Answers = {true};
    editor.ButtonWrite->click();
    ASSERT_TRUE(Idle(editor));
    {
        std::lock_guard<std::mutex> g(device->lock);
        device->storeInstead = -1;
    }
    // startsWith is used because the notice may carry more text after this sentence. Afterwards
    // the device counts as unidentified and values cannot be edited until it is read again.
    EXPECT_TRUE(editor.LabelState->text().startsWith(TranslateUiText(QStringLiteral(
        "PR write acknowledged, but readback differs or is unavailable. Check the device before continuing."))))
        << S(editor.LabelState->text());
    EXPECT_FALSE(editor.DeviceIdentified);
    EXPECT_FALSE(editor.ComboValue->isEnabled());
    QApplication::processEvents();
    // The state label is at least as tall as its wrapped text needs, so the whole notice fits.
    EXPECT_GE(editor.LabelState->height(), editor.LabelState->heightForWidth(editor.LabelState->width()));
    // At large text sizes the window scrolls: show its state line.
    auto *scroll = editor.findChild<QScrollBar *>(QStringLiteral("UiFormScrollV"));
    if (scroll && scroll->isVisible())
        scroll->setValue(scroll->maximum());
    Save(&editor, "pr-register-editor-notice");
    if (scroll)
        scroll->setValue(0);
    // Reading everything again restores identification before the scope checks.
    editor.ButtonReadAll->click();
    ASSERT_TRUE(Idle(editor));
    ASSERT_TRUE(editor.DeviceIdentified);

    // The combo index is the scope's enum value, and the grid holds exactly the visible rows.
    editor.ComboScope->setCurrentIndex(int(TPRRegisterScope::Process));
    EXPECT_EQ(editor.GridRegisters->rowCount(), editor.VisibleRows.size());
    Save(&editor, "pr-register-editor-process");
    editor.ComboScope->setCurrentIndex(int(TPRRegisterScope::Communication));
    // No register of this device is at a communication address, so the grid shows one blank row
    // and nothing is selected.
    EXPECT_EQ(editor.GridRegisters->rowCount(), 1); // one blank row
    EXPECT_EQ(editor.SelectedIndex, -1);

    TFormPRSaveConfirmation confirmation;
    confirmation.ShowDevice(Device(pty.b()), 1);
    confirmation.show();
    QApplication::processEvents();
    QApplication::processEvents();
    Save(&confirmation, "pr-save-confirmation");
    // Each button is at least as wide as its size hint, so no label is cut in Romanian or at 175
    // %. In the editor only visible buttons are checked.
    for (QPushButton *b : confirmation.findChildren<QPushButton *>())
        EXPECT_GE(b->width(), b->sizeHint().width()) << S(b->text());
    for (QPushButton *b : editor.findChildren<QPushButton *>()) {
        if (b->isVisible()) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << S(b->text());
        }
    }
    editor.close();
    EXPECT_FALSE(editor.isVisible());
}

// Four runs: English and Romanian, each at 100 % and 175 %. Test names take the form en_175.
INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, PREditorWindow,
                         ::testing::Values(std::make_pair("en", 100), std::make_pair("en", 175),
                                           std::make_pair("ro", 100), std::make_pair("ro", 175)),
                         [](const auto &info) {
                             return std::string(info.param.first) + "_" + std::to_string(info.param.second);
                         });

namespace {

// The editor in English at 100 % in a folder of its own.
class PREditorInEnglish : public ::testing::Test {
protected:
    // Skips without socat and sets English at 100 %; each case starts its own pseudo-terminal
    // pair.
    void SetUp() override
    {
        if (!modbuspeers::SocatAvailable())
            GTEST_SKIP() << modbuspeers::kNoSocat;
        ASSERT_TRUE(SaveUiPreferences(QStringLiteral("en"), err, 100)) << S(err);
        InitUiLanguage(QString());
    }
    testsupport::TempWorkDir work{true};
    QString err;
};

} // namespace

// A silent device and a cancelled read leave the window idle, not identified
// and with nothing to write; the reason is on the state line.
TEST_F(PREditorInEnglish, SilentDeviceAndCancelledRead)
{
    // The silent case accepts any state text; the cancelled case expects the cancel message.
    const struct {
        const char *name;
        Behaviour behaviour;
        bool cancel;
        const char *state; // empty: any text
    } cases[] = {
        {"silent", {0, 0}, false, ""},
        {"cancelled", {-1, 150}, true, "PR register operation cancelled."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        modbuspeers::PtyPair pty;
        ASSERT_TRUE(pty.start(err)) << S(err);
        modbuspeers::ScriptedRtuPeer peer(pty.a(), Serve(Pr4179B(), c.behaviour));
        ASSERT_TRUE(peer.ok());
        TFormPRRegisterEditor editor;
        editor.LoadDevice(Device(pty.b()));
        editor.show();
        // Busy right after show means the read is under way: Cancel is available and Close is not.
        ASSERT_TRUE(editor.Busy());
        EXPECT_FALSE(editor.ButtonClose->isEnabled());
        EXPECT_TRUE(editor.ButtonCancel->isEnabled());
        if (c.cancel) {
            // Waits for at least four requests in the peer's log, so the cancel lands during the
            // read, not before it starts.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return peer.log().count() >= 4; }, 5000));
            editor.ButtonCancel->click();
        }
        // Either way the editor ends idle and unidentified with firmware -1. Nothing can be edited
        // or written, Close is back and Cancel is off.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !editor.Busy(); }, 10000));
        EXPECT_FALSE(editor.DeviceIdentified);
        EXPECT_EQ(editor.FirmwareVersion, -1);
        EXPECT_FALSE(editor.LabelState->text().isEmpty());
        if (*c.state) {
            EXPECT_EQ(S(editor.LabelState->text()), c.state);
        }
        EXPECT_FALSE(editor.ButtonWrite->isEnabled());
        EXPECT_FALSE(editor.EditValue->isEnabled() || editor.ComboValue->isEnabled());
        EXPECT_TRUE(editor.ButtonClose->isEnabled());
        EXPECT_FALSE(editor.ButtonCancel->isEnabled());
        editor.close();
    }
}

// A baud-rate write that the device acknowledges and then answers only at
// its new rate: the editor and the stored device take over the new rate and
// read at it; a write the device never acknowledges changes nothing.
TEST_F(PREditorInEnglish, AnAcknowledgedCommunicationWriteMovesTheConnection)
{
    // Installs the 4179B catalog and a help file with 4511 data. Restore's destructor clears the
    // help file and the prompter even when an ASSERT leaves early.
    InstallPr4179BCatalog();
    ASSERT_TRUE(WriteHelpWith4511(work.file(QStringLiteral("help.json"))));
    SetPRRegisterHelpFile(work.file(QStringLiteral("help.json")));
    struct Restore {
        ~Restore()
        {
            SetPRRegisterHelpFile(QString());
            SetUserPrompter(nullptr);
        }
    } restore;
    testsupport::ScriptedPrompter prompter;
    SetUserPrompter(&prompter);

    modbuspeers::PtyPair pty;
    ASSERT_TRUE(pty.start(err)) << S(err);
    auto device = std::make_shared<TWritableDevice>();
    Put4511(device->regs);
    ASSERT_TRUE(OpenLine(*device, pty.b()));
    device->silentAfterWrite = 1; // still switching when read back
    modbuspeers::ScriptedRtuPeer peer(pty.a(), ServeWritable(device));
    ASSERT_TRUE(peer.ok());
    TPRNetworkDevice stored = Device(pty.b());
    // The device is saved so storedRow can read its rate and parity back from the net table,
    // joined as rate/parity.
    ASSERT_TRUE(SavePRDevice(stored, err)) << S(err);
    const auto storedRow = [&] {
        dasa rows;
        DbSelect(rows, QStringLiteral("SELECT baudrate||'/'||parity FROM net WHERE id=") + QString::number(stored.Id));
        return S(TableCell(rows, 0, 0));
    };

    TFormPRRegisterEditor editor;
    editor.LoadDevice(stored);
    editor.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !editor.Busy(); }, 20000));
    ASSERT_TRUE(editor.DeviceIdentified) << S(editor.LabelState->text());
    // Selects the register by address in the communication scope, picks the code, answers "yes" to
    // the question and waits for the write to finish.
    const auto choose = [&](int address, const char *code) {
        editor.ComboScope->setCurrentIndex(int(TPRRegisterScope::Communication));
        for (int k = 0; k < editor.VisibleRows.size(); ++k)
            if (editor.Registers.at(editor.VisibleRows.at(k)).Address == address)
                editor.GridRegisters->setCurrentCell(k, 0);
        ASSERT_EQ(editor.Registers.at(editor.SelectedIndex).Address, address);
        ASSERT_FALSE(editor.ComboValue->isHidden());
        editor.ComboValue->setCurrentIndex(editor.ComboValue->findData(QString::fromLatin1(code)));
        ASSERT_TRUE(editor.ButtonWrite->isEnabled());
        prompter.Answers = {true};
        editor.ButtonWrite->click();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !editor.Busy(); }, 20000));
    };

    // 19200 -> 9600, acknowledged, the read-back unanswered.
    choose(3001, "2");
    EXPECT_TRUE(editor.LabelState->text().startsWith(QStringLiteral(
        "PR write acknowledged, but readback differs or is unavailable. Check the device before continuing.")))
        << S(editor.LabelState->text());
    EXPECT_TRUE(editor.WriteHappened);
    // The write was acknowledged, so the editor's device, its connection label and the stored row
    // all move to 9600, though the read-back got no answer.
    EXPECT_EQ(editor.Device.BaudRate, 9600);
    EXPECT_TRUE(editor.LabelConnection->text().contains(QStringLiteral(" | 9600 | "))) << S(editor.LabelConnection->text());
    EXPECT_EQ(storedRow(), "9600/None");
    // The device must be read again before anything else is written.
    EXPECT_FALSE(editor.DeviceIdentified);
    EXPECT_FALSE(editor.ComboValue->isEnabled());
    EXPECT_FALSE(editor.ButtonWrite->isEnabled());

    // Read at the new rate: the device answers.
    editor.ButtonReadAll->click();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !editor.Busy(); }, 20000));
    EXPECT_TRUE(editor.DeviceIdentified) << S(editor.LabelState->text());
    EXPECT_EQ(S(editor.EditCurrent->text()), "2");

    // Parity None -> Even, never acknowledged: failed, nothing moves.
    {
        std::lock_guard<std::mutex> g(device->lock);
        // With takeWrites false the device never acknowledges a write. The editor then reports
        // failure, keeps parity None and rate 9600, leaves the stored row unchanged and drops
        // identification.
        device->takeWrites = false;
    }
    choose(3003, "1");
    EXPECT_TRUE(editor.LabelState->text().startsWith(
        QStringLiteral("PR write could not be confirmed. Do not retry automatically; check the device and connection.")))
        << S(editor.LabelState->text());
    EXPECT_EQ(editor.Device.Parity, QStringLiteral("None"));
    EXPECT_EQ(editor.Device.BaudRate, 9600);
    EXPECT_EQ(storedRow(), "9600/None");
    EXPECT_FALSE(editor.DeviceIdentified);
    editor.close();
}
