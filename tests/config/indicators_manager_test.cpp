// The indicator manager driven by its control names with scripted answers:
// the empty list, creating from a field value and a plan, selecting rows,
// value sources, visibility, moves, deleting, and the main window's
// "Indicators" command with the dashboard reload.
#include "ModalStep.h"
#include "IndicatorsManagerFixture.h"
#include "Unit1.h"
#include "UnitConfigCommands.h"
#include "UnitIndicatorsManagerModel.h"
#include "UnitPlainMessage.h"
#include "UnitUiLayout.h"
#include "UserInput.h"
#include "unitIndicatorsManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>
#include <memory>

// Lets gtest print QString values in failed expectations as quoted text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace dashboardfixture;
using namespace instrumentsfixture;
using namespace indicatorsfixture;

namespace {

// Answers the manager's yes/no questions from a queue instead of showing a dialog. It records each
// question as "caption | message" so tests can compare the exact wording.
class ScriptedPrompter : public IUserPrompter {
public:
    // Consumed front first, one answer per question. An empty queue answers no.
    std::deque<bool> Answers;
    QStringList Questions;
    // Cleared through std::exchange before it runs, so it fires for one question only and a nested
    // or later question cannot run it again.
    std::function<void()> WhileAsking; // what happens elsewhere while the question shows
    bool AskYesNo(const QString &caption, const QString &message) override
    {
        if (WhileAsking)
            std::exchange(WhileAsking, nullptr)();
        // ConfirmContinue's own closing line left out.
        QString m = message;
        // 13 is the length of the suffix: four characters for "\r\n\r\n" plus nine for
        // "Continue?". After the chop, recorded questions end at the window's own text.
        if (m.endsWith(QStringLiteral("\r\n\r\nContinue?")))
            m.chop(13);
        Questions << caption + QStringLiteral(" | ") + m;
        // Running out of answers means no, so an unexpected extra question cancels rather than
        // goes ahead.
        if (Answers.empty())
            return false;
        const bool a = Answers.front();
        Answers.pop_front();
        return a;
    }
    // Messages sent through the prompter are dropped; failures are checked through the plain
    // message sink instead.
    void ShowMessage(const QString &) override {}
};

// Each test gets a database with one TCP device, two registers on it and one plan. The window's
// prompts, messages and editor launches are routed into this fixture.
class IndicatorsManagerWindow : public ManagerDbTest {
protected:
    void SetUp() override
    {
        RegisterUiServices();
        ManagerDbTest::SetUp();
        // These hooks are process-wide, so TearDown sets each back to nullptr; otherwise a later
        // test would call into this destroyed fixture.
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        // Records what the editor would be opened with instead of opening it, so tests can check
        // the id, type, register and mode passed along.
        SetIndicatorEditorOpener([this](QWidget *, const TIndicatorEditorInputs &in) { opened << in; });
        dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
        reg = AddRegister(dev, QStringLiteral("Level T1"));
        reg2 = AddRegister(dev, QStringLiteral("Pressure P2"));
        plan = AddPlan(QStringLiteral("Tank volume"));
    }
    void TearDown() override
    {
        // The form is destroyed before the hooks are removed, so anything it does while closing
        // still reaches this fixture.
        form.reset();
        SetUserPrompter(nullptr);
        SetPlainMessageSink(nullptr);
        SetIndicatorEditorOpener(nullptr);
    }
    TFormIndicatorsManager &Open()
    {
        form = std::make_unique<TFormIndicatorsManager>();
        form->show();
        // Lets the events queued by show() run before a test reads widget state.
        QApplication::processEvents();
        return *form;
    }
    template <typename T>
    T *W(const char *name) const
    {
        return testsupport::FindNamed<T>(form.get(), name);
    }
    bool Enabled(const char *name) const { return W<QWidget>(name)->isEnabled(); }
    // Replaces the answer queue rather than appending to it, so answers left over from an earlier
    // click never carry over. Omitting answers makes any question get no.
    void Click(const char *name, std::initializer_list<bool> answers = {})
    {
        prompter.Answers.assign(answers.begin(), answers.end());
        userinput::Press(W<QAbstractButton>(name));
    }
    // Picks the first item whose text starts with the given prefix. Tests pass reg2 + " |" so that
    // an id like 1 cannot match an item starting "12 | ...". If no item matches, the test fails
    // but carries on.
    void Choose(const char *combo, const QString &startOfItem) const
    {
        auto *c = W<QComboBox>(combo);
        for (int i = 0; i < c->count(); ++i)
            if (c->itemText(i).startsWith(startOfItem)) {
                c->setCurrentIndex(i);
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << combo << " has no " << startOfItem.toStdString();
    }
    // Clicks the Id column of the row, as a user selecting it would.
    void SelectRow(int row) const
    {
        userinput::ClickCell(W<QTableWidget>("Grid"), row, mg::Id);
    }
    QString Cell(int row, int column) const
    {
        const QTableWidgetItem *it = W<QTableWidget>("Grid")->item(row, column);
        // A missing item reads as an empty string. The placeholder row of an empty grid therefore
        // reads as "".
        return it ? it->text() : QString();
    }
    // Reads one column top to bottom, comma-joined; for example, titles of three rows read
    // "A,B,C".
    QString Column(int column) const
    {
        QStringList out;
        for (int r = 0; r < W<QTableWidget>("Grid")->rowCount(); ++r)
            out << Cell(r, column);
        return out.join(QLatin1Char(','));
    }
    QString Status() const { return W<QLabel>("LabelStatus")->text(); }
    // IFNULL turns NULL into '', so an unset column compares equal to QString().
    QString Stored(const QString &id, const char *column) const
    {
        return One(QStringLiteral("SELECT IFNULL(") + SqlIdent(QString::fromLatin1(column))
                   + QStringLiteral(",'') FROM `indicator` WHERE `id`=") + SqlQuote(id));
    }

    ScriptedPrompter prompter;
    QStringList messages;
    QVector<TIndicatorEditorInputs> opened;
    std::unique_ptr<TFormIndicatorsManager> form;
    QString dev, reg, reg2, plan;
};

TEST_F(IndicatorsManagerWindow, EmptyListOffersOnlyCreation)
{
    Open();
    EXPECT_EQ(form->objectName(), QStringLiteral("FormIndicatorsManager"));
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral("Visual Indicators")));
    auto *grid = W<QTableWidget>("Grid");
    ASSERT_EQ(grid->columnCount(), mg::Count);
    // With no indicators the grid still holds one row, and its Id cell is empty.
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(Column(mg::Id), QString());
    EXPECT_EQ(Status(), QStringLiteral("0 visual indicator(s)."));
    for (const char *name : {"ButtonEdit", "ButtonDelete", "ButtonUp", "ButtonDown", "CheckVisible", "ButtonApplySource",
                             "ButtonAdd"})
        EXPECT_FALSE(Enabled(name)) << name;
    EXPECT_TRUE(Enabled("ButtonRefresh"));
    EXPECT_TRUE(Enabled("ButtonClose"));
    // The source combos start empty; all three chosen enable creation.
    EXPECT_EQ(W<QComboBox>("ComboSourceType")->currentIndex(), -1);
    EXPECT_EQ(W<QComboBox>("ComboRegistry")->count(), 0);
    // Choosing a source type fills the source combo, here with the two registers from SetUp.
    Choose("ComboSourceType", QStringLiteral("Registry"));
    EXPECT_EQ(W<QComboBox>("ComboRegistry")->count(), 2);
    // Add stays off until an indicator type is chosen too.
    EXPECT_FALSE(Enabled("ButtonAdd"));
    Choose("ComboIndicatorType", QStringLiteral("text"));
    EXPECT_TRUE(Enabled("ButtonAdd"));
    // No indicator is selected, so there is no source to change.
    EXPECT_FALSE(Enabled("ButtonApplySource"));
}

TEST_F(IndicatorsManagerWindow, CreatesFromAFieldValueAndAPlan)
{
    Open();
    Choose("ComboSourceType", QStringLiteral("Registry"));
    Choose("ComboRegistry", reg2 + QStringLiteral(" |"));
    Choose("ComboIndicatorType", QStringLiteral("analog"));
    // Answering no records the question and writes nothing, as the count below shows.
    Click("ButtonAdd", {false});
    ASSERT_EQ(prompter.Questions.size(), 1);
    EXPECT_EQ(prompter.Questions.at(0),
              QStringLiteral("Confirm visual indicator creation | Create a new analog indicator from ") + reg2
                  + QStringLiteral(" | PLC | Pressure P2 | start 100 | len 2 | FLOAT | bar?"));
    EXPECT_EQ(Count(QStringLiteral("indicator")), QStringLiteral("0"));

    // The same choices stay in place, so the second click asks again and is accepted.
    Click("ButtonAdd", {true});
    ASSERT_EQ(Count(QStringLiteral("indicator")), QStringLiteral("1"));
    const QString first = One(QStringLiteral("SELECT MAX(`id`) FROM `indicator`"));
    EXPECT_EQ(Column(mg::Id), first);
    EXPECT_EQ(Cell(0, mg::Title), QStringLiteral("Pressure P2"));
    // The Title column takes the register's name, and the Source column shows "Register" and its
    // id.
    EXPECT_EQ(Cell(0, mg::Source), QStringLiteral("Register ") + reg2);
    EXPECT_TRUE(HistoryTableExists(first));
    // The editor opens on the new indicator.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).Id, first);
    EXPECT_EQ(opened.at(0).Type, QStringLiteral("analog"));
    EXPECT_EQ(opened.at(0).RegistryId, reg2);
    EXPECT_TRUE(opened.at(0).EditMode);

    // With a single plan, the source combo settles on it without an explicit pick.
    Choose("ComboSourceType", QStringLiteral("Calculation Plan"));
    Choose("ComboIndicatorType", QStringLiteral("text"));
    Click("ButtonAdd", {true});
    ASSERT_EQ(Count(QStringLiteral("indicator")), QStringLiteral("2"));
    const QString second = One(QStringLiteral("SELECT MAX(`id`) FROM `indicator`"));
    EXPECT_EQ(Column(mg::Id), first + QLatin1Char(',') + second);
    // The grid shows positions 1 and 2, while the stored display_order below is 20. Stored orders
    // step by 10, as the move test also shows.
    EXPECT_EQ(Column(mg::Order), QStringLiteral("1,2"));
    // The newly created row becomes the selected one.
    EXPECT_EQ(W<QTableWidget>("Grid")->currentRow(), 1);
    EXPECT_EQ(Cell(1, mg::Source), QStringLiteral("Plan ") + plan + QStringLiteral(" | Tank volume"));
    EXPECT_EQ(Stored(second, "display_order"), QStringLiteral("20"));
    EXPECT_EQ(Stored(second, "linked_registry"), QString());
    ASSERT_EQ(opened.size(), 2);
    // A plan-sourced indicator passes no register to the editor.
    EXPECT_EQ(opened.at(1).RegistryId, QString());
    // The combos now show the new indicator's source: nothing to apply.
    EXPECT_EQ(W<QComboBox>("ComboSourceType")->currentIndex(), 1);
    EXPECT_FALSE(Enabled("ButtonApplySource"));
}

TEST_F(IndicatorsManagerWindow, SelectingARowShowsItsSourceAndApplyingChangesIt)
{
    // a is added first so it fills row 0, with a register as its source; b below uses the plan.
    const QString a = AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("A")}});
    const QString b = AddIndicator({{QStringLiteral("value_source_type"), QStringLiteral("plan")},
                                    {QStringLiteral("value_source_id"), plan},
                                    {QStringLiteral("tipindicator"), QStringLiteral("text")},
                                    {QStringLiteral("titlu"), QStringLiteral("B")}});
    Open();
    SelectRow(0);
    auto *type = W<QComboBox>("ComboSourceType");
    auto *source = W<QComboBox>("ComboRegistry");
    EXPECT_EQ(type->currentText(), QStringLiteral("Registry"));
    EXPECT_TRUE(source->currentText().startsWith(reg + QStringLiteral(" | PLC | Level T1")));
    EXPECT_FALSE(Enabled("ButtonApplySource"));
    // The sourceDiffers property stays false while the combos match the selected row's stored
    // source.
    EXPECT_FALSE(source->property("sourceDiffers").toBool());
    EXPECT_TRUE(Enabled("ButtonEdit"));
    // The first row cannot move up; the last row cannot move down, as checked for row 1 below.
    EXPECT_FALSE(Enabled("ButtonUp"));
    EXPECT_TRUE(Enabled("ButtonDown"));

    SelectRow(1);
    EXPECT_EQ(type->currentText(), QStringLiteral("Calculation Plan"));
    EXPECT_EQ(source->currentText(), plan + QStringLiteral(" | Tank volume"));
    EXPECT_TRUE(Enabled("ButtonUp"));
    EXPECT_FALSE(Enabled("ButtonDown"));

    // A register for the plan indicator: highlighted and offered.
    Choose("ComboSourceType", QStringLiteral("Registry"));
    Choose("ComboRegistry", reg2 + QStringLiteral(" |"));
    EXPECT_TRUE(source->property("sourceDiffers").toBool());
    EXPECT_TRUE(Enabled("ButtonApplySource"));
    // Declining leaves the stored source untouched.
    Click("ButtonApplySource", {false});
    EXPECT_EQ(Stored(b, "value_source_type"), QStringLiteral("plan"));
    Click("ButtonApplySource", {true});
    EXPECT_EQ(prompter.Questions.last(), QStringLiteral("Confirm visual indicator modification | Change value source for "
                                                        "indicator ID ")
                                             + b + QStringLiteral(" to ") + source->currentText() + QLatin1Char('?'));
    // Switching to a register writes the same id to both value_source_id and linked_registry.
    EXPECT_EQ(Stored(b, "value_source_type") + QLatin1Char('|') + Stored(b, "value_source_id") + QLatin1Char('|')
                  + Stored(b, "linked_registry"),
              QStringLiteral("registry|") + reg2 + QLatin1Char('|') + reg2);
    EXPECT_EQ(Status(), QStringLiteral("Indicator ID ") + b + QStringLiteral(" value source changed."));
    // The Measured column now shows the new register's name.
    EXPECT_EQ(Cell(1, mg::Measured), QStringLiteral("Pressure P2"));
    EXPECT_FALSE(Enabled("ButtonApplySource"));
    EXPECT_FALSE(source->property("sourceDiffers").toBool());

    // The edit button hands the row to the editor.
    Click("ButtonEdit");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).Id, b);
    EXPECT_EQ(opened.at(0).Type, QStringLiteral("text"));
    EXPECT_EQ(opened.at(0).RegistryId, reg2);
    // a exists only to occupy row 0, so that b sits in row 1.
    Q_UNUSED(a);
}

TEST_F(IndicatorsManagerWindow, VisibilityIsConfirmedAndCancelled)
{
    const QString a = AddIndicator({{QStringLiteral("linked_registry"), reg}});
    Open();
    SelectRow(0);
    auto *box = W<QCheckBox>("CheckVisible");
    ASSERT_TRUE(box->isChecked());
    // Declining puts the box back to checked and leaves the stored value at 1.
    Click("CheckVisible", {false});
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(Stored(a, "visible"), QStringLiteral("1"));
    EXPECT_EQ(prompter.Questions.last(), QStringLiteral("Confirm visual indicator modification | Set visibility for "
                                                        "indicator ID ")
                                             + a + QStringLiteral(" to No?"));
    Click("CheckVisible", {true});
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(Stored(a, "visible"), QStringLiteral("0"));
    EXPECT_EQ(Cell(0, mg::Visible), QStringLiteral("No"));
    EXPECT_EQ(Status(), QStringLiteral("Indicator ID ") + a + QStringLiteral(" visibility set to No."));
    // Another row and back: the box follows the stored value.
    form->LoadIndicatorGrid(a, true);
    EXPECT_FALSE(box->isChecked());
    // Accepting on the unchecked box makes the indicator visible again.
    Click("CheckVisible", {true});
    EXPECT_EQ(Stored(a, "visible"), QStringLiteral("1"));
}

// An indicator deleted elsewhere while the window shows it: a change to it
// writes nothing, and the window says so instead of reporting success.
TEST_F(IndicatorsManagerWindow, ChangesToAnIndicatorThatIsGoneAreFailures)
{
    const QString a = AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("A")}});
    const QString b = AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("B")}});
    const QString c = AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("C")}});
    // Builds a closure that deletes one indicator row. It is used both as WhileAsking, to delete
    // during the question, and called directly, to delete before the click.
    auto removed = [](const QString &id) {
        return [id] { DbExec(QStringLiteral("DELETE FROM `indicator` WHERE `id`=") + SqlQuote(id)); };
    };
    const QString gone = QStringLiteral("The indicator no longer exists.");
    Open();
    // Gone while the question showed.
    SelectRow(1);
    // The type combo already says Registry for this row, so picking reg2 alone makes the source
    // differ.
    Choose("ComboRegistry", reg2 + QStringLiteral(" |"));
    ASSERT_TRUE(Enabled("ButtonApplySource"));
    // The row still exists when Apply is pressed and vanishes only while the question shows.
    prompter.WhileAsking = removed(b);
    Click("ButtonApplySource", {true});
    EXPECT_EQ(messages, QStringList{gone});
    EXPECT_EQ(Status(), gone);
    // After the failure the grid is reloaded without B, and the row that was 2 is now row 1.
    EXPECT_EQ(Column(mg::Title), QStringLiteral("A,C"));

    // Gone before the click.
    SelectRow(1);
    Choose("ComboRegistry", reg2 + QStringLiteral(" |"));
    ASSERT_TRUE(Enabled("ButtonApplySource"));
    removed(c)();
    Click("ButtonApplySource", {true});
    EXPECT_EQ(messages, (QStringList{gone, gone}));
    EXPECT_EQ(Column(mg::Title), QStringLiteral("A"));

    SelectRow(0);
    prompter.WhileAsking = removed(a);
    // The visibility change follows the same path: the row goes during the question, and the count
    // drops to zero.
    Click("CheckVisible", {true});
    EXPECT_EQ(messages, (QStringList{gone, gone, gone}));
    EXPECT_EQ(Status(), gone);
    EXPECT_EQ(Count(QStringLiteral("indicator")), QStringLiteral("0"));
}

TEST_F(IndicatorsManagerWindow, MovesAndDeletes)
{
    QStringList ids;
    for (const char *title : {"A", "B", "C"})
        ids << AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QString::fromLatin1(title)}});
    for (const QString &id : ids)
        EnsureHistoryTable(id);
    Open();
    EXPECT_EQ(Column(mg::Title), QStringLiteral("A,B,C"));
    SelectRow(0);
    // Declined, so the order is unchanged.
    Click("ButtonDown", {false});
    EXPECT_EQ(Column(mg::Title), QStringLiteral("A,B,C"));
    Click("ButtonDown", {true});
    EXPECT_EQ(prompter.Questions.last(), QStringLiteral("Confirm visual indicator modification | Move indicator ID ")
                                             + ids.at(0) + QStringLiteral(" down in the display order?"));
    EXPECT_EQ(Column(mg::Title), QStringLiteral("B,A,C"));
    EXPECT_EQ(Column(mg::Order), QStringLiteral("1,2,3"));
    // The selection follows the moved indicator to its new row.
    EXPECT_EQ(W<QTableWidget>("Grid")->currentRow(), 1);
    Click("ButtonDown", {true});
    EXPECT_EQ(Column(mg::Title), QStringLiteral("B,C,A"));
    // A is last now, so Down is off.
    EXPECT_FALSE(Enabled("ButtonDown"));
    // Stored orders come back as 10, 20, 30 in the new sequence: B:10, C:20, A:30.
    EXPECT_EQ(One(QStringLiteral("SELECT GROUP_CONCAT(`titlu`||':'||`display_order`) FROM (SELECT * FROM `indicator` "
                                 "ORDER BY `display_order`)")),
              QStringLiteral("B:10,C:20,A:30"));

    // Deleting the selected indicator takes its rows; its recorded history stays.
    SelectRow(1);
    Click("ButtonDelete", {false});
    EXPECT_EQ(Count(QStringLiteral("indicator")), QStringLiteral("3"));
    Click("ButtonDelete", {true});
    EXPECT_TRUE(prompter.Questions.last().startsWith(QStringLiteral("Confirm visual indicator deletion | Delete visual "
                                                                    "indicator ID ")
                                                     + ids.at(2) + QStringLiteral(" \"C\"?")));
    // The deletion question does not mention history, because history is not removed.
    EXPECT_FALSE(prompter.Questions.last().contains(QStringLiteral("history"), Qt::CaseInsensitive)) << prompter.Questions.last().toStdString();
    EXPECT_EQ(Column(mg::Title), QStringLiteral("B,A"));
    // Static text rows assigned to the deleted indicator through indicatorAlocat go with it.
    EXPECT_EQ(Count(QStringLiteral("indicatorstatictext"), QStringLiteral("`indicatorAlocat`=") + SqlQuote(ids.at(2))),
              QStringLiteral("0"));
    EXPECT_TRUE(HistoryTableExists(ids.at(2)));
    // The deleted indicator's history table and its one history config row remain.
    EXPECT_EQ(HistoryConfigCount(ids.at(2)), QStringLiteral("1"));
    EXPECT_TRUE(HistoryTableExists(ids.at(0)));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    // A delete the database refuses is reported and changes nothing.
    DbExec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON `indicator` BEGIN SELECT RAISE(ABORT,'kept'); END"));
    SelectRow(0);
    Click("ButtonDelete", {true});
    EXPECT_EQ(Column(mg::Title), QStringLiteral("B,A"));
    // Exactly one message: the earlier successful delete reported nothing.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).contains(QStringLiteral("kept")));
}

// ---- reached from the running program -----------------------------------------------------

TEST_F(IndicatorsManagerWindow, CommandReloadsTheDashboard)
{
    const QString a = AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("A")}});
    const QString b = AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("B")}});
    // Main-window messages go into the same list the window's messages use.
    SetMainWindowMessageSink([this](const QString &t) { messages << t; });
    InstallConfigCommands();
    ASSERT_TRUE(HasMainWindowCommand(QStringLiteral("Indicators")));
    auto main = std::make_unique<TForm1>();
    // Sets the global Form1, which the command path refers to, to the window under test.
    Form1 = main.get();
    main->resize(1400, 900);
    main->show();
    QApplication::processEvents();
    // IndicatorRows holds the dashboard's loaded indicators, two at this point.
    ASSERT_EQ(IndicatorRows.size(), 2);

    // While the window is open: hide the first indicator, then close.
    bool acted = false;
    // The step runs while IndicatorsClick is still inside its call, with the manager showing. It
    // hides row 0 (A), then closes the window.
    testsupport::WhenModal([] { return FormIndicatorsManager; }, [&] {
        TFormIndicatorsManager *f = FormIndicatorsManager;
        // Guards against the step firing before the manager exists or is shown.
        if (!f || !f->isVisible())
            return;
        prompter.Answers = {true};
        f->Grid->setCurrentCell(0, mg::Id);
        f->CheckVisible->click();
        // acted is set only if the box actually ended up unchecked, that is, if the hide was
        // accepted and written.
        acted = f->CheckVisible->isChecked() == false;
        f->ButtonClose->click();
    });
    main->IndicatorsClick();
    EXPECT_TRUE(acted);
    // After the window closes the dashboard reloads, and the hidden A drops out, leaving only B.
    ASSERT_EQ(IndicatorRows.size(), 1);
    EXPECT_EQ(IndicatorRows.at(0).value(ir::Id), b);
    EXPECT_EQ(Stored(a, "visible"), QStringLiteral("0"));

    main.reset();
    Form1 = nullptr;
    // The command leaves the manager window allocated, so the test deletes it.
    delete FormIndicatorsManager;
    UnregisterMainWindowCommand(QStringLiteral("Indicators"));
    SetMainWindowMessageSink(nullptr);
}

TEST_F(IndicatorsManagerWindow, CommandWaitsForTheReadCycle)
{
    AddIndicator({{QStringLiteral("linked_registry"), reg}});
    SetMainWindowMessageSink([this](const QString &t) { messages << t; });
    InstallConfigCommands();
    auto main = std::make_unique<TForm1>();
    Form1 = main.get();
    // 100 ms keeps the wait on a busy read cycle short in the test.
    main->CommandWaitLimitMs = 100;
    main->show();
    QApplication::processEvents();
    ASSERT_EQ(IndicatorRows.size(), 1);

    // A cycle that does not end: the window is not opened.
    ThreadRunning = true;
    main->IndicatorsClick();
    ThreadRunning = false;
    EXPECT_TRUE(!FormIndicatorsManager || !FormIndicatorsManager->isVisible());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0), RefusalIndicatorsMayChange());

    // A cycle still running when the window closes: no reload over it.
    bool acted = false;
    testsupport::WhenModal([] { return FormIndicatorsManager; }, [&] {
        TFormIndicatorsManager *f = FormIndicatorsManager;
        if (!f || !f->isVisible())
            return;
        prompter.Answers = {true};
        f->Grid->setCurrentCell(0, mg::Id);
        f->CheckVisible->click();
        acted = true;
        // Set before closing, so the reload that follows finds a cycle still running.
        ThreadRunning = true;
        f->ButtonClose->click();
    });
    main->IndicatorsClick();
    ThreadRunning = false;
    EXPECT_TRUE(acted);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1), RefusalReloadAfterManager());
    // The reload was refused, so the dashboard still holds the one indicator, even though it was
    // just hidden.
    EXPECT_EQ(IndicatorRows.size(), 1);
    // The read timer runs again as the settings say.
    EXPECT_EQ(main->Timer1->isActive(), AutoReadEnabled.load());

    main.reset();
    Form1 = nullptr;
    delete FormIndicatorsManager;
    UnregisterMainWindowCommand(QStringLiteral("Indicators"));
    SetMainWindowMessageSink(nullptr);
}

} // namespace
