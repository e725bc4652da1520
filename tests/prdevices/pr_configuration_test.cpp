// The PR devices window as a user drives it: a 4179B added with "+" on a
// pseudo-terminal, its parameters read and its indicator created, the
// dashboard then showing its reading; cancelling and closing while the
// device is read; the connection list, the questions before edits are
// dropped, the register editor hook and the web links.
#include "ModalStep.h"
#include "../app/MainWindowFixture.h"
#include "PRPeer.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitDashboardWidgets.h"
#include "UnitIndicatorSchema.h"
#include "UnitPR4179BCatalog.h"
#include "UnitPRCommands.h"
#include "UnitPlainMessage.h"
#include "UnitProductsSchema.h"
#include "UnitStartup.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unitConfiguration.h"
#include "unitParamListFullDisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>

namespace {

// Converts to std::string so gtest prints the text itself when a comparison fails.
std::string S(const QString &s) { return s.toStdString(); }

// Runs a query and returns its first cell as text; the tests use it for COUNT(*) results and
// single-column checks.
QString One(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0);
}

// Fixture that routes every prompt, message, save confirmation and link opening into its own
// fields, so tests can check them and no real dialog or browser opens. TearDown removes each hook
// again, so no test's hooks reach the next one.
class PRConfigurationTest : public testsupport::ShippedDbTest {
protected:
    // The English UI language makes the label texts that tests compare predictable. The
    // main-window question sink always answers no. The save confirmer records "name | count", sets
    // `create` from createIndicators and returns saveAnswer.
    void SetUp() override
    {
        InitUiLanguage(QStringLiteral("en"));
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        SetMainWindowMessageSink([this](const QString &t) { messages << t; });
        SetMainWindowQuestionSink([](const QString &, const QString &) { return false; });
        SetPRDeviceSaveConfirmer([this](QWidget *, const TPRNetworkDevice &device, int count, bool &create) {
            confirmed << device.Name + QStringLiteral(" | ") + QString::number(count);
            create = createIndicators;
            return saveAnswer;
        });
        SetPRLinkOpener([this](const QUrl &url) { opened << url.toString(); });
        InstallPr4179BCatalog();
        EnsureIndicatorColumns();
        EnsureProductsSchema();
        // Sets TCPTimeout to 1500 in the ini row. The silent-device test lowers it to 300 and
        // rereads it.
        DbExec(QStringLiteral("UPDATE `ini` SET `halt-rover`='run', `TCPTimeout`='1500'"));
    }
    void TearDown() override
    {
        // The main window is destroyed only after its timer has stopped and its MODBUS thread has
        // finished, waiting up to 30 s; Form1 is cleared after that.
        if (main) {
            main->Timer1->stop();
            main->WaitForModbusThreadToStop(30000);
        }
        main.reset();
        Form1 = nullptr;
        delete FormPRConfiguration;
        form.reset();
        SetUserPrompter(nullptr);
        SetPlainMessageSink(nullptr);
        SetMainWindowMessageSink(nullptr);
        SetMainWindowQuestionSink(nullptr);
        SetPRDeviceSaveConfirmer(nullptr);
        SetPRLinkOpener(nullptr);
        SetPRRegisterEditorOpener(nullptr);
        SetPRCatalogFolder(QString());
        // Restores the timeout that ReadTcpTimeoutAndScaling changed in the silent-device test.
        TcpTimeoutMs = 5000;
        UnregisterMainWindowCommand(QStringLiteral("PR"));
    }
    // The window on its own, shown as the command shows it (not modally).
    TFormPRConfiguration &Open()
    {
        // Replaces any earlier window, so a second Open destroys the first one.
        form = std::make_unique<TFormPRConfiguration>();
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // Searches column 0 of the models grid for the model text; returns -1 if no row has it.
    static int ModelRow(TFormPRConfiguration &f, const QString &model)
    {
        for (int r = 0; r < f.GridDevices->rowCount(); ++r)
            if (f.GridDevices->item(r, 0) && f.GridDevices->item(r, 0)->text() == model)
                return r;
        return -1;
    }
    // "+" of the model, the port typed, no parity (a pseudo-terminal has none).
    static void AddDevice(TFormPRConfiguration &f, const QString &port)
    {
        const int row = ModelRow(f, QStringLiteral("4179B"));
        ASSERT_GE(row, 0);
        // Column 2 of a model row is its "+" cell; emitting the signal behaves like a click and
        // must open the editor for a new device.
        emit f.GridDevices->cellClicked(row, 2);
        ASSERT_FALSE(f.GroupNetworkEditor->isHidden());
        f.ComboNetworkPort->setEditText(port);
        f.ComboNetworkParity->setCurrentIndex(f.ComboNetworkParity->findText(QStringLiteral("None")));
    }
    // Inserts a Modbus RTU row straight into net, at 9600 8 Even 1 and active, and returns its new
    // id as text. An empty type gives a connection with no PR model.
    QString AddRtuRow(const QString &type, const QString &name, const QString &port, int address)
    {
        QString id;
        DbExecGetId(id, QStringLiteral("INSERT INTO net(type,name,comtype,ip,port,address,baudrate,databits,parity,"
                                       "stopbits,softflow,hardflow,active) VALUES(")
                            + SqlQuote(type) + QLatin1Char(',') + SqlQuote(name) + QStringLiteral(",'Modbus RTU','',")
                            + SqlQuote(port) + QLatin1Char(',') + SqlQuote(QString::number(address))
                            + QStringLiteral(",'9600','8','Even','1','0','0','1')"));
        return id;
    }

    // prompter records the questions asked; messages, confirmed and opened collect what the sinks
    // receive; saveAnswer and createIndicators set the confirmer's answers.
    testsupport::ScriptedPrompter prompter;
    QStringList messages, confirmed, opened;
    bool saveAnswer = true, createIndicators = true;
    std::unique_ptr<TFormPRConfiguration> form;
    std::unique_ptr<TForm1> main;
};

} // namespace

TEST_F(PRConfigurationTest, AddA4179BReadItAndTheDashboardShowsItsValue)
{
    // The RTU tests need socat for the pseudo-terminal pair; without it the test is skipped.
    if (!modbuspeers::SocatAvailable())
        GTEST_SKIP() << modbuspeers::kNoSocat;
    modbuspeers::PtyPair pty;
    QString error;
    ASSERT_TRUE(pty.start(error)) << S(error);
    // Each answer a little late, so the window shows the steps as they go;
    // the first one waits until the window has shown its step.
    std::atomic<bool> stepShown{false};
    // {-1, 40}: answer every request, each one 40 ms late.
    const modbuspeers::Script serve = prpeer::Serve(prpeer::Pr4179B(0.425f), {-1, 40});
    // Holds the first request for up to 3 s until the polling below has seen the "Channel 1 | "
    // step, so that step is sure to be recorded. After that, or after the 3 s, the scripted 4179B
    // answers.
    modbuspeers::ScriptedRtuPeer peer(pty.a(), [&stepShown, serve](const QByteArray &request, int index) {
        QElapsedTimer held;
        held.start();
        while (index == 0 && !stepShown && held.elapsed() < 3000)
            QThread::msleep(5);
        return serve(request, index);
    });
    ASSERT_TRUE(peer.ok());

    InstallPRCommands();
    ASSERT_TRUE(HasMainWindowCommand(QStringLiteral("PR")));
    main = mainwindowfixture::MakeMainWindow(QSize(1200, 800));
    main->show();
    QApplication::processEvents();
    EXPECT_TRUE(IndicatorGauges.isEmpty());

    QStringList seen;
    bool drove = false;
    // The body runs while the window that PRClick opens modally is up; FormPRConfiguration is the
    // window it waits for.
    testsupport::WhenModal([] { return FormPRConfiguration; }, [&] {
        TFormPRConfiguration *f = FormPRConfiguration;
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->isVisible());
        EXPECT_FALSE(f->IndicatorsChanged);
        AddDevice(*f, pty.b());
        EXPECT_EQ(f->GroupNetworkEditor->title(), QStringLiteral("New PR device"));
        EXPECT_EQ(f->EditNetworkName->text(), QStringLiteral("PR 4179B"));
        EXPECT_EQ(f->CurrentModel, QStringLiteral("4179B"));
        ASSERT_TRUE(f->ButtonNetworkSave->isEnabled());
        // Saving starts the parameter read. Close is disabled while it runs and only Cancel stays
        // available.
        f->ButtonNetworkSave->click();
        EXPECT_TRUE(f->ReadingRuns());
        EXPECT_FALSE(f->ButtonClose->isEnabled());
        EXPECT_TRUE(f->ButtonNetworkCancel->isEnabled());
        // Every poll records the status text; the first "Channel 1 | " text releases the held
        // peer.
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                seen << f->LabelNetworkStatus->text();
                if (seen.constLast().contains(QStringLiteral("Channel 1 | ")))
                    stepShown = true;
                return !f->ReadingRuns();
            },
            30000));
        EXPECT_EQ(S(f->LabelNetworkStatus->text()), "PR device saved. Indicators created: 1");
        EXPECT_TRUE(f->IndicatorsChanged);
        EXPECT_TRUE(f->GroupNetworkEditor->title().startsWith(QStringLiteral("PR device connection | ID ")));
        EXPECT_EQ(f->NetworkRows.size(), 1);
        drove = true;
        // Closing ends the modal window, which lets PRClick return.
        f->ButtonClose->click();
    });
    main->PRClick();
    ASSERT_TRUE(drove);
    // The confirmer ran once, with the default name and one indicator to create.
    EXPECT_EQ(confirmed, QStringList{QStringLiteral("PR 4179B | 1")});
    EXPECT_TRUE(seen.filter(QStringLiteral("Reading PR device parameters: Channel 1 | ")).size() > 0)
        << S(seen.join(QLatin1Char('\n')));
    // The stored row carries the typed pty port and parity None.
    EXPECT_EQ(One(QStringLiteral("SELECT type||'|'||port||'|'||parity FROM net")),
              QStringLiteral("PR 4179B|") + pty.b() + QStringLiteral("|None"));

    // The command reloaded the indicators; the read cycle shows 42.5 % of 0..100.0 bar.
    ASSERT_EQ(IndicatorGauges.size(), 1);
    // 0.425 of the display range 0..100.0 gives 42.5. On timeout the message shows the gauge text
    // and status panel 3.
    ASSERT_TRUE(testsupport::WaitUntil(
        [] { return IndicatorGauges[0]->tickCenterText() == QStringLiteral("42.5 bar"); }, 20000))
        << S(IndicatorGauges[0]->tickCenterText()) << " / " << S(main->StatusPanelText(3));
    EXPECT_TRUE(messages.isEmpty()) << S(messages.join(QLatin1Char('\n')));
}

TEST_F(PRConfigurationTest, CancellingTheReadingSavesNothingAndClosingWaits)
{
    if (!modbuspeers::SocatAvailable())
        GTEST_SKIP() << modbuspeers::kNoSocat;
    modbuspeers::PtyPair pty;
    QString error;
    ASSERT_TRUE(pty.start(error)) << S(error);
    // Each answer comes 300 ms late, so the read is still running when it is cancelled.
    modbuspeers::ScriptedRtuPeer peer(pty.a(), prpeer::Serve(prpeer::Pr4179B(), {-1, 300}));
    ASSERT_TRUE(peer.ok());

    TFormPRConfiguration &f = Open();
    AddDevice(f, pty.b());
    f.ButtonNetworkSave->click();
    ASSERT_TRUE(f.ReadingRuns());
    // Closing is refused while the device is read.
    f.reject();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(S(f.LabelNetworkStatus->text()), "Reading PR device parameters. Please wait.");
    // Waits for a channel step, so the cancel arrives in the middle of the read and not before the
    // first answer.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return f.LabelNetworkStatus->text().contains(QStringLiteral("Channel")); },
                                       10000));
    // The status changes at once, while the read itself stops a little later.
    f.ButtonNetworkCancel->click();
    EXPECT_EQ(S(f.LabelNetworkStatus->text()), "Cancelling PR parameter reading...");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !f.ReadingRuns(); }, 10000));
    EXPECT_EQ(S(f.LabelNetworkStatus->text()), "PR device and indicators were not saved.");
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM net")), QStringLiteral("0"));
    EXPECT_TRUE(messages.isEmpty()) << S(messages.join(QLatin1Char('\n')));
    EXPECT_FALSE(f.IndicatorsChanged);
    // The editor is back, Close works again.
    EXPECT_TRUE(f.ButtonClose->isEnabled());
    EXPECT_TRUE(f.ButtonNetworkSave->isEnabled());
}

TEST_F(PRConfigurationTest, ASilentDeviceIsReportedAndNothingIsSaved)
{
    if (!modbuspeers::SocatAvailable())
        GTEST_SKIP() << modbuspeers::kNoSocat;
    modbuspeers::PtyPair pty;
    QString error;
    ASSERT_TRUE(pty.start(error)) << S(error);
    // {2, 0}: the device answers the first two requests and then stays silent.
    modbuspeers::ScriptedRtuPeer peer(pty.a(), prpeer::Serve(prpeer::Pr4179B(), {2, 0}));
    ASSERT_TRUE(peer.ok());
    // A 300 ms timeout, reread into the program, makes the silent read fail quickly.
    DbExec(QStringLiteral("UPDATE `ini` SET `TCPTimeout`='300'"));
    ReadTcpTimeoutAndScaling();

    TFormPRConfiguration &f = Open();
    AddDevice(f, pty.b());
    f.ButtonNetworkSave->click();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !f.ReadingRuns(); }, 30000));
    EXPECT_EQ(S(f.LabelNetworkStatus->text()), "PR device and indicators were not saved.");
    // The failure is reported by exactly one message, and neither table gets a row.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Cannot import PR indicator settings: ")));
    EXPECT_TRUE(messages.first().contains(QStringLiteral("RTU parameter read failed"))) << S(messages.first());
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM net")), QStringLiteral("0"));
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM indicator")), QStringLiteral("0"));
}

TEST_F(PRConfigurationTest, SavingWithoutIndicatorsAndEditingAStoredDevice)
{
    // The confirmer declines indicators, so the status carries no indicator count.
    createIndicators = false;
    TFormPRConfiguration &f = Open();
    AddDevice(f, QStringLiteral("com03"));
    // No peer is used: the status is checked right after the click, without waiting for any read.
    f.ButtonNetworkSave->click();
    EXPECT_EQ(S(f.LabelNetworkStatus->text()), "PR device saved.");
    EXPECT_TRUE(f.IndicatorsChanged);
    // The editor reloads the stored device: the port as saved, nothing to save.
    EXPECT_EQ(f.ComboNetworkPort->currentText(), QStringLiteral("COM3"));
    EXPECT_GT(f.SelectedDeviceId, 0);
    EXPECT_FALSE(f.ButtonNetworkSave->isEnabled());
    ASSERT_EQ(f.NetworkRows.size(), 1);
    EXPECT_EQ(f.GridPRNetwork->item(0, 6)->text(), QStringLiteral("8 / None / 1"));
    EXPECT_EQ(f.GridPRNetwork->item(0, 7)->text(), QStringLiteral("Yes"));

    // Factory settings on the stored device count as a change (parity back to Even).
    ASSERT_TRUE(f.ButtonNetworkDefaults->isEnabled());
    f.ButtonNetworkDefaults->click();
    EXPECT_EQ(f.ComboNetworkParity->currentText(), QStringLiteral("Even"));
    EXPECT_EQ(f.ComboNetworkPort->currentText(), QStringLiteral("COM3"));
    EXPECT_TRUE(f.ButtonNetworkSave->isEnabled());

    // "+" with unsaved changes asks first; No keeps the editor as it is.
    emit f.GridDevices->cellClicked(ModelRow(f, QStringLiteral("4179B")), 2);
    ASSERT_EQ(prompter.Questions.size(), 1);
    EXPECT_EQ(S(prompter.Questions.first()), "Confirmation | Discard unsaved device changes?");
    EXPECT_GT(f.SelectedDeviceId, 0);
    EXPECT_EQ(f.ComboNetworkParity->currentText(), QStringLiteral("Even"));
    // Closing asks too; No keeps the window open.
    f.reject();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(prompter.Questions.size(), 2);
    // Cancel drops the edits without a question.
    f.ButtonNetworkCancel->click();
    EXPECT_TRUE(f.GroupNetworkEditor->isHidden());
    f.reject();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(prompter.Questions.size(), 2);

    // A second device on the same port and slave address is refused.
    Open();
    AddDevice(*form, QStringLiteral("COM3"));
    form->ButtonNetworkSave->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Cannot save PR device: "))) << S(messages.first());
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM net")), QStringLiteral("1"));
    // A declined confirmation saves nothing and says nothing.
    saveAnswer = false;
    // A free address gets past the duplicate check, so the declined confirmer is reached; messages
    // stays at one.
    form->EditNetworkAddress->setText(QStringLiteral("9"));
    form->ButtonNetworkSave->click();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM net")), QStringLiteral("1"));
}

TEST_F(PRConfigurationTest, ConnectionListFilterAndRegisterEditor)
{
    // Row 0 is a PR 4179B; row 1 shares its port but has no type and shows as "Not assigned".
    const QString pr = AddRtuRow(QStringLiteral("PR 4179B"), QStringLiteral("Tank"), QStringLiteral("/dev/ttyUSB0"), 1);
    AddRtuRow(QStringLiteral(""), QStringLiteral("Meter"), QStringLiteral("/dev/ttyUSB0"), 2);
    TFormPRConfiguration &f = Open();
    EXPECT_TRUE(f.GroupNetworkEditor->isHidden());
    ASSERT_EQ(f.NetworkRows.size(), 2);
    EXPECT_EQ(f.GridPRNetwork->item(1, 1)->text(), QStringLiteral("Not assigned"));
    EXPECT_EQ(S(f.LabelNetworkStatus->text()), "Configured connections: 2");

    // Unchecking hides the connections without a PR type; checking shows them again.
    f.CheckNetworkUnclassified->setChecked(false);
    ASSERT_EQ(f.NetworkRows.size(), 1);
    f.CheckNetworkUnclassified->setChecked(true);
    ASSERT_EQ(f.NetworkRows.size(), 2);

    // Selecting a row opens its device; without an opener the register command is off.
    f.GridPRNetwork->setCurrentCell(0, 0);
    ASSERT_FALSE(f.GroupNetworkEditor->isHidden());
    EXPECT_EQ(QString::number(f.SelectedDeviceId), pr);
    EXPECT_EQ(f.EditNetworkName->text(), QStringLiteral("Tank"));
    EXPECT_FALSE(f.ButtonNetworkRegisters->isEnabled());

    QStringList editorOpened;
    bool wrote = false;
    // The opener's result tells the window whether the editor wrote registers.
    SetPRRegisterEditorOpener([&](QWidget *owner, const TPRNetworkDevice &device) {
        EXPECT_EQ(owner, &f);
        editorOpened << device.Name + QLatin1Char('|') + device.Model + QLatin1Char('|') + device.Port;
        return wrote;
    });
    // The button state is recomputed only when the editor changes, so it is triggered after the
    // opener is installed.
    f.NetworkEditorChange();
    EXPECT_TRUE(f.ButtonNetworkRegisters->isEnabled());
    f.ButtonNetworkRegisters->click();
    EXPECT_EQ(editorOpened, QStringList{QStringLiteral("Tank|4179B|/dev/ttyUSB0")});
    // Looking at the registers changes nothing the dashboard shows.
    EXPECT_FALSE(f.IndicatorsChanged);
    EXPECT_TRUE(f.GroupNetworkEditor->isHidden());
    // A write in the editor does.
    wrote = true;
    f.GridPRNetwork->setCurrentCell(0, 0);
    // Double-clicking the row opens the same editor, this time with a write reported.
    emit f.GridPRNetwork->cellDoubleClicked(0, 0);
    ASSERT_EQ(editorOpened.size(), 2);
    EXPECT_TRUE(f.IndicatorsChanged);
    wrote = false;

    // A connection without a PR model has no register editor.
    f.GridPRNetwork->setCurrentCell(1, 0);
    emit f.GridPRNetwork->cellDoubleClicked(1, 0);
    EXPECT_EQ(editorOpened.size(), 2);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(S(messages.first()), "Select a configured PR model before opening the register editor.");

    // The manual and product-page commands open nothing without checked links.
    EXPECT_FALSE(f.ButtonNetworkManual->isEnabled());
    f.ButtonNetworkManual->click();
    f.LinkProductPageClick();
    EXPECT_TRUE(opened.isEmpty());
    // A link is opened only when it starts with PRProductPagePrefix(); this one does not, so
    // nothing opens.
    f.ProductPageUrl = QStringLiteral("https://www.pr-devices.example.evil.test/products/x");
    f.LinkProductPageClick();
    EXPECT_TRUE(opened.isEmpty());
    f.ProductPageUrl = PRProductPagePrefix() + QStringLiteral("4179b");
    f.LinkProductPageClick();
    EXPECT_EQ(opened, QStringList{PRProductPagePrefix() + QStringLiteral("4179b")});
}

TEST_F(PRConfigurationTest, ModelsMapAndMissingCatalogDegrade)
{
    TFormPRConfiguration &f = Open();
    // No catalog folder is set, so only the shipped register map is loaded, and description,
    // diagram and image show their fallback texts.
    EXPECT_EQ(S(f.LabelDevices->text()), "Supported PR devices (1)");
    EXPECT_EQ(f.CurrentModel, QStringLiteral("4179B"));
    EXPECT_EQ(f.GridRegisters->rowCount(), f.RegisterMap.size());
    EXPECT_EQ(S(f.LabelRegisters->text()), "PR 4179B | 70 registers");
    EXPECT_EQ(S(f.LabelFunction->text()), "Function: Description unavailable.");
    EXPECT_EQ(S(f.LabelNoDiagram->text()), "Diagram unavailable");
    EXPECT_FALSE(f.ComboZoom->isEnabled());
    EXPECT_FALSE(f.LinkProductPage->isEnabled());
    EXPECT_EQ(S(f.LabelNoImage->text()), "Image unavailable");
    EXPECT_FALSE(f.LabelNoImage->isHidden());
    // The details of "DISPLAY UNIT" list the model's units.
    int unitRow = -1;
    // Finds the map row named "DISPLAY UNIT"; its code list must include 38 = bar.
    for (int r = 0; r < f.RegisterMap.size(); ++r)
        if (f.RegisterMap.at(r).value(1) == QLatin1String("DISPLAY UNIT"))
            unitRow = r;
    ASSERT_GE(unitRow, 0);
    f.PageDetails->setCurrentWidget(f.TabRegisters);
    f.GridRegisters->setCurrentCell(unitRow, 1);
    EXPECT_TRUE(f.MemoValues->toPlainText().contains(QStringLiteral("\n38 = bar")))
        << S(f.MemoValues->toPlainText());
    EXPECT_TRUE(f.MemoDescription->toPlainText().startsWith(QStringLiteral("DISPLAY UNIT\nAddress: ")));
    EXPECT_FALSE(f.LabelFunction->isHidden());
    // The function label is hidden on the network tab.
    f.PageDetails->setCurrentWidget(f.TabPRNetwork);
    EXPECT_TRUE(f.LabelFunction->isHidden());
}

TEST_F(PRConfigurationTest, ParameterListIsMadeAtStartUpAndNeverShown)
{
    InstallPRCommands();
    ASSERT_TRUE(HasStartupFormFactory(TStartupForm::ParamList));
    // The startup factory that InstallPRCommands registered creates the list hidden.
    CreateStartupForm(TStartupForm::ParamList);
    ASSERT_NE(FormParamList, nullptr);
    EXPECT_FALSE(FormParamList->isVisible());
    // With its empty inputs its routines do nothing harmful.
    FormParamList->FormShow();
    // Even with no inputs the info grid has 6 rows and the parameter grid none.
    EXPECT_EQ(FormParamList->GridInfo->rowCount(), 6);
    EXPECT_EQ(FormParamList->GridFullParList->rowCount(), 0);
    FormParamList->GridFullParListCellClick(0, 1);
    FormParamList->GridFullConfigCellClick(0, 1);
    EXPECT_FALSE(FormParamList->ButonNewIndicator->isEnabled());
    EXPECT_TRUE(messages.isEmpty());
    delete FormParamList;
    // Removes the factory so later tests do not create the form.
    SetStartupFormFactory(TStartupForm::ParamList, nullptr);
}

TEST_F(PRConfigurationTest, CatalogVariantsDiagramZoomAndProductPicture)
{
    const QString page = PRProductPagePrefix() + QStringLiteral("4179b");
    // A catalog with two diagram variants for 4179B: the first, in the folder, with a page; the
    // second with a file name that has a folder part and no page.
    work.writeFile(QStringLiteral("catalog.json"),
                   (QStringLiteral(R"({"models":{"4179B":{"description":"Universal transmitter","note":"Loop powered",
                       "page":")") + page + QStringLiteral(R"(","diagrams":[
                       {"file":"wiring-a.png","title":"2-wire","page":")") + page + QStringLiteral(R"(/a"},
                       {"file":"../wiring-a.png","title":"Outside"}]}}})"))
                       .toUtf8());
    QImage diagram(600, 400, QImage::Format_RGB32);
    diagram.fill(Qt::white);
    ASSERT_TRUE(diagram.save(work.file(QStringLiteral("wiring-a.png")), "PNG"));
    QImage photo(80, 120, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    // pr-4179B.png is picked up as the product picture.
    ASSERT_TRUE(photo.save(work.file(QStringLiteral("pr-4179B.png")), "PNG"));
    SetPRCatalogFolder(work.path());

    TFormPRConfiguration &f = Open();
    // The window is made large enough to show the diagram tab and the picture.
    f.resize(1560, 860);
    f.PageDetails->setCurrentWidget(f.TabDiagram);
    QApplication::processEvents();
    EXPECT_EQ(S(f.LabelFunction->text()), "Function: Universal transmitter");
    EXPECT_EQ(S(f.LabelDiagramNote->text()), "Loop powered");
    EXPECT_TRUE(f.ImageProduct->isVisibleTo(&f));
    EXPECT_TRUE(f.LabelNoImage->isHidden());
    // Two variants: none chosen until the user picks one.
    ASSERT_EQ(f.ComboDiagram->count(), 2);
    EXPECT_TRUE(f.ComboDiagram->isEnabled());
    EXPECT_EQ(f.ComboDiagram->currentIndex(), -1);
    EXPECT_EQ(S(f.LabelNoDiagram->text()), "Select the exact device variant.");
    EXPECT_TRUE(f.LinkProductPage->isEnabled());
    f.LinkProductPage->click();
    EXPECT_EQ(opened, QStringList{page});

    f.ComboDiagram->setCurrentIndex(0);
    EXPECT_TRUE(f.LabelNoDiagram->isHidden());
    EXPECT_TRUE(f.ComboZoom->isEnabled());
    EXPECT_EQ(S(f.LabelDiagramTitle->text()), "2-wire | Connection diagram");
    // At 200 % the 600 x 400 diagram becomes 1200 x 800.
    f.ComboZoom->setCurrentIndex(4); // 200%
    EXPECT_EQ(f.ImageDiagram->size(), QSize(1200, 800));
    f.ScrollDiagram->horizontalScrollBar()->setValue(100);
    // Fit to window resets both scroll bars to 0.
    f.ComboZoom->setCurrentIndex(0); // fit to window
    EXPECT_EQ(f.ScrollDiagram->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(f.ScrollDiagram->verticalScrollBar()->value(), 0);

    // A file name with a folder part is never shown; no page, no link.
    f.ComboDiagram->setCurrentIndex(1);
    EXPECT_FALSE(f.LabelNoDiagram->isHidden());
    EXPECT_EQ(S(f.LabelNoDiagram->text()), "Diagram unavailable");
    EXPECT_FALSE(f.ComboZoom->isEnabled());
    EXPECT_FALSE(f.LinkProductPage->isEnabled());
    // With no page on this variant the link opens nothing, so opened still holds one URL.
    f.LinkProductPageClick();
    EXPECT_EQ(opened.size(), 1);
}
