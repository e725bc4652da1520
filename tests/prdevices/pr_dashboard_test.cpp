// From a PR 4179B on the serial line to the dashboard: its parameters are
// read, its device and indicator created, and the main window's own read
// cycle then shows the display reading the device's panel shows.
#include "../app/MainWindowFixture.h"
#include "PRPeer.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitDashboardWidgets.h"
#include "UnitIndicatorSchema.h"
#include "UnitPR4179BCatalog.h"
#include "UnitPRIndicators.h"
#include "UnitProductsSchema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

std::string S(const QString &s) { return s.toStdString(); }

class PRDashboardTest : public testsupport::ShippedDbTest {
protected:
    // Before any window opens, SetUp installs the 4179B catalog and the indicator and product
    // schemas, and sets the `ini` row's halt-rover to 'run' and TCPTimeout to 1500. Each message
    // box text the main window raises is collected in messages rather than shown.
    void SetUp() override
    {
        SetMainWindowMessageSink([this](const QString &t) { messages << t; });
        // Every question is answered false, so no prompt can block the test while it waits on the
        // gauge.
        SetMainWindowQuestionSink([](const QString &, const QString &) { return false; });
        InstallPr4179BCatalog();
        EnsureIndicatorColumns();
        EnsureProductsSchema();
        DbExec(QStringLiteral("UPDATE `ini` SET `halt-rover`='run', `TCPTimeout`='1500'"));
    }
    void TearDown() override
    {
        // Timer1 is stopped before the Modbus thread is awaited for up to 30 s, so no new read
        // cycle starts while the form is being torn down.
        if (form) {
            form->Timer1->stop();
            form->WaitForModbusThreadToStop(30000);
        }
        form.reset();
        // The global Form1 is cleared along with the owned form, so nothing reaches the destroyed
        // window through it.
        Form1 = nullptr;
        SetMainWindowMessageSink(nullptr);
        SetMainWindowQuestionSink(nullptr);
    }
    // Builds the main window at 1200x800 and processes pending events once, so it is shown before
    // the test waits on its gauges. The fixture keeps ownership in form so TearDown can stop it.
    TForm1 &Open()
    {
        form = mainwindowfixture::MakeMainWindow(QSize(1200, 800));
        form->show();
        QApplication::processEvents();
        return *form;
    }
    std::unique_ptr<TForm1> form;
    QStringList messages;
};

} // namespace

TEST_F(PRDashboardTest, CreatedIndicatorShowsTheDeviceReadingThroughTheReadCycle)
{
    // Without socat the test is skipped rather than failed.
    if (!modbuspeers::SocatAvailable())
        GTEST_SKIP() << modbuspeers::kNoSocat;
    modbuspeers::PtyPair pty;
    QString error;
    ASSERT_TRUE(pty.start(error)) << S(error);
    // The slave process serves Modbus RTU on end a of the pair from a register file holding the
    // 4179B values for a reading of 0.425. The program under test talks to end b.
    const QString registerFile = work.file(QStringLiteral("4179b.txt"));
    ASSERT_TRUE(prpeer::WriteRegisterFile(registerFile, prpeer::Pr4179B(0.425f)));
    modbuspeers::SlaveProcess slave;
    ASSERT_TRUE(slave.startRtu(pty.a(), {QStringLiteral("--slave"), QStringLiteral("1"), QStringLiteral("--regs-file"),
                                         registerFile, QStringLiteral("--count"), QStringLiteral("2010")},
                               error))
        << S(error);

    TPRNetworkDevice device = prpeer::Device(pty.b());
    // The setup thread reads the device's parameters through a TPRSetupReader. The test allows 30
    // s and requires success before using thread.Settings.
    TPRSetupThread thread(device, std::make_unique<TPRSetupReader>());
    thread.start();
    ASSERT_TRUE(thread.wait(30000));
    ASSERT_TRUE(thread.Succeeded) << S(thread.ErrorText);
    dsa ids;
    ASSERT_TRUE(CreatePRIndicators(device, thread.Settings, ids, error)) << S(error);
    ASSERT_EQ(ids.size(), 1);

    // 42.5 % of a 0..100.0 bar display range.
    Open();
    ASSERT_EQ(IndicatorGauges.size(), 1);
    // The gauge changes only after the main window's read cycle has polled the device, so the test
    // polls for up to 20 s. On a timeout, the message shows the gauge text and status panel 3.
    ASSERT_TRUE(testsupport::WaitUntil([] { return IndicatorGauges[0]->tickCenterText() == QStringLiteral("42.5 bar"); }, 20000))
        << S(IndicatorGauges[0]->tickCenterText()) << " / " << S(form->StatusPanelText(3));
    EXPECT_NEAR(IndicatorGauges[0]->value(), 42.5, 1e-3);
    EXPECT_EQ(S(IndicatorGauges[0]->tickCenterText()), "42.5 bar");
    // No message box may have been raised at any point in the run.
    EXPECT_TRUE(messages.isEmpty()) << S(messages.join(QLatin1Char('\n')));
}
