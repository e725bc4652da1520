// The path a new site takes, through the main window's own commands on a
// fresh shipped database: two devices (the libmodbus slave over TCP and over
// a socat pty pair), their field values, a formula and a table
// transformation, plans over them and over the LPG density model with a
// measured product, indicators from registers and from plans, history on;
// then the dashboard's values, the history rows, the CSV export, and a
// restart (the window made again, then the program itself) that finds
// everything as it was left.
#include "../app/MainWindowFixture.h"
#include "../config/InstrumentsFixture.h"
#include "../peers/ModbusPeers.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitConfigCommands.h"
#include "UnitDashboardWidgets.h"
#include "UnitGPL.h"
#include "UnitHistory.h"
#include "UnitMainMenu.h"
#include "UnitPlainMessage.h"
#include "UnitServicesCommands.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unitIndicatorsManager.h"
#include "unitInstruments.h"
#include "unitInstrumentsModel.h"
#include "unitIstoric.h"
#include "unitNewIndicator.h"
#include "unitProductsManager.h"
#include "unitcalculations.h"
#include "unitcalculationsModel.h"
#include "unittransformations.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using instrumentsfixture::One;
using namespace modbuspeers;

namespace {

std::string S(const QString &s) { return s.toStdString(); }

// Says yes to every question, as the site's technician does here.
class YesPrompter : public IUserPrompter {
public:
    QStringList Questions, Messages;
    bool AskYesNo(const QString &caption, const QString &message) override
    {
        Questions << caption + QStringLiteral(" | ") + message;
        return true;
    }
    void ShowMessage(const QString &text) override { Messages << text; }
};

template <typename T>
T *W(QWidget *window, const char *name)
{
    // Looks the widget up by its object name anywhere under `window`; a missing widget, or a null
    // window, is recorded as a failure naming it, and nullptr comes back so the caller can stop.
    T *w = window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
}

void Click(QWidget *window, const char *name)
{
    // A disabled button still gets clicked after the failed expectation, so the steps after it
    // show what went wrong rather than hanging on a missing window.
    auto *b = W<QAbstractButton>(window, name);
    if (!b)
        return;
    EXPECT_TRUE(b->isEnabled()) << name;
    b->click();
    // Events are processed at once so that any slots queued by the click have run before the next
    // step reads or changes the window.
    QApplication::processEvents();
}

void Type(QWidget *window, const char *name, const QString &text)
{
    if (auto *e = W<QLineEdit>(window, name))
        e->setText(text);
}

// Picks the item whose text is `item` (exact) or, with `prefix`, starts with it.
void Choose(QWidget *window, const char *combo, const QString &item, bool prefix = false)
{
    auto *c = W<QComboBox>(window, combo);
    if (!c)
        return;
    // The first matching item wins; with `prefix`, "12 |" would also match "12 | anything", so
    // callers pass a separator after the id to keep "1" from matching "12".
    for (int i = 0; i < c->count(); ++i)
        if (prefix ? c->itemText(i).startsWith(item) : c->itemText(i) == item) {
            c->setCurrentIndex(i);
            // setCurrentIndex only emits currentIndexChanged; `activated` is what Qt sends on a
            // user's pick, so it is emitted by hand for the windows that listen to it.
            emit c->activated(i);
            QApplication::processEvents();
            return;
        }
    // Reached only when no item matched; the combo keeps its previous selection.
    ADD_FAILURE() << combo << " has no " << S(item);
}

void SelectRow(QWidget *window, const char *grid, int row)
{
    auto *g = W<QTableWidget>(window, grid);
    if (!g)
        return;
    // An ASSERT here leaves only this helper, not the test; the test goes on, already marked
    // failed. A row of -1 from RowWith stops here.
    ASSERT_GE(row, 0) << grid;
    ASSERT_LT(row, g->rowCount()) << grid;
    g->setCurrentCell(row, 0);
    // As with combos, setCurrentCell does not emit cellClicked, so the click signal is sent by
    // hand for windows that load the row's details on it.
    emit g->cellClicked(row, 0);
    QApplication::processEvents();
}

int RowWith(QWidget *window, const char *grid, int column, const QString &text)
{
    // Returns the first row whose cell in `column` reads exactly `text`, or -1 when there is none,
    // when a cell is empty or when the grid is missing.
    auto *g = W<QTableWidget>(window, grid);
    for (int r = 0; g && r < g->rowCount(); ++r)
        if (g->item(r, column) && g->item(r, column)->text() == text)
            return r;
    return -1;
}

// Runs a main-window command and, once its window shows, `act` on it; a
// window still open afterwards is closed as the user would.
void WithWindow(const std::function<void()> &command, const std::function<QDialog *()> &window,
                const std::function<void(QDialog *)> &act)
{
    // `acted` keeps the handler from running `act` twice if a tick is already queued when the
    // timer stops.
    bool acted = false;
    QTimer poll;
    poll.setInterval(20);
    // The timer is started before the command, so its ticks can arrive while the command's window
    // is up and being run.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog *w = window();
        if (acted || !w || !w->isVisible())
            return;
        acted = true;
        poll.stop();
        act(w);
        // Closing with reject lets the command return even when `act` left its window open; a
        // window that `act` already closed is left alone.
        if (w->isVisible())
            w->reject();
    });
    poll.start();
    command();
    // A window that never became visible leaves `acted` false, and the test fails here instead of
    // waiting.
    EXPECT_TRUE(acted) << "the window never showed";
}

// What the site's configuration holds, to find it unchanged after a restart.
QString Snapshot()
{
    // Each table's rows are joined by '|' and the tables are separated by "--", so a row that
    // moves from one table to another still changes the text.
    QStringList out;
    for (const char *sql :
         {"SELECT `id`,`name`,`comtype`,`ip`,`port`,`address`,`baudrate`,`parity`,`active` FROM `net` ORDER BY `id`",
          "SELECT `id`,`deviceId`,`designation`,`startAddress`,`regToRead`,`dataFormat`,`units` FROM `registers` "
          "ORDER BY `id`",
          "SELECT `id`,`type`,`name` FROM `transformations_all` ORDER BY `id`",
          "SELECT `id`,`variables`,`formula` FROM `transformations_formula` ORDER BY `id`",
          "SELECT `id`,`name` FROM `plans_all` ORDER BY `id`",
          "SELECT `id`,`name`,`product_type`,`density_15c` FROM `products` ORDER BY `id`",
          "SELECT `id`,`titlu`,`tipindicator`,`max`,`linked_registry`,`value_source_type`,`value_source_id` FROM "
          "`indicator` ORDER BY `id`"}) {
        dasa rows;
        DbSelect(rows, QString::fromLatin1(sql));
        // Every query orders by id, so the same data always gives the same text.
        for (const dsa &r : std::as_const(rows))
            out << r.join(QLatin1Char('|'));
        out << QStringLiteral("--");
    }
    return out.join(QLatin1Char('\n'));
}

dasa HistoryRows(const QString &id)
{
    dasa rows;
    // Ordering by record number makes first() the earliest row and last() the latest, which the
    // checks below rely on.
    HistorySelect(rows, QStringLiteral("SELECT `titlu_indicator`,`valoare_masurata` FROM ") + SqlIdent(HistoryTableName(id))
                            + QStringLiteral(" ORDER BY `numar_inregistrare`"));
    return rows;
}

struct TExpected {
    QString title;
    double value;
    // For example, 840 on a scale ending at 1000 puts the needle at 84.0.
    double scaleMax; // the needle stands at the value's share of 0..scaleMax, in percent
};

class NewSite : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        // The prompter and all three sinks are set before any window is made, so every question is
        // answered yes and every message lands in `messages`.
        RegisterUiServices();
        InitUiLanguage(QStringLiteral("en"));
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        SetMainWindowMessageSink([this](const QString &t) { messages << t; });
        SetMainWindowQuestionSink([](const QString &, const QString &) { return true; });
        InstallConfigCommands();
        InstallServicesCommands();
    }
    void TearDown() override
    {
        // The main window is closed first, which stops its reading thread, before the separate
        // windows it opened are deleted; deleting one that was never made is a no-op on null.
        CloseMain();
        delete FormInstruments;
        delete Form_Transformations;
        delete FormIndicatorsManager;
        delete FormProductsManager;
        delete Form_Calculations;
        delete FormIstoric;
        delete FormNewIndicator;
        // The sinks are cleared last so that nothing the windows say while closing reaches a
        // fixture already being torn down.
        SetMainWindowMessageSink(nullptr);
        SetMainWindowQuestionSink(nullptr);
        SetPlainMessageSink(nullptr);
        SetUserPrompter(nullptr);
    }
    TForm1 &OpenMain()
    {
        // A fixed size keeps the dashboard's page layout the same on every run, so the same
        // indicators fall on the same pages.
        main = mainwindowfixture::MakeMainWindow(QSize(1400, 900));
        InstallMainMenuCommands(main.get());
        main->show();
        QApplication::processEvents();
        return *main;
    }
    void CloseMain()
    {
        if (!main)
            return;
        // The timer is stopped first so no new read is started while the thread is being waited
        // for; the wait allows up to 30 seconds.
        main->Timer1->stop();
        EXPECT_TRUE(main->WaitForModbusThreadToStop(30000));
        main.reset();
        // Form1 is cleared along with the window, so nothing still refers to the destroyed one.
        Form1 = nullptr;
    }
    // Every indicator of the dashboard shows its expected value, each seen
    // on its page, gone to by the page bar.
    bool DashboardShows(const QList<TExpected> &expected) const
    {
        for (const TExpected &e : expected) {
            int i = -1;
            // Titles are matched by exact text; when two rows share a title, the last one is used.
            for (int r = 0; r < IndicatorRows.size(); ++r)
                if (IndicatorRows.at(r).value(ir::Titlu) == e.title)
                    i = r;
            // A missing title, or no window at all, fails the check at once instead of searching
            // further.
            if (i < 0 || !main)
                return false;
            // Only the gauges on the shown page are visible, so the page bar is moved to the page
            // holding this indicator before its gauge is checked.
            mainwindowfixture::ShowPageOf(*main, i);
            if (!IndicatorGauges.value(i) || !IndicatorGauges.value(i)->isVisible())
                return false;
            // The text carries the value at the indicator's decimals (one).
            bool ok = false;
            // The text before the first space is the number, e.g. "12.5 bar" gives 12.5.
            const double shown = IndicatorGauges[i]->tickCenterText().section(QLatin1Char(' '), 0, 0).toDouble(&ok);
            // One decimal may round by up to 0.05, so 0.051 allows exactly that; the needle must
            // match 100·value/scaleMax to 0.01, e.g. 12.5 on a scale ending at 100 gives 12.5.
            if (!ok || std::abs(shown - e.value) > 0.051
                || std::abs(IndicatorGauges[i]->value() - 100.0 * e.value / e.scaleMax) > 0.01)
                return false;
        }
        return true;
    }
    // Used only in failure messages: each title with its gauge text and needle value to ten
    // significant digits, or "-" when the row has no gauge.
    QString DashboardText() const
    {
        QStringList out;
        for (int r = 0; r < IndicatorRows.size(); ++r)
            out << IndicatorRows.at(r).value(ir::Titlu) + QStringLiteral("=")
                       + (IndicatorGauges.value(r) ? IndicatorGauges[r]->tickCenterText() + QStringLiteral(" (")
                                                          + QString::number(IndicatorGauges[r]->value(), 'g', 10)
                                                          + QLatin1Char(')')
                                                    : QStringLiteral("-"));
        return out.join(QStringLiteral("; "));
    }

    YesPrompter prompter;
    QStringList messages;
    std::unique_ptr<TForm1> main;
};

TEST_F(NewSite, FromEmptyDatabaseToDashboardHistoryExportAndRestart)
{
    // The serial device is reached through a pty pair, so without the pair tool the test is
    // skipped, not failed.
    if (!SocatAvailable())
        GTEST_SKIP() << kNoSocat;
    // The plant: a PLC on TCP (12.5 bar as FLOAT at 0-1, 42 pulses at 10)
    // and a tank probe on a serial line (20.0 C as FLOAT at 20-21, slave 7).
    SlaveProcess plc;
    QString error;
    // The register values are the ones described in the comment above; the slave's port is chosen
    // at start and read back later with port().
    ASSERT_TRUE(plc.startTcp({QStringLiteral("--regs"), QStringLiteral("0=0x4148,1=0x0000,10=42")}, error)) << S(error);
    PtyPair pty;
    ASSERT_TRUE(pty.start(error)) << S(error);
    SlaveProcess probe;
    // The probe listens on one end of the pty pair, and the program is given the other end below;
    // its slave number 7 must match the address typed for the device.
    ASSERT_TRUE(probe.startRtu(pty.b(), {QStringLiteral("--slave"), QStringLiteral("7"), QStringLiteral("--regs"),
                                         QStringLiteral("20=0x41A0,21=0x0000")},
                               error))
        << S(error);

    TForm1 &f = OpenMain();
    // A fresh shipped database has no indicators, so every indicator seen later is one this test
    // made.
    ASSERT_TRUE(IndicatorRows.isEmpty());

    // ---- devices, field values and indicators from registers ----
    WithWindow([&] { f.InstrumentsClick(); }, [] { return FormInstruments; }, [&](QDialog *w) {
        // Confirm answers yes to the window's own questions, which bypass the prompter.
        FormInstruments->Confirm = [](const QString &) { return true; };
        // Clearing before each device starts an empty record, so the save adds a new device rather
        // than changing the selected one.
        Click(w, "Button_Clear");
        Choose(w, "cbMbType", kModbusTcp);
        Type(w, "LeNume", QStringLiteral("PLC"));
        Type(w, "LEaddress", QStringLiteral("127.0.0.1"));
        Type(w, "LEport", QString::number(plc.port()));
        W<QCheckBox>(w, "rbActive")->setChecked(true);
        Click(w, "ButtonSave");

        Click(w, "Button_Clear");
        Choose(w, "cbMbType", kModbusRtu);
        Type(w, "LeNume", QStringLiteral("Tank probe"));
        Type(w, "LEaddress", QStringLiteral("7"));
        // The port combo is editable, so the pty's path is typed in even though the combo does not
        // list it.
        W<QComboBox>(w, "cbCOMPort")->setEditText(pty.a());
        Choose(w, "cbBaudRate", QStringLiteral("9600"));
        Choose(w, "cbDataBits", QStringLiteral("8"));
        Choose(w, "cbParity", QStringLiteral("None"));
        Choose(w, "cbStopBits", QStringLiteral("1"));
        W<QCheckBox>(w, "rbActive")->setChecked(true);
        Click(w, "ButtonSave");

        auto value = [&](const char *grid, const QString &name, const QString &start, const QString &count,
                         const QString &format, const QString &unit) {
            // Row 0 is this protocol's only device, PLC in sgTCP and Tank probe in sgRTU, and a
            // field value is added to whichever device is selected.
            SelectRow(w, grid, 0);
            Click(w, "UiNewRegister");
            Type(w, "LEdesignation", name);
            Type(w, "LEstartAdr", start);
            Type(w, "LERegToRead", count);
            Choose(w, "cbDataFormat", format);
            W<QComboBox>(w, "cbUnits")->setEditText(unit);
            Click(w, "butSaveReg");
        };
        // A FLOAT takes two registers, 0 and 1; the INTEGER below takes one, register 10.
        value("sgTCP", QStringLiteral("Line pressure"), QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("FLOAT"),
              QStringLiteral("bar"));
        value("sgTCP", QStringLiteral("Pulse count"), QStringLiteral("10"), QStringLiteral("1"),
              QStringLiteral("INTEGER"), QStringLiteral("cnt"));
        value("sgRTU", QStringLiteral("Tank temperature"), QStringLiteral("20"), QStringLiteral("2"),
              QStringLiteral("FLOAT"), QStringLiteral("C"));
        for (const QString &name : {QStringLiteral("Line pressure"), QStringLiteral("Tank temperature")}) {
            // Column 1 holds the designation. The pulse count gets no indicator of its own; it
            // only feeds the volume plan.
            SelectRow(w, "sgReg", RowWith(w, "sgReg", 1, name));
            Choose(w, "cbIndicatorType", QStringLiteral("analog"));
            Click(w, "butNewIndicator");
        }
        EXPECT_EQ(W<QTableWidget>(w, "sgIndicators")->rowCount(), 2);
    });
    // Any save the windows reported as failed would show up as a "could not" message.
    EXPECT_TRUE(messages.filter(QStringLiteral("could not")).isEmpty()) << S(messages.join('|'));
    // One returns the first value of the query, or an empty string when no row matches, which the
    // checks below catch.
    const QString pressureReg = One(QStringLiteral("SELECT `id` FROM `registers` WHERE `designation`='Line pressure'"));
    const QString countReg = One(QStringLiteral("SELECT `id` FROM `registers` WHERE `designation`='Pulse count'"));
    const QString tempReg = One(QStringLiteral("SELECT `id` FROM `registers` WHERE `designation`='Tank temperature'"));
    ASSERT_FALSE(pressureReg.isEmpty());
    ASSERT_FALSE(countReg.isEmpty());
    ASSERT_FALSE(tempReg.isEmpty());
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `net` WHERE `active`='1'")), QStringLiteral("2"));
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `indicator`")), QStringLiteral("2"));

    // ---- a formula and a table transformation ----
    WithWindow([&] { f.TransformationsClick(); }, [] { return Form_Transformations; }, [&](QDialog *w) {
        // Each new transformation is made by picking its type and pressing create, which opens
        // that type's editor for the fields typed next.
        auto create = [&](const char *type) {
            Choose(w, "cb_type", QString::fromLatin1(type));
            Click(w, "BitBtn_CreateTransf");
        };
        create("formula");
        Type(w, "LE_formulaName", QStringLiteral("Doubled"));
        W<QPlainTextEdit>(w, "Memo_formula")->setPlainText(QStringLiteral("x*2"));
        W<QPlainTextEdit>(w, "Memo_InputVariables")->setPlainText(QStringLiteral("x"));
        Click(w, "BitBtn_SaveFormula");

        create("table");
        auto *grid = W<QTableWidget>(w, "sg_tabel");
        auto cell = [&](int row, int column, const QString &text) {
            grid->setCurrentCell(row, column);
            grid->item(row, column)->setText(text);
            QApplication::processEvents();
        };
        // Each new line adds a row whose columns 1 and 2 take one point; the two points are (0, 0)
        // and (100, 1000).
        Click(w, "BitBtn_tableNewLine");
        cell(0, 1, QStringLiteral("0"));
        cell(0, 2, QStringLiteral("0"));
        Click(w, "BitBtn_tableNewLine");
        cell(1, 1, QStringLiteral("100"));
        cell(1, 2, QStringLiteral("1000"));
        Type(w, "LE_tableName", QStringLiteral("volume"));
        Click(w, "BitBtn_SaveTable");
    });
    // The formula is found by name; the table by its type, taking the first row.
    const QString doubled = One(QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `name`='Doubled'"));
    const QString volumeTable = One(QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `type`='table'"));
    ASSERT_FALSE(doubled.isEmpty()) << S(messages.join('|'));
    ASSERT_FALSE(volumeTable.isEmpty()) << S(messages.join('|'));

    // ---- the measured product ----
    WithWindow([&] { f.ProductsClick(); }, [] { return FormProductsManager; }, [&](QDialog *w) {
        // The density at 15 °C and the butane, propane and butane–isobutane shares typed here are
        // what the density plan reads later through this product's id.
        Choose(w, "ComboProductType", QStringLiteral("GPL"));
        Type(w, "EditName", QStringLiteral("Propane mix"));
        Type(w, "EditDensity15", QStringLiteral("540"));
        Type(w, "EditButane", QStringLiteral("30"));
        Type(w, "EditPropane", QStringLiteral("70"));
        Type(w, "EditButaneIsobutanePercent", QStringLiteral("20"));
        Click(w, "ButtonSave");
        Click(w, "ButtonClose");
    });
    const QString lpg = One(QStringLiteral("SELECT `id` FROM `products` WHERE `name`='Propane mix'"));
    ASSERT_FALSE(lpg.isEmpty()) << S(messages.join('|'));

    // ---- the plans: pulses doubled then through the table; LPG density ----
    const QString gplDens = One(QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `type`='gpldens'"));
    ASSERT_FALSE(gplDens.isEmpty());
    WithWindow([&] { f.CalculationsClick(); }, [] { return Form_Calculations; }, [&](QDialog *w) {
        auto *form = Form_Calculations;
        // The source and transformation combos show items as text, so an item matches when either
        // its item id or its database encoding equals `key`, e.g. "FV-" plus a register id.
        auto choose = [&](const char *combo, const QString &key) {
            auto *c = W<QComboBox>(w, combo);
            for (int i = 0; c && i < c->count(); ++i)
                if (SourceItemId(c->itemText(i)) == key || encode_ValueSourceForDB(c->itemText(i)) == key) {
                    c->setCurrentIndex(i);
                    emit c->activated(i);
                    QApplication::processEvents();
                    return;
                }
            ADD_FAILURE() << combo << " has no " << S(key);
        };
        // A new plan is chosen in the list before its operations are added.
        auto plan = [&](const QString &name) {
            // Button2 opens the new-plan entry; the plan is then picked in the list, since
            // operations go to the selected plan.
            Click(w, "Button2");
            Type(w, "Edit_newPlanName", name);
            Click(w, "But_AddNewPlan");
            auto *list = W<QListWidget>(w, "ListBox_Plans");
            const QList<QListWidgetItem *> found = list ? list->findItems(name, Qt::MatchExactly) : QList<QListWidgetItem *>();
            ASSERT_EQ(found.size(), 1) << S(name);
            list->setCurrentItem(found.first());
            QApplication::processEvents();
        };
        auto operation = [&] {
            // Each operation is added and saved first, and its transformation and sources are then
            // picked on it.
            Click(w, "but_addOp");
            Click(w, "but_saveOp");
        };
        auto input = [&](int i) {
            form->TabControl_Vars->Tabs()->setCurrentIndex(i);
            QApplication::processEvents();
        };
        plan(QStringLiteral("Tank volume"));
        operation();
        choose("cb_selectTransf", doubled);
        // 42 pulses doubled give 84.
        choose("cb_selectVarSource", QStringLiteral("FV-") + countReg);
        operation();
        choose("cb_selectTransf", volumeTable);
        // OP-1 feeds the first operation's result into the table, which takes 84 between its
        // points (0, 0) and (100, 1000) to 840, the value expected on the dashboard.
        choose("cb_selectVarSource", QStringLiteral("OP-1"));

        plan(QStringLiteral("LPG density"));
        operation();
        choose("cb_selectTransf", gplDens);
        // Each tab is one input of the density model: tab 0 takes the tank temperature, tab 1 the
        // product's density at 15 °C.
        input(0);
        choose("cb_selectVarSource", QStringLiteral("FV-") + tempReg);
        input(1);
        choose("cb_selectVarSource", QStringLiteral("MPD15-") + lpg);
    });
    const QString volumePlan = One(QStringLiteral("SELECT `id` FROM `plans_all` WHERE `name`='Tank volume'"));
    const QString densityPlan = One(QStringLiteral("SELECT `id` FROM `plans_all` WHERE `name`='LPG density'"));
    ASSERT_FALSE(volumePlan.isEmpty()) << S(messages.join('|'));
    ASSERT_FALSE(densityPlan.isEmpty()) << S(messages.join('|'));

    // ---- indicators from the plans; the editor opens on each new one and
    // takes the scale's end ----
    WithWindow([&] { f.IndicatorsClick(); }, [] { return FormIndicatorsManager; }, [&](QDialog *w) {
        const QList<QPair<QString, QString>> plans{{volumePlan, QStringLiteral("1000")},
                                                   {densityPlan, QStringLiteral("600")}};
        for (const auto &plan : plans) {
            Choose(w, "ComboSourceType", QStringLiteral("Calculation Plan"));
            // The combo lists plans as "id | name"; the " |" after the id keeps a plan id such as
            // 1 from matching 10.
            Choose(w, "ComboRegistry", plan.first + QStringLiteral(" |"), true);
            Choose(w, "ComboIndicatorType", QStringLiteral("analog"));
            // Pressing Add opens the new-indicator editor, so a nested WithWindow fills it in
            // while the manager stays open.
            WithWindow([&] { Click(w, "ButtonAdd"); }, [] { return FormNewIndicator; }, [&](QDialog *editor) {
                // The scale ends typed here, 1000 and 600, are the scaleMax values expected for
                // these two indicators below.
                Type(editor, "maxval", plan.second);
                Click(editor, "SaveButton_");
            });
        }
        // Two indicators from registers and two from plans.
        EXPECT_EQ(W<QTableWidget>(w, "Grid")->rowCount(), 4);
        Click(w, "ButtonClose");
    });
    // Register indicators are found by their linked field value, plan indicators by source type
    // and id.
    const QString pressureInd = One(QStringLiteral("SELECT `id` FROM `indicator` WHERE `linked_registry`=") + SqlQuote(pressureReg));
    const QString tempInd = One(QStringLiteral("SELECT `id` FROM `indicator` WHERE `linked_registry`=") + SqlQuote(tempReg));
    const QString volumeInd = One(QStringLiteral("SELECT `id` FROM `indicator` WHERE `value_source_type`='plan' AND "
                                                 "`value_source_id`=") + SqlQuote(volumePlan));
    const QString densityInd = One(QStringLiteral("SELECT `id` FROM `indicator` WHERE `value_source_type`='plan' AND "
                                                  "`value_source_id`=") + SqlQuote(densityPlan));
    for (const QString &id : {pressureInd, tempInd, volumeInd, densityInd})
        ASSERT_FALSE(id.isEmpty()) << S(Snapshot());

    // ---- history on for every indicator, a row a minute ----
    WithWindow([&] { f.IstoricClick(); }, [] { return FormIstoric; }, [&](QDialog *w) {
        auto *grid = W<QTableWidget>(w, "GridIndicators");
        // The same settings are saved row by row, since the history window edits the selected
        // indicator only.
        for (int r = 0; grid && r < grid->rowCount(); ++r) {
            grid->setCurrentCell(r, 0);
            QApplication::processEvents();
            W<QCheckBox>(w, "CheckEnabled")->setChecked(true);
            W<QSpinBox>(w, "SpinRate")->setValue(1);
            Click(w, "ButtonSaveSettings");
        }
    });
    for (const QString &id : {pressureInd, tempInd, volumeInd, densityInd}) {
        bool enabled = false;
        int interval = 0;
        QString last;
        // The saved settings are read back from the history store, not from the window.
        ASSERT_TRUE(GetHistoryConfig(id, enabled, interval, last)) << S(id);
        EXPECT_TRUE(enabled) << S(id);
        EXPECT_EQ(interval, 1) << S(id);
    }

    // ---- the dashboard and the history ----
    const double density = LiquidDensity(20.0, 540.0, GetLiquidCalcMethod(lpg));
    // The bounds only check that the density lies inside the indicator's 0..600 scale.
    ASSERT_GT(density, 400.0);
    ASSERT_LT(density, 600.0);
    const QList<TExpected> expected{{QStringLiteral("Line pressure"), 12.5, 100},
                                    {QStringLiteral("Tank temperature"), 20.0, 100},
                                    {QStringLiteral("Tank volume"), 840.0, 1000},
                                    {QStringLiteral("LPG density"), density, 600}};
    ASSERT_EQ(IndicatorRows.size(), 4) << S(DashboardText());
    // The separate windows had to leave the reading timer running for values to reach the
    // dashboard.
    ASSERT_TRUE(f.Timer1->isActive()) << "reading resumes after the windows";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return DashboardShows(expected); }, 20000)) << S(DashboardText()) << " density " << density;
    const QList<QPair<QString, double>> stored{
        {pressureInd, 12.5}, {tempInd, 20.0}, {volumeInd, 840.0}, {densityInd, density}};
    // Rows are written once per interval, so the wait stops as soon as every indicator has one.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            for (const auto &s : stored)
                if (HistoryRows(s.first).isEmpty())
                    return false;
            return true;
        },
        10000));
    for (const auto &s : stored) {
        const dasa rows = HistoryRows(s.first);
        ASSERT_FALSE(rows.isEmpty()) << S(s.first);
        bool ok = false;
        // The tolerance grows with the value: 0.0625 for 12.5, 0.89 for 840.
        EXPECT_NEAR(rows.first().value(1).toDouble(&ok), s.second, 0.05 + 1e-3 * s.second) << S(s.first);
        EXPECT_TRUE(ok) << S(rows.first().value(1));
    }

    // ---- the history exported to CSV ----
    const QString csv = work.file(QStringLiteral("volume.csv"));
    WithWindow([&] { f.IstoricClick(); }, [] { return FormIstoric; }, [&](QDialog *w) {
        // The save-file chooser is replaced so that the export writes to a known path without a
        // dialog.
        FormIstoric->ChooseSaveFile = [&](const QString &) { return csv; };
        auto *grid = W<QTableWidget>(w, "GridIndicators");
        SelectRow(w, "GridIndicators", RowWith(w, "GridIndicators", 0, volumeInd));
        // The window was made when history was switched on, and its
        // interval ends at that minute; the rows may have come in the next.
        const QDateTime now = QDateTime::currentDateTime();
        W<QDateEdit>(w, "DateExportEnd")->setDate(now.date());
        // Seconds are dropped, as the time field holds minutes only.
        W<QTimeEdit>(w, "TimeExportEnd")->setTime(QTime(now.time().hour(), now.time().minute()));
        // The export works on the window's current indicator, so the selection is confirmed before
        // exporting.
        ASSERT_EQ(FormIstoric->CurrentIndicatorId(), volumeInd);
        Q_UNUSED(grid);
        Click(w, "ButtonExport");
    });
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << S(messages.join('|'));
        const QByteArray bytes = file.readAll();
        // The file is checked only for the indicator's quoted title and for 840 somewhere in it.
        EXPECT_TRUE(bytes.contains("\"Tank volume\"")) << bytes.constData();
        EXPECT_TRUE(bytes.contains("840")) << bytes.constData();
    }

    // ---- restart: the window made again finds everything as left ----
    const QString before = Snapshot();
    CloseMain();
    TForm1 &again = OpenMain();
    // Remaking the window must neither add, drop nor change any configuration row.
    EXPECT_EQ(S(Snapshot()), S(before));
    ASSERT_EQ(IndicatorRows.size(), 4);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return DashboardShows(expected); }, 20000)) << S(DashboardText());
    // A remade window starts reading again by itself, without any window being opened first.
    ASSERT_TRUE(again.Timer1->isActive());
    CloseMain();

    // ---- and the program itself starts on it, reads, and ends cleanly ----
    const QDir bin(QStringLiteral(KELVANTA_BIN_DIR));
    // The built program is copied into the work directory and run from there, with its language
    // catalogs beside it.
    ASSERT_TRUE(QFile::copy(bin.filePath(QStringLiteral("BRILOKelvanta")), work.file(QStringLiteral("BRILOKelvanta"))));
    QTemporaryDir runtime;
    QProcess program;
    ASSERT_TRUE(QDir().mkpath(work.file(QStringLiteral("languages"))));
    for (const char *catalog : {"en.json", "ro.json"})
        ASSERT_TRUE(QFile::copy(bin.filePath(QStringLiteral("languages/") + QLatin1String(catalog)),
                                work.file(QStringLiteral("languages/") + QLatin1String(catalog))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen needs no display, the temporary runtime directory gives the program one it may
    // own, and a fixed locale keeps number and text handling the same on every machine.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    program.setProcessEnvironment(env);
    program.start(work.file(QStringLiteral("BRILOKelvanta")), {});
    ASSERT_TRUE(program.waitForStarted(5000)) << S(program.errorString());
    // As if a minute had passed since the last rows: the program stores
    // the next ones from what it reads.
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `last_saved_at`='', `last_saved_days`=''"));
    // Each indicator already has one row from the window run, so two or more means the program
    // itself wrote one.
    auto rowsGrew = [&] {
        for (const auto &s : stored)
            if (CountHistoryRows(s.first) < 2)
                return false;
        return true;
    };
    const bool polled =
        testsupport::WaitUntil([&] { return rowsGrew() || program.state() == QProcess::NotRunning; }, 20000);
    // The program is asked to end with terminate; kill follows only if it has not finished in 20
    // seconds.
    program.terminate();
    const bool ended = program.waitForFinished(20000);
    // Standard error is read before any kill, so it can be attached to the failures below.
    const QByteArray err = program.readAllStandardError();
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    EXPECT_TRUE(polled) << err.constData();
    ASSERT_TRUE(ended) << err.constData();
    // A clean end needs both a normal exit and code 0 after terminate.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.constData();
    EXPECT_EQ(program.exitCode(), 0) << err.constData();
    // The program's own run must leave the configuration exactly as the restarted window found it.
    EXPECT_EQ(S(Snapshot()), S(before));
    for (const auto &s : stored) {
        const dasa rows = HistoryRows(s.first);
        ASSERT_GE(rows.size(), 2) << S(s.first);
        // last() is the newest row, the one the program wrote, and must hold the same value as the
        // first.
        EXPECT_NEAR(rows.last().value(1).toDouble(), s.second, 0.05 + 1e-3 * s.second) << S(s.first);
    }
}

} // namespace
