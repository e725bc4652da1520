// The read cycle wired into the main window, the display and history of its
// results, the tray and exit rules, and the program itself: started on a
// database whose device is a libmodbus slave on 127.0.0.1, it shows and
// stores the values, hands a second start over and ends on SIGTERM.
#include "../peers/ModbusPeers.h"
#include "DashboardFixture.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitDashboardShell.h"
#include "UnitDashboardWidgets.h"
#include "UnitHistory.h"
#include "UnitSchema.h"
#include "UnitStartup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace dashboardfixture;
using modbuspeers::SlaveProcess;

namespace {

// Converts to std::string so that gtest prints the texts in failure messages.
std::string S(const QString &s) { return s.toStdString(); }

// Pumps events until `done` or the time is up.
bool WaitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Another program's connection holding the write lock of a database.
class TWriteLockHolder {
public:
    // Opens a connection of its own and runs BEGIN IMMEDIATE, which takes SQLite's write lock at
    // once and keeps it until release. held() is false when either the open or the BEGIN failed.
    // The inner block ends the local handle while the connection stays registered.
    explicit TWriteLockHolder(const QString &file)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
            db.setDatabaseName(file);
            held_ = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
        }
    }
    ~TWriteLockHolder() { release(); }
    TWriteLockHolder(const TWriteLockHolder &) = delete;
    TWriteLockHolder &operator=(const TWriteLockHolder &) = delete;
    bool held() const { return held_; }
    // Returns at once when the connection is already gone, so the destructor after an explicit
    // release does nothing more. ROLLBACK ends the transaction and with it the lock. The handle
    // leaves scope before removeDatabase, because Qt expects no handle of a connection to be alive
    // when it is removed.
    void release()
    {
        if (!QSqlDatabase::contains(kName))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(kName, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(kName);
        held_ = false;
    }

private:
    inline static const QString kName = QStringLiteral("other-program");
    bool held_ = false;
};

// A missing or unreadable file gives an empty array, so the before-and-after comparisons still
// have a value to compare.
QByteArray FileBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the four stored columns of the indicator's history table in record order. HistoryTableName
// gives the table and SqlIdent quotes it.
dasa HistoryRows(const QString &id)
{
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT `titlu_indicator`,`produs_masurat`,`valoare_masurata`,"
                                       "`unitate_masura` FROM ")
                            + SqlIdent(HistoryTableName(id)) + QStringLiteral(" ORDER BY `numar_inregistrare`"));
    return rows;
}

// ---- a database with a TCP device and three indicators ------------------------------

struct TLiveIds {
    QString pressure, count, doubled; // FLOAT gauge, INTEGER text tile, plan over the INTEGER field
};

// Registers served by the slave: 0-1 hold 12.5 as FLOAT, 10 holds 42.
const QStringList kSlaveRegisters{QStringLiteral("--regs"), QStringLiteral("0=0x4148,1=0x0000,10=42")};

TLiveIds AddLiveIndicators(quint16 port, int timeoutMs = 1500)
{
    AddProgramColumns();
    EnsureTransformationsTable();
    // The time-out is stored as quoted text.
    DbExec(QStringLiteral("UPDATE `ini` SET `halt-rover`='run', `TCPTimeout`=%1").arg(SqlQuote(QString::number(timeoutMs))));
    const QString dev = Insert(QStringLiteral("net"), {{"name", "Slave"},
                                                        {"comtype", "Modbus TCP"},
                                                        {"port", QString::number(port)},
                                                        {"address", "1"},
                                                        {"ip", "127.0.0.1"},
                                                        {"baudrate", "9600"},
                                                        {"databits", "8"},
                                                        {"parity", "None"},
                                                        {"stopbits", "1"},
                                                        {"softflow", "0"},
                                                        {"hardflow", "0"},
                                                        {"active", "1"},
                                                        {"type", ""}});
    auto reg = [&](const char *name, const char *start, const char *count, const char *format) {
        return Insert(QStringLiteral("registers"), {{"deviceId", dev},
                                                     {"designation", name},
                                                     {"startAddress", start},
                                                     {"regToRead", count},
                                                     {"dataFormat", format},
                                                     {"units", ""}});
    };
    // These addresses and counts match kSlaveRegisters: two registers from 0 read as FLOAT, and
    // one at 10 read as INTEGER.
    const QString pressureReg = reg("Line pressure", "0", "2", "FLOAT");
    const QString countReg = reg("Pulse count", "10", "1", "INTEGER");
    // A plan of one formula over the INTEGER field value: x*2.
    QString formula, error;
    DbInsertGetId(QStringLiteral("INSERT INTO `transformations_all`(`type`,`name`) VALUES('formula','double')"),
                  formula, error);
    DbExec(QStringLiteral("INSERT INTO `transformations_formula`(`id`,`variables`,`formula`) VALUES(%1,'x','x*2')")
               .arg(SqlQuote(formula)));
    QString plan;
    DbInsertGetId(QStringLiteral("INSERT INTO `plans_all`(`name`) VALUES('Doubled count')"), plan, error);
    // A plan's steps live in a table of their own named after the plan id. It is made here by
    // hand, with one row per step.
    DbExec(QStringLiteral("CREATE TABLE `plan_%1` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT DEFAULT nik, "
                          "`transformation` TEXT DEFAULT nik, `inputs` TEXT DEFAULT nik)")
               .arg(plan));
    // Step 1 applies the formula to "FV-" followed by the count register's id, so a reading of 42
    // makes the plan yield 84.
    DbExec(QStringLiteral("INSERT INTO `plan_%1`(`ord`,`transformation`,`inputs`) VALUES('1',%2,%3)")
               .arg(plan, SqlQuote(formula), SqlQuote(QStringLiteral("FV-") + countReg)));

    TLiveIds ids;
    // Without display orders the three load in creation order, so the tests below find them at
    // indices 0, 1 and 2.
    ids.pressure = AddIndicator({{"titlu", "Pressure"}, {"unit", "bar"}, {"decimals", "1"},
                                 {"linked_registry", pressureReg}});
    // A text tile whose template gives "Pulses: 42 cnt" for a reading of 42.
    ids.count = AddIndicator({{"titlu", "Pulses"}, {"unit", "cnt"}, {"decimals", "0"}, {"tipindicator", "text"},
                              {"htmlindicatortext", "#Name: #Value #Unit"}, {"linked_registry", countReg}});
    ids.doubled = AddIndicator({{"titlu", "Doubled"}, {"unit", "L"}, {"decimals", "0"}, {"max", "200"},
                                {"value_source_type", "plan"}, {"value_source_id", plan}});
    for (const QString &id : {ids.pressure, ids.count, ids.doubled})
        SetHistoryConfig(id, true, 1);
    return ids;
}

// What each indicator of AddLiveIndicators stores: [title, product, value, unit].
void ExpectLiveHistory(const TLiveIds &ids)
{
    const dasa p = HistoryRows(ids.pressure), c = HistoryRows(ids.count), d = HistoryRows(ids.doubled);
    ASSERT_FALSE(p.isEmpty());
    ASSERT_FALSE(c.isEmpty());
    ASSERT_FALSE(d.isEmpty());
    // The value is stored without its unit. With no product set, the product column holds the
    // register designation, or the plan name for the plan.
    EXPECT_EQ(p.first(), (dsa{"Pressure", "Line pressure", "12.5", "bar"}));
    EXPECT_EQ(c.first(), (dsa{"Pulses", "Pulse count", "42", "cnt"}));
    EXPECT_EQ(d.first(), (dsa{"Doubled", "Doubled count", "84", "L"}));
}

// Used as a wait condition: true once each of the three indicators has at least one stored row.
bool HistoryComplete(const TLiveIds &ids)
{
    return !HistoryRows(ids.pressure).isEmpty() && !HistoryRows(ids.count).isEmpty()
           && !HistoryRows(ids.doubled).isEmpty();
}

// ---- the main window in this process ------------------------------------------------------

class LiveWindowTest : public testsupport::ShippedDbTest {
protected:
    // The sinks replace the message and question boxes. Messages are collected, and each question
    // is recorded as caption|text. duringQuestion runs while the question is open, and answers are
    // used up in order, with No once none are left.
    void SetUp() override
    {
        SetMainWindowMessageSink([this](const QString &t) { messages << t; });
        SetMainWindowQuestionSink([this](const QString &caption, const QString &text) {
            questions << caption + QLatin1Char('|') + text;
            if (duringQuestion)
                duringQuestion();
            return !answers.isEmpty() && answers.takeFirst();
        });
        AddProgramColumns();
    }
    void TearDown() override
    {
        // The window goes before Form1 is cleared. The ThreadRunning and InTimer globals are reset
        // because some cases set them by hand.
        form.reset();
        Form1 = nullptr;
        SetMainWindowMessageSink(nullptr);
        SetMainWindowQuestionSink(nullptr);
        ThreadRunning = false;
        InTimer = false;
    }
    // `reading`: the window's own read cycles run; otherwise the case
    // decides what the results are.
    TForm1 &Open(bool reading = false)
    {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        // Without reading, the cycle function is a no-op: timer ticks start no cycle, and the case
        // supplies CurrentReads itself.
        if (!reading)
            form->rover = [] {};
        form->Tray.Available = [this] { return trayAvailable; };
        form->Tray.Show = [this] { return trayShows; };
        form->Tray.Balloon = [this](const QString &title, const QString &text, int ms) {
            balloons << QStringLiteral("%1|%2|%3").arg(title, text).arg(ms);
        };
        // QuitApplication only counts calls, so an exit that ends the program leaves the test
        // process running.
        form->QuitApplication = [this] { ++quits; };
        form->resize(1200, 800);
        form->show();
        // Lets the first showing run, so whatever it does is done before Open returns.
        QApplication::processEvents();
        return *form;
    }
    std::unique_ptr<TForm1> form;
    QStringList messages, questions, balloons;
    QList<bool> answers;
    std::function<void()> duringQuestion;
    bool trayAvailable = true;
    bool trayShows = true;
    int quits = 0;
};

const QString kExitCaption = QStringLiteral("Exit BRILO Kelvanta");
// Built as caption|text, the form in which the question sink records questions.
const QString kExitQuestion = kExitCaption + QStringLiteral(
                                  "|Exit BRILO Kelvanta? Automatic readings and local history storage will stop.");
const QString kRefusal = QStringLiteral(
    "The application cannot exit while a MODBUS read is still running. Please try again when the current read "
    "finishes.");
const QString kNoIcon = QStringLiteral(
    "The notification icon could not be displayed. BRILO Kelvanta remains open. Please try again.");

TEST_F(LiveWindowTest, CloseAndTrayExitRules)
{
    // Each case gives an action, the tray's state, whether a cycle seems to run and the answers to
    // give. It then gives the expected question count, visibility, whether the program ended, the
    // message, and whether a balloon appeared.
    enum class Act { Close, RightClick, MiddleClick, MenuExit, HideThenRightClick };
    struct Case {
        const char *name;
        Act act;
        bool trayAvailable, trayShows, cycleRuns;
        QList<bool> answers;
        int questions;
        bool visible, ended;
        QString message;
        bool balloon;
    } cases[] = {
        {"close hides to the tray", Act::Close, true, true, false, {}, 0, false, false, {}, true},
        {"the menu's Exit hides too", Act::MenuExit, true, true, false, {}, 0, false, false, {}, true},
        {"no icon: the window stays", Act::Close, true, false, false, {}, 0, true, false, kNoIcon, false},
        {"no notification area: close asks, No", Act::Close, false, false, false, {false}, 1, true, false, {}, false},
        {"no notification area: close asks, Yes", Act::Close, false, false, false, {true}, 1, false, true, {}, false},
        {"right click, No", Act::RightClick, true, true, false, {false}, 1, true, false, {}, false},
        {"right click, Yes while idle", Act::RightClick, true, true, false, {true}, 1, false, true, {}, false},
        {"hidden, right click, Yes", Act::HideThenRightClick, true, true, false, {true}, 1, false, true, {}, true},
        {"right click, Yes while a cycle outlasts the wait", Act::RightClick, true, true, true, {true}, 1, true, false,
         kRefusal, false},
        {"no notification area, Yes while a cycle outlasts the wait", Act::Close, false, false, true, {true}, 1, true,
         false, kRefusal, false},
        {"middle click asks nothing", Act::MiddleClick, true, true, false, {true}, 0, true, false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        questions.clear();
        balloons.clear();
        quits = 0;
        answers = c.answers;
        trayAvailable = c.trayAvailable;
        trayShows = c.trayShows;
        TForm1 &f = Open();
        // A refused exit waits this long for the cycle, which keeps those cases short.
        f.CommandWaitLimitMs = 200;
        ASSERT_TRUE(f.Timer1->isActive());
        if (c.act == Act::HideThenRightClick) {
            ASSERT_TRUE(f.HideToTray());
            ASSERT_FALSE(f.isVisible());
        }
        // Only the flag is set. No cycle runs, but the exit path sees one throughout its wait and
        // refuses.
        ThreadRunning = c.cycleRuns;
        switch (c.act) {
        case Act::Close:
            f.close();
            break;
        case Act::MenuExit:
            f.MenuItemExitClick();
            break;
        case Act::RightClick:
        case Act::HideThenRightClick:
            f.TrayIconMouseUp(QSystemTrayIcon::Context);
            break;
        case Act::MiddleClick:
            f.TrayIconMouseUp(QSystemTrayIcon::MiddleClick);
            break;
        }
        // Cleared right after the action so that the next case starts idle.
        ThreadRunning = false;
        EXPECT_EQ(questions.size(), c.questions);
        for (const QString &q : std::as_const(questions))
            EXPECT_EQ(S(q), S(kExitQuestion));
        EXPECT_EQ(f.isVisible(), c.visible);
        // An ended program shows in the quit count, ShutdownDone and ExitRequested together.
        EXPECT_EQ(quits, c.ended ? 1 : 0);
        EXPECT_EQ(f.ShutdownDone, c.ended);
        EXPECT_FALSE(f.ExitConfirmationOpen);
        EXPECT_EQ(f.ExitRequested, c.ended);
        EXPECT_EQ(messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(balloons.size(), c.balloon ? 1 : 0);
        if (c.balloon) {
            EXPECT_EQ(S(balloons.first()), "BRILO Kelvanta|BRILO Kelvanta still running...|5000");
        }
        // Reading goes on unless the program ended; a refused exit gives the
        // timer back as it was.
        EXPECT_EQ(f.Timer1->isActive(), !c.ended);
        EXPECT_EQ(f.TimerUpTime->isActive(), !c.ended);
        if (c.message == kRefusal) {
            EXPECT_EQ(S(f.StatusPanelText(3)), "Blocked: automatic MODBUS read cycle still running");
        }
        // Each case gets a fresh window.
        form.reset();
    }
}

TEST_F(LiveWindowTest, ExitQuestionIsAskedOnceAndNotAfterConfirmation)
{
    TForm1 &f = Open();
    // A second right click while the question is open asks nothing more.
    duringQuestion = [&] { f.TrayIconMouseUp(QSystemTrayIcon::Context); };
    answers = {false};
    f.TrayIconMouseUp(QSystemTrayIcon::Context);
    EXPECT_EQ(questions.size(), 1);
    duringQuestion = nullptr;
    // Once confirmed, neither a click nor a later start does anything.
    f.ExitRequested = true;
    f.TrayIconMouseUp(QSystemTrayIcon::Context);
    EXPECT_EQ(questions.size(), 1);
    f.hide();
    f.OtherInstanceStarted(0, {});
    EXPECT_FALSE(f.isVisible());
}

TEST_F(LiveWindowTest, RestoreAndOtherInstance)
{
    // Before the first showing a later start does nothing.
    {
        form = std::make_unique<TForm1>();
        EXPECT_FALSE(form->ShownOnce);
        form->OtherInstanceStarted(0, {});
        EXPECT_FALSE(form->isVisible());
        form.reset();
    }
    TForm1 &f = Open();
    EXPECT_TRUE(f.ShownOnce);
    struct Case {
        const char *name;
        Qt::WindowStates before, after;
    } cases[] = {{"normal", Qt::WindowNoState, Qt::WindowNoState},
                 {"maximised stays maximised", Qt::WindowMaximized, Qt::WindowMaximized},
                 {"minimised becomes normal", Qt::WindowMinimized, Qt::WindowNoState},
                 {"minimised and maximised stays maximised", Qt::WindowMinimized | Qt::WindowMaximized,
                  Qt::WindowMaximized}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.setWindowState(c.before);
        ASSERT_TRUE(f.HideToTray());
        ASSERT_FALSE(f.isVisible());
        f.RestoreFromTray();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), c.after);
        // RestoringFromTray is clear again once RestoreFromTray returns.
        EXPECT_FALSE(f.RestoringFromTray);
        // A later start brings the hidden window back the same way.
        f.hide();
        // The count and parameters of the later start do not change how the window is restored.
        f.OtherInstanceStarted(2, {"a", "b c"});
        EXPECT_TRUE(f.isVisible());
    }
    // The tray menu offers the same: Open restores.
    ASSERT_NE(f.TrayMenu, nullptr);
    f.hide();
    QAction *open = f.TrayMenu->findChild<QAction *>(QStringLiteral("TrayMenuOpen"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    EXPECT_TRUE(f.isVisible());

    // With a modal window open, a later start brings that window forward
    // and leaves the main window alone.
    f.hide();
    QDialog modal;
    bool checked = false;
    // The zero timer fires inside modal.exec's own event loop, so the modal window is open when
    // the later start arrives. reject then ends exec.
    QTimer::singleShot(0, &modal, [&] {
        f.OtherInstanceStarted(0, {});
        checked = !f.isVisible() && modal.isVisible();
        modal.reject();
    });
    modal.exec();
    EXPECT_TRUE(checked);
}

TEST_F(LiveWindowTest, TrayTexts)
{
    TForm1 &f = Open();
    ASSERT_NE(f.TrayIcon1, nullptr);
    EXPECT_EQ(S(f.TrayIcon1->toolTip()), "BRILO Kelvanta still running... Left-click to open, right-click to exit.");
    EXPECT_FALSE(f.TrayIcon1->icon().isNull());
    ASSERT_NE(f.TrayIcon1->contextMenu(), nullptr);
    QStringList items;
    for (QAction *a : f.TrayIcon1->contextMenu()->actions())
        items << a->text();
    // The tray menu holds exactly Open and Exit, in that order.
    EXPECT_EQ(items, (QStringList{"Open", "Exit"}));
}

TEST_F(LiveWindowTest, TickFailureIsShownAndTheNextTickTriesAgain)
{
    TForm1 &f = Open();
    int calls = 0;
    f.rover = [&] {
        ++calls;
        if (calls == 1)
            throw std::runtime_error("no thread for you");
    };
    // The timer is stopped so that only the direct calls below run ticks; the failed tick turns it
    // back on.
    f.Timer1->stop();
    f.Timer1Timer();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(S(f.StatusPanelText(3)), "Read cycle failed: no thread for you");
    EXPECT_FALSE(InTimer);
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_TRUE(messages.isEmpty()); // a status line, not a box every 120 ms
    f.Timer1Timer();
    EXPECT_EQ(calls, 2);
    // A re-entered tick switches the timer off and leaves the cycle alone.
    InTimer = true;
    f.Timer1Timer();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(f.Timer1->isActive());
    InTimer = false;
}

TEST_F(LiveWindowTest, HaltTimerHoldsCyclesBack)
{
    TForm1 &f = Open(true);
    f.Timer1->stop();
    // Waits until any cycle started at the first showing is over, so the tick below is the only
    // one.
    WaitUntil([] { return !ThreadRunning; }, 5000);
    bool halted = true;
    // While the halt check reports true, a tick neither starts a cycle nor writes the status
    // field.
    f.HaltTimerChecked = [&] { return halted; };
    f.SetStatusPanelText(3, QStringLiteral("before"));
    f.Timer1Timer();
    EXPECT_FALSE(ThreadRunning);
    EXPECT_EQ(S(f.StatusPanelText(3)), "before");
    EXPECT_TRUE(f.Timer1->isActive()); // held back, not switched off
    f.Timer1->stop();
    halted = false;
    f.Timer1Timer();
    ASSERT_TRUE(WaitUntil([&] { return f.StatusPanelText(3).startsWith("Modbus idle | last cycle "); }, 5000))
        << S(f.StatusPanelText(3));
    // The database has no indicators, so the cycle reports 0.
    EXPECT_TRUE(f.StatusPanelText(3).endsWith(" | 0 indicators"));
}

// What a finished cycle's results do to the dashboard and the history store.
TEST_F(LiveWindowTest, ResultsReachWidgetsAndHistory)
{
    // "12.5 bar" with unit bar stores "12.5", with the unit cut off. " 7 m3 " with no unit is only
    // trimmed. "4 BAR" keeps its text because the unit differs in case. The markers and blank
    // texts store nothing. "Plan error:x" lacks the space after the colon, so it is stored like a
    // value.
    struct Case {
        const char *value, *unit, *stored; // stored: null when nothing reaches the store
    } cases[] = {
        {"12.5 bar", "bar", "12.5"},   {"12.5", "bar", "12.5"},   {" 7 m3 ", "", "7 m3"},
        {"4 BAR", "bar", "4 BAR"},     {"Read Error", "bar", nullptr}, {"Pending", "bar", nullptr},
        {"Not active", "bar", nullptr}, {"Unsupported communication", "bar", nullptr},
        {"Plan error: missing plan id", "bar", nullptr}, {"", "bar", nullptr}, {"   ", "bar", nullptr},
        {"Plan error:x", "bar", "Plan error:x"},
    };
    QStringList ids;
    for (const Case &c : cases) {
        // One indicator per case, titled "T 0", "T 1" and so on, each with history switched on.
        ids << AddIndicator({{"titlu", QStringLiteral("T %1").arg(ids.size())}, {"unit", c.unit}});
        SetHistoryConfig(ids.last(), true, 1);
    }
    TForm1 &f = Open();
    ASSERT_EQ(IndicatorRows.size(), int(std::size(cases)));
    // The reads are set by hand, one per indicator in load order.
    f.CurrentReads.clear();
    for (const Case &c : cases)
        f.CurrentReads.append({QString::fromUtf8(c.value), QStringLiteral("10")});
    f.displayCurrentReads();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].value);
        const dasa rows = HistoryRows(ids.at(i));
        if (!cases[i].stored) {
            EXPECT_TRUE(rows.isEmpty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1);
        // With no product or register, the product column repeats the title.
        EXPECT_EQ(rows.first(), (dsa{QStringLiteral("T %1").arg(i), QStringLiteral("T %1").arg(i),
                                     QString::fromUtf8(cases[i].stored), QString::fromUtf8(cases[i].unit)}));
        // A tile of a page not yet shown is made with the latest reading.
        f.MakeTileWidgets(i);
        // The tile shows the reading exactly as given, unit and blanks included.
        EXPECT_EQ(IndicatorGauges[i]->tickCenterText(), QString::fromUtf8(cases[i].value));
    }
    // Within the interval a second cycle stores nothing more.
    f.displayCurrentReads();
    EXPECT_EQ(HistoryRows(ids.first()).size(), 1);
}

// Messages an engine routine shows, as the message window would get them.
class TRecordingPrompter : public IUserPrompter {
public:
    // Every yes-or-no question is answered No.
    bool AskYesNo(const QString &, const QString &) override { return false; }
    void ShowMessage(const QString &text) override { shown << text; }
    QStringList shown;
};

TEST_F(LiveWindowTest, HistoryProblemsAreReportedOncePerProblemAndReadingGoesOn)
{
    TRecordingPrompter prompter;
    // The previous prompter is put back at the end of the test.
    IUserPrompter *previous = UserPrompter();
    SetUserPrompter(&prompter);
    const QString id = AddIndicator({{"titlu", QStringLiteral("Tank")}, {"unit", QStringLiteral("bar")}});
    SetHistoryConfig(id, true, 1);
    // No journal can be made beside the file: nothing can be written.
    const QString blocker = work.file(kHistoryDatabase + QStringLiteral("-journal"));
    ASSERT_TRUE(QDir().mkdir(blocker));
    TForm1 &f = Open();
    ASSERT_EQ(prompter.shown.size(), 1); // said at the first showing
    EXPECT_TRUE(prompter.shown.first().startsWith(QStringLiteral("History not stored: istoric.db3")))
        << S(prompter.shown.first());
    // The same text goes to the status field.
    EXPECT_EQ(f.StatusPanelText(3), prompter.shown.first());

    f.CurrentReads = {{QStringLiteral("12.5 bar"), QStringLiteral("10")}};
    for (int cycle = 0; cycle < 3; ++cycle)
        f.displayCurrentReads();
    EXPECT_EQ(prompter.shown.size(), 1); // the same problem is not said again
    // The reading still reaches the gauge even though it cannot be stored.
    EXPECT_EQ(IndicatorGauges.value(0) ? IndicatorGauges[0]->tickCenterText() : QString(), QStringLiteral("12.5 bar"));
    EXPECT_TRUE(HistoryRows(id).isEmpty());
    // The read cycle's status line keeps the problem while it lasts.
    f.ReadCycleHost().publishResults(f.CurrentReads, QStringLiteral("Modbus idle"));
    EXPECT_EQ(f.StatusPanelText(3), QStringLiteral("Modbus idle | ") + prompter.shown.first());

    // Writable again: the row is stored and the problem is over; a new
    // failure is said again.
    ASSERT_TRUE(QDir().rmdir(blocker));
    // This cycle stores the row and clears HistoryProblem. The status line then loses the suffix,
    // and the next failure counts as a new problem.
    f.displayCurrentReads();
    EXPECT_EQ(HistoryRows(id).size(), 1);
    EXPECT_TRUE(f.HistoryProblem.isEmpty());
    f.ReadCycleHost().publishResults(f.CurrentReads, QStringLiteral("Modbus idle"));
    EXPECT_EQ(f.StatusPanelText(3), QStringLiteral("Modbus idle"));
    ASSERT_TRUE(QDir().mkdir(blocker));
    f.displayCurrentReads();
    EXPECT_EQ(prompter.shown.size(), 2);
    ASSERT_TRUE(QDir().rmdir(blocker));
    SetUserPrompter(previous);
}

TEST_F(LiveWindowTest, HalfFinishedCycleStampsAndStoresOnlyWhatItRead)
{
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        ids << AddIndicator({{"titlu", QStringLiteral("T%1").arg(i)}});
        SetHistoryConfig(ids.last(), true, 1);
    }
    ids << AddIndicator({{"titlu", "Level"}, {"tipindicator", "text"}, {"htmlindicatortext", "#Value|#Unit|#Value #Unit"}});
    SetHistoryConfig(ids.last(), true, 1);
    TForm1 &f = Open();
    ASSERT_EQ(IndicatorTiles.size(), 4);
    // Two reads for four indicators: the cycle ended after the second.
    f.CurrentReads = {{"1.5 bar", "1.5"}, {"2.5 bar", "2.5"}};
    f.displayCurrentReads();
    EXPECT_TRUE(IndicatorTiles[0]->toolTip().startsWith("Last update on "));
    EXPECT_TRUE(IndicatorTiles[1]->toolTip().startsWith("Last update on "));
    // The third indicator has no reading, so it gets no time-stamp tooltip, shows Pending on its
    // gauge and has no history row.
    EXPECT_TRUE(IndicatorTiles[2]->toolTip().isEmpty());
    EXPECT_EQ(IndicatorGauges[2]->tickCenterText(), "Pending");
    EXPECT_EQ(HistoryRows(ids[0]).size(), 1);
    EXPECT_EQ(HistoryRows(ids[1]).size(), 1);
    EXPECT_TRUE(HistoryRows(ids[2]).isEmpty());

    // A marker in a text tile: the marker in #Value and in the combined
    // placeholder, the unit in place of #Unit.
    f.CurrentReads = {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"Read Error", "0"}};
    f.displayCurrentReads();
    // For the marker, the unit still fills #Unit, and "#Value #Unit" gives the marker alone rather
    // than "Read Error bar".
    EXPECT_EQ(S(IndicatorHtmlTexts[3]->htmlText()), "Read Error|bar|Read Error");
    f.CurrentReads[3] = {"12.5 bar", "41.7"};
    f.displayCurrentReads();
    // For a value with a unit, #Value takes only the number, while "#Value #Unit" gives the
    // reading in full.
    EXPECT_EQ(S(IndicatorHtmlTexts[3]->htmlText()), "12.5|bar|12.5 bar");
}

// The whole path in this process: the timer starts cycles, the worker reads
// the slave and computes the plan, the window shows and stores the values.
TEST_F(LiveWindowTest, ReadsFromTheSlaveShowsAndStores)
{
    SlaveProcess slave;
    QString error;
    // The slave serves kSlaveRegisters on the port that port() returns.
    ASSERT_TRUE(slave.startTcp(kSlaveRegisters, error)) << S(error);
    const TLiveIds ids = AddLiveIndicators(slave.port());
    TForm1 &f = Open(true);
    ASSERT_EQ(IndicatorConfigs.size(), 3);
    ASSERT_TRUE(f.Timer1->isActive());
    // Met once a cycle has shown all three: the FLOAT register, the text tile's template filled
    // with 42, and the plan's 84.
    auto shown = [&] {
        return IndicatorGauges.value(0) && IndicatorGauges[0]->tickCenterText() == "12.5 bar"
               && IndicatorHtmlTexts.value(1) && IndicatorHtmlTexts[1]->htmlText() == "Pulses: 42 cnt"
               && IndicatorGauges.value(2) && IndicatorGauges[2]->tickCenterText() == "84 L";
    };
    ASSERT_TRUE(WaitUntil(shown, 15000)) << S(f.StatusPanelText(3)) << " / "
                                          << S(IndicatorGauges.value(0) ? IndicatorGauges[0]->tickCenterText() : "");
    EXPECT_NEAR(IndicatorGauges[0]->value(), 12.5, 1e-4);
    EXPECT_NEAR(IndicatorGauges[2]->value(), 42.0, 1e-4);
    EXPECT_EQ(IndicatorStaticTexts[0]->text(), "12.5 bar");
    // History can lag behind the display, so it is waited for separately.
    ASSERT_TRUE(WaitUntil([&] { return HistoryComplete(ids); }, 5000));
    ExpectLiveHistory(ids);
    // Cycles follow each other.
    ASSERT_TRUE(WaitUntil([&] { return f.StatusPanelText(3).startsWith("Modbus idle | last cycle "); }, 5000));

    // A device that stops answering costs a time-out per read, not a frozen
    // cycle: the exit wait ends, and the next cycle shows the markers.
    slave.stop();
    // Each read now costs the time-out, so the markers appear on a later cycle, and the plan over
    // the count register fails with it.
    ASSERT_TRUE(WaitUntil([&] { return IndicatorGauges[0]->tickCenterText() == "Read Error"; }, 20000));
    EXPECT_EQ(IndicatorGauges[2]->tickCenterText().left(12), "Plan error: ");
    f.Timer1->stop();
    // With the timer stopped, any running cycle must end within the wait.
    EXPECT_TRUE(f.WaitForModbusThreadToStop(30000));
}

// A device that accepts the connection and never answers: each read costs
// the answer time-out, so a waiting command or the exit still gets its turn.
TEST_F(LiveWindowTest, SilentDeviceDoesNotHoldTheWaitsUp)
{
    // The peer accepts the connection, and its empty reply sends nothing back.
    modbuspeers::ScriptedTcpPeer silent([](const QByteArray &, int) { return modbuspeers::ScriptedReply{}; });
    AddLiveIndicators(silent.port(), 300);
    TForm1 &f = Open(true);
    // Waits until a cycle is under way, so the timing below covers a live cycle.
    ASSERT_TRUE(WaitUntil([] { return bool(ThreadRunning); }, 5000));
    f.Timer1->stop();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(f.WaitForModbusThreadToStop(30000));
    // Bounded well below the wait limit, because each read gives up after 300 ms.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(S(IndicatorGauges[0]->tickCenterText()), "Read Error");
    EXPECT_EQ(S(IndicatorHtmlTexts[1]->htmlText()), "Pulses: Read Error"); // the combined placeholder takes the marker alone
    EXPECT_TRUE(IndicatorGauges[2]->tickCenterText().startsWith("Plan error: "));
    // Asked once in the cycle: its other indicator and the plan over its
    // register did not wait out the time-out again.
    EXPECT_EQ(silent.connections(), 1);
}

// A device whose replies do not answer the request (another transaction or
// unit, a wrong length or byte count): its registers are never shown or
// stored as readings.
TEST_F(LiveWindowTest, RepliesThatDoNotAnswerTheRequestAreNeitherShownNorStored)
{
    using Fault = std::function<void(QByteArray &reply)>;
    // Each fault spoils one field of an otherwise correct reply; replies take the faults in turn
    // by index.
    const std::vector<Fault> faults = {
        [](QByteArray &r) { r[1] = char(r[1] ^ 0x40); },             // transaction id
        [](QByteArray &r) { r[2] = 0x12; },                          // protocol id
        [](QByteArray &r) { r[6] = 0x11; },                          // unit id
        [](QByteArray &r) { r[5] = char(r[5] + 2); },                // length field
        [](QByteArray &r) { r[5] = char(r[5] + 2); r[8] = char(r[8] + 2); r.append("\0\0", 2); }, // byte count
    };
    // Atomic because the wait below reads the count while the peer's callback raises it.
    std::atomic<int> served{0};
    modbuspeers::ScriptedTcpPeer peer([&](const QByteArray &q, int index) {
        // 12.5 as FLOAT for two registers, 42 for one, answered faithfully
        // but for one field.
        const int count = quint8(q.at(11));
        // A Modbus TCP read-registers reply, with the count taken from byte 11 of the request, the
        // low byte of the quantity. It carries the request's transaction and protocol ids, a
        // length of 0 and then 3 plus twice the count, the request's unit id, function 3 and the
        // byte count. For a count of 2 the length is 7 and the byte count 4; for a count of 1 they
        // are 5 and 2.
        QByteArray r = q.left(4) + QByteArray::fromHex("00") + char(3 + 2 * count) + q.mid(6, 1) + char(3)
                       + char(2 * count);
        r += count == 2 ? QByteArray::fromHex("41480000") : QByteArray::fromHex("002A");
        // Reply 7, for example, gets fault 7 mod 5 = 2, the unit id.
        faults[size_t(index) % faults.size()](r);
        ++served;
        return modbuspeers::ScriptedReply{r, 0};
    });
    const TLiveIds ids = AddLiveIndicators(peer.port(), 300);
    TForm1 &f = Open(true);
    // Fifteen replies, so every fault has been served three times.
    ASSERT_TRUE(WaitUntil([&] { return served >= 3 * int(faults.size()); }, 20000));
    f.Timer1->stop();
    EXPECT_TRUE(f.WaitForModbusThreadToStop(30000));
    EXPECT_EQ(S(IndicatorGauges[0]->tickCenterText()), "Read Error");
    EXPECT_EQ(S(IndicatorHtmlTexts[1]->htmlText()), "Pulses: Read Error");
    EXPECT_TRUE(IndicatorGauges[2]->tickCenterText().startsWith("Plan error: "));
    EXPECT_TRUE(HistoryRows(ids.pressure).isEmpty());
    EXPECT_TRUE(HistoryRows(ids.count).isEmpty());
    EXPECT_TRUE(HistoryRows(ids.doubled).isEmpty());
}

// Answers that come late: the status field shows the running cycle's line
// while a read waits, and the idle line once the cycle is published.
TEST_F(LiveWindowTest, StatusFieldFollowsTheCycle)
{
    modbuspeers::ScriptedTcpPeer peer([](const QByteArray &q, int) {
        const int count = quint8(q.at(11));
        QByteArray r = q.left(4) + QByteArray::fromHex("00") + char(3 + 2 * count) + q.mid(6, 1) + char(3)
                       + char(2 * count);
        r += count == 2 ? QByteArray::fromHex("41480000") : QByteArray::fromHex("002A");
        return modbuspeers::ScriptedReply{r, 400};
    });
    // A 5 s time-out, so the late answers are still taken as readings.
    AddLiveIndicators(peer.port(), 5000);
    TForm1 &f = Open(true);
    ASSERT_TRUE(f.DashboardShell);
    const QLineEdit *detail = f.DashboardShell->AcquisitionDetail;
    // Expected while the first indicator's read waits: the device kind, address and port, start
    // register 0 with a count of 2, and the format.
    const QString reading = QStringLiteral(" | TCP | 127.0.0.1:%1 | reg 0 x2 | FLOAT").arg(peer.port());
    const auto readingShown = [&] {
        return detail->text().startsWith("Modbus 1/3 | READ | ") && detail->text().endsWith(reading);
    };
    ASSERT_TRUE(WaitUntil(readingShown, 15000)) << S(detail->text());
    // The tooltip carries the same text as the field.
    EXPECT_EQ(detail->toolTip(), detail->text());
    ASSERT_TRUE(WaitUntil([&] { return detail->text().startsWith("Modbus idle | last cycle "); }, 15000))
        << S(detail->text());
    // The idle line counts the three indicators of the finished cycle.
    EXPECT_TRUE(detail->text().endsWith(" | 3 indicators"));
    EXPECT_EQ(detail->toolTip(), detail->text());
    EXPECT_EQ(S(IndicatorGauges[0]->tickCenterText()), "12.5 bar");
    f.Timer1->stop();
    EXPECT_TRUE(f.WaitForModbusThreadToStop(30000));
}

// ---- start-up steps --------------------------------------------------------------------------

TEST(StartupSteps, EarlierFileNameHandsOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString current = dir.filePath(QStringLiteral("BRILOKelvanta"));
    struct Case {
        const char *name;
        // An earlier name hands over only if it matches "devmodbus" regardless of case, with or
        // without ".exe". The current program must also be beside it and executable, and its start
        // must succeed.
        bool currentBeside, currentExecutable, startOk, handedOver;
    } cases[] = {
        {"devmodbus", true, true, true, true},       {"DEVMODBUS", true, true, true, true},
        {"DevModbus.EXE", true, true, true, true},   {"devmodbus", false, false, true, false},
        {"devmodbus", true, false, true, false},     {"devmodbus", true, true, false, false},
        {"BRILOKelvanta", true, true, true, false},  {"devmodbus2", true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file so that each case sets the folder up for itself.
        QFile::remove(current);
        if (c.currentBeside) {
            QFile f(current);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            f.setPermissions(c.currentExecutable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                 : QFile::ReadOwner | QFile::WriteOwner);
        }
        QStringList started;
        const bool handed = HandOverFromEarlierFileName(dir.filePath(QString::fromLatin1(c.name)),
                                                        [&](const QString &program, const QString &folder) {
                                                            started << program << folder;
                                                            return c.startOk;
                                                        });
        EXPECT_EQ(handed, c.handedOver);
        if (c.handedOver) {
            // Both paths are absolute.
            EXPECT_EQ(started, (QStringList{QFileInfo(current).absoluteFilePath(), QFileInfo(dir.path()).absoluteFilePath()}));
        }
    }
}

TEST(StartupSteps, HooksOfLaterSubsystems)
{
    // With no hook set, the check reports false.
    EXPECT_FALSE(RunStartupUpdateCheck());
    SetStartupUpdateCheck([] { return true; });
    EXPECT_TRUE(RunStartupUpdateCheck());
    SetStartupUpdateCheck([]() -> bool { throw std::runtime_error("offline"); });
    // A hook that throws also gives false, and the exception goes no further.
    EXPECT_FALSE(RunStartupUpdateCheck());
    // Reset so that later tests see no hook.
    SetStartupUpdateCheck(nullptr);

    QStringList made;
    EXPECT_FALSE(HasStartupFormFactory(TStartupForm::Instruments));
    // Without a factory nothing is made and nothing fails.
    CreateStartupForm(TStartupForm::Instruments); // skipped
    SetStartupFormFactory(TStartupForm::Instruments, [&] { made << "Instruments"; });
    CreateStartupForm(TStartupForm::Instruments);
    CreateStartupForm(TStartupForm::Test);
    EXPECT_EQ(made, QStringList{"Instruments"});
    SetStartupFormFactory(TStartupForm::Instruments, nullptr);
}

TEST(StartupSteps, TerminationSignalRunsTheQuitOnTheMainThread)
{
    QObject context;
    int quits = 0;
    Qt::HANDLE thread = nullptr;
    // The quit runs later from the event loop, so WaitUntil must pump events for it. The recorded
    // thread id shows it ran on the main thread.
    ASSERT_TRUE(InstallQuitSignalHandlers(&context, [&] {
        ++quits;
        thread = QThread::currentThreadId();
    }));
    for (int sig : {SIGTERM, SIGINT}) {
        const int before = quits;
        // raise delivers the signal to this process, and each signal must lead to exactly one
        // quit.
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_TRUE(WaitUntil([&] { return quits == before + 1; }, 3000)) << sig;
    }
    EXPECT_EQ(thread, QThread::currentThreadId());
    RemoveQuitSignalHandlers();
}

class BusyConfigDatabase : public testsupport::ShippedDbTest {};

TEST_F(BusyConfigDatabase, StartUpSaysSoWaitsABoundedTimeAndChangesNothing)
{
    // The file's contents before the lock, compared at the end to show that the wait wrote
    // nothing.
    const QByteArray before = FileBytes(work.file(kAppDatabase));
    TWriteLockHolder other(work.file(kAppDatabase));
    ASSERT_TRUE(other.held());
    QStringList told;
    QElapsedTimer clock;
    clock.start();
    // With a 700 ms limit the busy text is given once, and then the wait returns StillBusy.
    EXPECT_EQ(WaitForConfigDatabase(kAppDatabase, 700, [&](const QString &t) { told << t; }, {}),
              TStartupDbWait::StillBusy);
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first(), ConfigDatabaseBusyText(kAppDatabase));
    EXPECT_TRUE(told.first().endsWith(kAppDatabase));
    EXPECT_TRUE(ConfigDatabaseStillBusyText(kAppDatabase).endsWith(kAppDatabase));

    // Cancelled (a signal, the user's Exit) between tries.
    int asked = 0;
    // The cancel check runs between tries and answers yes on the third call.
    EXPECT_EQ(WaitForConfigDatabase(kAppDatabase, 60000, {}, [&] { return ++asked > 2; }),
              TStartupDbWait::Cancelled);

    // Released while waiting: the start goes on.
    QTimer::singleShot(300, [&] { other.release(); });
    EXPECT_EQ(WaitForConfigDatabase(kAppDatabase, 10000, {}, {}), TStartupDbWait::Ready);
    EXPECT_EQ(FileBytes(work.file(kAppDatabase)), before);
}

TEST_F(BusyConfigDatabase, FreeOrUnopenableFileDoesNotWait)
{
    int told = 0;
    EXPECT_EQ(WaitForConfigDatabase(kAppDatabase, 5000, [&](const QString &) { ++told; }, {}),
              TStartupDbWait::Ready);
    // Missing: left to the start-up steps, which report it (and never create it).
    ASSERT_TRUE(QFile::remove(work.file(kAppDatabase)));
    // A missing file also gives Ready without waiting.
    EXPECT_EQ(WaitForConfigDatabase(kAppDatabase, 5000, [&](const QString &) { ++told; }, {}),
              TStartupDbWait::Ready);
    // Neither call reported anything.
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(QFileInfo::exists(work.file(kAppDatabase)));
}

// ---- the program itself -----------------------------------------------------------------------

// A copy of the program folder in the test's work folder, as it is shipped:
// the program makes its own folder the working folder.
class LiveProgramTest : public testsupport::ShippedDbTest {
protected:
    // Copies the built program with its languages and img folders into the work folder. The
    // runtime folder gives each test a single-instance guard of its own.
    void SetUp() override
    {
        const QDir bin(QStringLiteral(KELVANTA_BIN_DIR));
        const QString program = bin.filePath(QStringLiteral("BRILOKelvanta"));
        ASSERT_TRUE(QFileInfo::exists(program)) << "build the BRILOKelvanta target first: " << S(program);
        ASSERT_TRUE(QFile::copy(program, work.file(QStringLiteral("BRILOKelvanta"))));
        for (const char *folder : {"languages", "img"})
            ASSERT_TRUE(CopyFolder(bin.filePath(QString::fromLatin1(folder)), work.file(QString::fromLatin1(folder))));
        ASSERT_TRUE(runtime.isValid());
    }
    static bool CopyFolder(const QString &from, const QString &to)
    {
        QDir().mkpath(to);
        const QDir src(from);
        // Copies recursively and stops at the first failure. QFile::copy does not overwrite, so a
        // file already at the target fails the copy.
        for (const QFileInfo &fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString target = QDir(to).filePath(fi.fileName());
            if (fi.isDir() ? !CopyFolder(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
                return false;
        }
        return true;
    }
    void Start(QProcess &p, const QString &name = QStringLiteral("BRILOKelvanta"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program create its windows without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Its own runtime folder: the single-instance guard of this test only.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // A fixed UTF-8 locale for the program's run.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        // Started from the temporary folder, so the tests can see the program switch to its own
        // folder.
        p.setWorkingDirectory(QDir::tempPath()); // it changes to its own folder
        p.start(work.file(name), {});
        ASSERT_TRUE(p.waitForStarted(5000)) << S(p.errorString());
    }
    static void Stop(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        // Kills only a process that is still running.
        p.kill();
        p.waitForFinished(5000);
    }
    QTemporaryDir runtime;
};

TEST_F(LiveProgramTest, ReadsStoresHandsOverAndEndsOnSigterm)
{
    SlaveProcess slave;
    QString error;
    ASSERT_TRUE(slave.startTcp(kSlaveRegisters, error)) << S(error);
    const TLiveIds ids = AddLiveIndicators(slave.port());

    QProcess program;
    Start(program);
    // Ends early if the program exits, so a failed start reports its error output at once.
    const bool stored = WaitUntil([&] { return HistoryComplete(ids) || program.state() == QProcess::NotRunning; },
                                  20000);
    if (!stored || program.state() == QProcess::NotRunning) {
        const QByteArray err = program.readAllStandardError();
        Stop(program);
        FAIL() << "no history rows; program output: " << err.toStdString();
    }
    ExpectLiveHistory(ids);

    // A second start hands over to the running one and ends with 0.
    QProcess second;
    Start(second);
    EXPECT_TRUE(second.waitForFinished(20000));
    // A normal exit with 0 and no start-up lock message: the second start handed over rather than
    // waiting on the lock.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    const QString secondErr = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_EQ(second.exitCode(), 0) << S(secondErr);
    EXPECT_FALSE(secondErr.contains(QStringLiteral("already starting"))) << S(secondErr);
    // The first program is still running after the hand-off.
    EXPECT_EQ(program.state(), QProcess::Running);
    Stop(second);

    // SIGTERM: the program ends cleanly after the running cycle.
    program.terminate();
    const bool ended = program.waitForFinished(20000);
    const QByteArray err = program.readAllStandardError();
    Stop(program);
    ASSERT_TRUE(ended);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
}

// SIGTERM while the cycle waits on a device that never answers: the device
// is asked once in the cycle, so the program ends after that one time-out.
TEST_F(LiveProgramTest, SigtermWithASilentDeviceWaitsOneTimeout)
{
    // Three time-outs would be 15 s: far from one, however busy the machine.
    constexpr int kTimeout = 5000;
    modbuspeers::ScriptedTcpPeer silent([](const QByteArray &, int) { return modbuspeers::ScriptedReply{}; });
    AddLiveIndicators(silent.port(), kTimeout);
    QProcess program;
    Start(program);
    const bool asked = WaitUntil([&] { return silent.connections() > 0 || program.state() == QProcess::NotRunning; },
                                 20000);
    // The program must still be running and must have connected before SIGTERM is sent.
    ASSERT_TRUE(asked && program.state() == QProcess::Running) << program.readAllStandardError().toStdString();
    QElapsedTimer clock;
    clock.start();
    program.terminate();
    const bool ended = program.waitForFinished(30000);
    const qint64 elapsed = clock.elapsed();
    const QByteArray err = program.readAllStandardError();
    Stop(program);
    ASSERT_TRUE(ended);
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    // Three readings over that device, once asked: one time-out, not three.
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_LT(elapsed, 2 * kTimeout);
}

TEST_F(LiveProgramTest, StartUpLockHeldTooLongEndsWithTheMessage)
{
    // Another start holds the start-up lock: this one waits 5 s and gives up.
    QLockFile lock(QDir(runtime.path()).filePath(QStringLiteral("BRILOKelvanta.exe.Startup.lock")));
    ASSERT_TRUE(lock.tryLock(1000));
    QProcess program;
    Start(program);
    const bool ended = program.waitForFinished(30000);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    Stop(program);
    ASSERT_TRUE(ended);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(err.contains(QStringLiteral(
        "BRILO Kelvanta is already starting or is not responding yet. Please wait and try again.")))
        << S(err);
    // No history file, so the start stopped before history was opened.
    EXPECT_FALSE(QFileInfo::exists(work.file(QStringLiteral("istoric.db3"))));
}

TEST_F(LiveProgramTest, BusyConfigDatabaseIsReportedAndSigtermEndsTheStart)
{
    const QByteArray before = FileBytes(work.file(kAppDatabase));
    TWriteLockHolder other(work.file(kAppDatabase));
    ASSERT_TRUE(other.held());
    QProcess program;
    Start(program);
    QString err;
    // Error output is gathered piece by piece until the file name appears or the program ends.
    const bool told = WaitUntil(
        [&] {
            err += QString::fromLocal8Bit(program.readAllStandardError());
            return err.contains(kAppDatabase) || program.state() == QProcess::NotRunning;
        },
        20000);
    EXPECT_TRUE(told && err.contains(QStringLiteral("Another program holds the configuration database")))
        << S(err);
    QElapsedTimer clock;
    clock.start();
    program.terminate();
    const bool ended = program.waitForFinished(10000);
    Stop(program);
    ASSERT_TRUE(ended);
    // At once, not after the bounded wait (20 s).
    EXPECT_LT(clock.elapsed(), kStartupDbWaitMs / 2);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    other.release();
    EXPECT_EQ(FileBytes(work.file(kAppDatabase)), before);
    EXPECT_FALSE(QFileInfo::exists(work.file(QStringLiteral("istoric.db3"))));
}

TEST_F(LiveProgramTest, BusyConfigDatabaseEndsTheStartAfterTheBoundedWait)
{
    const QByteArray before = FileBytes(work.file(kAppDatabase));
    TWriteLockHolder other(work.file(kAppDatabase));
    ASSERT_TRUE(other.held());
    QProcess program;
    QElapsedTimer clock;
    clock.start();
    Start(program);
    // Allows the full bounded wait plus 15 s.
    const bool ended = program.waitForFinished(kStartupDbWaitMs + 15000);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    Stop(program);
    ASSERT_TRUE(ended) << S(err);
    EXPECT_LT(clock.elapsed(), kStartupDbWaitMs + 10000);
    // Giving up after the wait ends with 1, unlike the SIGTERM case's 0.
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(err.contains(ConfigDatabaseStillBusyText(kAppDatabase))) << S(err);
    other.release();
    EXPECT_EQ(FileBytes(work.file(kAppDatabase)), before);
}

TEST_F(LiveProgramTest, BrokenCatalogIsReportedAndTheStartGoesOn)
{
    // Replaces the English catalog with text that is not JSON.
    work.writeFile(QStringLiteral("languages/en.json"), "{ not json");
    QProcess program;
    Start(program);
    QString err;
    const bool running = WaitUntil(
        [&] {
            err += QString::fromLocal8Bit(program.readAllStandardError());
            // The start went on once both the warning and the history file exist; an exit ends the
            // wait early.
            return (err.contains(QStringLiteral("Language catalog unavailable. English will be used.\n"))
                    && QFileInfo::exists(work.file(QStringLiteral("istoric.db3"))))
                   || program.state() == QProcess::NotRunning;
        },
        20000);
    EXPECT_TRUE(running);
    ASSERT_EQ(program.state(), QProcess::Running) << S(err);
    const int at = err.indexOf(QStringLiteral("English will be used.\n"));
    // The line after the warning must hold further text.
    EXPECT_FALSE(err.mid(at).section(QLatin1Char('\n'), 1, 1).trimmed().isEmpty()) << S(err);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    Stop(program);
}

TEST_F(LiveProgramTest, EarlierFileNameStartsTheCurrentProgram)
{
    // The earlier name in capitals; the current file a stand-in that leaves a mark.
    ASSERT_TRUE(QFile::rename(work.file(QStringLiteral("BRILOKelvanta")), work.file(QStringLiteral("DEVMODBUS"))));
    // A shell script under the current name writes its working folder to started.txt.
    work.writeFile(QStringLiteral("BRILOKelvanta"), "#!/bin/sh\npwd > started.txt\n");
    QFile::setPermissions(work.file(QStringLiteral("BRILOKelvanta")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess program;
    Start(program, QStringLiteral("DEVMODBUS"));
    ASSERT_TRUE(program.waitForFinished(20000));
    // The earlier name hands over and ends with 0.
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(work.file(QStringLiteral("started.txt"))); }, 5000));
    QFile mark(work.file(QStringLiteral("started.txt")));
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
    // The script's working folder was the work folder; canonical paths make the comparison
    // independent of links.
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(mark.readAll().trimmed())).canonicalFilePath(),
              QFileInfo(work.path()).canonicalFilePath());
}

} // namespace
