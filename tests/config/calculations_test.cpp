// The calculation-plan editor driven by its control names with scripted
// answers: plans, operations, transformations and input sources as the user
// sets them, the refusals, and the engine computing a plan built only here.
#include "CalculationsFixture.h"
#include "ScriptedPrompter.h"
#include "Unit1.h"
#include "UnitConfigCommands.h"
#include "UnitGPL.h"
#include "UnitPlainMessage.h"
#include "UnitPlanEngine.h"
#include "UnitStartup.h"
#include "UnitUiLayout.h"
#include "unitcalculations.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace calculationsfixture;

namespace {

// Fixture for every test: each test opens a fresh form with Open, finds its controls by object
// name through W, and scripts the Yes/No answers for each action before triggering it. Questions
// and messages shown through the prompter are recorded in prompter; plain message boxes are
// collected in boxes.
class PlanEditor : public PlansDbTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, before any UI service is registered or the form is
        // built.
        PlansDbTest::SetUp();
        RegisterUiServices();
        // The English UI language is set so that the literal captions, questions and messages
        // expected by the tests match.
        InitUiLanguage(QStringLiteral("en"));
        // Every confirmation the form asks is answered from prompter.Answers instead of a real
        // dialog, and recorded in prompter.Questions.
        SetUserPrompter(&prompter);
        // Plain message boxes are appended to boxes, so refusals can be checked by their text
        // without blocking the test.
        SetPlainMessageSink([this](const QString &t) { boxes << t; });
    }
    void TearDown() override
    {
        // The form is destroyed while the prompter and message sink are still installed, so
        // anything it reports during destruction still reaches objects that exist.
        form.reset();
        SetPlainMessageSink(nullptr);
        SetUserPrompter(nullptr);
    }
    // Each call replaces any form opened before; the events are processed so that work done on
    // showing finishes before the test inspects the widgets.
    TForm_Calculations &Open()
    {
        form = std::make_unique<TForm_Calculations>();
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // Looks a child of the current form up by its object name, so tests drive the form the way its
    // controls are named.
    template <typename T>
    T *W(const char *name) const
    {
        return testsupport::FindNamed<T>(form.get(), name);
    }
    // The answers to the questions of one action; unused ones are dropped.
    void Click(const char *name, std::initializer_list<bool> answers = {})
    {
        prompter.Answers.clear();
        for (bool a : answers)
            prompter.Answers.push_back(a);
        auto *b = W<QPushButton>(name);
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
        QApplication::processEvents();
    }
    // Creates the plan and chooses it in the list, ready for operations.
    QString AddPlan(const QString &name)
    {
        W<QPushButton>("Button2")->click();
        W<QLineEdit>("Edit_newPlanName")->setText(name);
        // The single Yes answers the creation confirmation.
        Click("But_AddNewPlan", {true});
        const QString id = getPlanID(name);
        if (!id.isEmpty())
            SelectPlan(id);
        return id;
    }
    // Finds the plan by the id kept in the item's user data, not by its shown text, because names
    // may repeat in case or contain quotes.
    void SelectPlan(const QString &id)
    {
        auto *list = W<QListWidget>("ListBox_Plans");
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == id) {
                // As the mouse does it: current on press, selected after.
                list->scrollToItem(list->item(i));
                // A real mouse click at the item's centre, after scrolling it into view, goes
                // through the same press and release handling as the user; an unknown id only
                // records a failure and the test goes on.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "plan " << id.toStdString() << " not listed";
    }
    // Picks the item of a drop-down list whose id or source code is `key`.
    void Choose(const char *combo, const QString &key, std::initializer_list<bool> answers = {})
    {
        prompter.Answers.clear();
        for (bool a : answers)
            prompter.Answers.push_back(a);
        auto *c = W<QComboBox>(combo);
        for (int i = 0; i < c->count(); ++i)
            if (SourceItemId(c->itemText(i)) == key || encode_ValueSourceForDB(c->itemText(i)) == key) {
                c->setCurrentIndex(i);
                // setCurrentIndex alone does not emit activated, which Qt sends only for user
                // picks, so it is emitted by hand to reach the form's choice handler.
                emit c->activated(i);
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << combo << " has no " << key.toStdString();
    }
    QTabBar *OpTabs() const { return form->TabControl_ops->Tabs(); }
    QTabBar *InputTabs() const { return form->TabControl_Vars->Tabs(); }
    // Switches to the input tab at index i, then lets the form react by updating the source list
    // and its label.
    void Input(int i)
    {
        InputTabs()->setCurrentIndex(i);
        QApplication::processEvents();
    }
    QStringList TabTexts(QTabBar *tabs) const
    {
        QStringList out;
        for (int i = 0; i < tabs->count(); ++i)
            out << tabs->tabText(i);
        return out;
    }
    // Adds an operation to the shown plan and releases it.
    void AddOperation()
    {
        Click("but_addOp", {true});
        Click("but_saveOp");
    }
    static QString Column(const QString &plan, const char *column, int position)
    {
        const QVector<TOperationRow> ops = LoadOperations(plan);
        if (position >= ops.size())
            return QStringLiteral("<none>");
        const TOperationRow &op = ops.at(position);
        const QString c = QString::fromLatin1(column);
        return c == QLatin1String("ord") ? op.Ord : c == QLatin1String("transformation") ? op.Transformation : op.Inputs;
    }

    // Holds the scripted answers and records every question and message shown through the
    // prompter.
    testsupport::ScriptedPrompter prompter;
    QStringList boxes;
    // Owned here so that TearDown can destroy it before the services it uses are removed.
    std::unique_ptr<TForm_Calculations> form;
};

// A newly opened form is in add mode, shows no plan structure, and lists no plan because the
// database is empty.
TEST_F(PlanEditor, OpensEmptyInAddMode)
{
    Open();
    EXPECT_STREQ(form->metaObject()->className(), "TForm_Calculations");
    EXPECT_EQ(W<QPushButton>("But_AddNewPlan")->text(), QStringLiteral("Add new plan"));
    EXPECT_TRUE(W<QGroupBox>("gb_planStructure")->isHidden());
    EXPECT_EQ(W<QLineEdit>("LE_idOperation")->text(), QStringLiteral("none"));
    // The id fields only display stored ids: they can neither be typed into nor focused.
    for (const char *name : {"LE_idOperation", "LE_idTransf", "LE_idVal"}) {
        EXPECT_TRUE(W<QLineEdit>(name)->isReadOnly()) << name;
        EXPECT_FALSE(W<QLineEdit>(name)->isEnabled()) << name;
    }
    EXPECT_EQ(W<QListWidget>("ListBox_Plans")->count(), 0);
}

TEST_F(PlanEditor, NewPlanAndItsFirstOperation)
{
    // A second plan, with its table, is written directly to the database, so the list holds two
    // plans and the test later has another plan to try to switch to.
    const QString other = Insert(QStringLiteral("INSERT INTO `plans_all`(`name`) VALUES('Other')"));
    Exec(PlanTableCreateSql(other));
    Open();
    W<QLineEdit>("Edit_newPlanName")->setText(QStringLiteral("Tank 1"));
    Click("But_AddNewPlan", {true});
    const QString plan = getPlanID(QStringLiteral("Tank 1"));
    ASSERT_FALSE(plan.isEmpty());
    // Questions are recorded as "title | text", which is why only the start of the string is
    // compared.
    EXPECT_TRUE(prompter.Questions.last().startsWith(
        QStringLiteral("Confirm calculation plan creation | Create calculation plan \"Tank 1\"?")));
    EXPECT_EQ(prompter.Messages.last(), QStringLiteral("Calculation plan \"Tank 1\" was created."));
    // Back to adding with nothing selected: the name field is free for the
    // next plan, and no plan is open for renaming by mistake.
    EXPECT_EQ(W<QPushButton>("But_AddNewPlan")->text(), QStringLiteral("Add new plan"));
    EXPECT_EQ(W<QLineEdit>("Edit_newPlanName")->text(), QString());
    EXPECT_TRUE(W<QListWidget>("ListBox_Plans")->selectedItems().isEmpty());
    EXPECT_TRUE(W<QGroupBox>("gb_planStructure")->isHidden());
    // Two items: the directly inserted plan and the one just created.
    EXPECT_EQ(W<QListWidget>("ListBox_Plans")->count(), 2);
    // Chosen in the list, it is shown, ready for its first operation.
    SelectPlan(plan);
    EXPECT_FALSE(W<QGroupBox>("gb_planStructure")->isHidden());
    EXPECT_EQ(W<QGroupBox>("gb_planStructure")->title(), QStringLiteral("Plan \"Tank 1\" operations structure"));
    EXPECT_EQ(W<QPushButton>("But_AddNewPlan")->text(), QStringLiteral("Change plan name"));
    EXPECT_TRUE(W<QWidget>("Panel_opDetails")->isHidden());

    // The operation is stored at once with ord 0 and the "nik" placeholder for both its
    // transformation and its inputs.
    Click("but_addOp", {true});
    EXPECT_EQ(TabTexts(OpTabs()), QStringList{"Operation #1"});
    EXPECT_EQ(Column(plan, "ord", 0) + "/" + Column(plan, "transformation", 0) + "/" + Column(plan, "inputs", 0),
              QStringLiteral("0/nik/nik"));
    EXPECT_EQ(W<QLineEdit>("LE_idOperation")->text(), LoadOperations(plan).first().Id);
    EXPECT_EQ(prompter.Messages.last(), QStringLiteral("New Operation Created, please fill in all data"));
    EXPECT_FALSE(W<QWidget>("Panel_opDetails")->isHidden());
    EXPECT_EQ(W<QLabel>("StaticText_SourceVals")->text(), QStringLiteral("Choose the transformation of this operation."));

    // Until it is saved no other operation is added or shown, the plan
    // cannot be left and the window not closed.
    Click("but_addOp", {true});
    EXPECT_EQ(OpTabs()->count(), 1);
    EXPECT_EQ(prompter.Messages.last(), QStringLiteral("Save or delete the new operation first."));
    Click("but_saveOp");
    Click("but_addOp", {true});
    // After the save, the second operation is unsaved and current: switching to tab 0 snaps back
    // to tab 1, choosing the other plan keeps this plan current, and reject leaves the window
    // open.
    EXPECT_EQ(OpTabs()->currentIndex(), 1);
    OpTabs()->setCurrentIndex(0);
    EXPECT_EQ(OpTabs()->currentIndex(), 1);
    SelectPlan(other);
    EXPECT_EQ(form->CurrentPlanId, plan);
    form->reject();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(prompter.Messages.last(),
              QStringLiteral("Can NOT close ! Please Save or Delete the new added operation first"));
    // Once the second operation is saved, the first tab can be shown again and the window closes.
    Click("but_saveOp");
    OpTabs()->setCurrentIndex(0);
    EXPECT_EQ(W<QLineEdit>("LE_idOperation")->text(), LoadOperations(plan).first().Id);
    form->reject();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(PlanEditor, NamesAreRefusedWithAMessage)
{
    Open();
    // The quote, percent and underscore in the name check that names are quoted for SQL and are
    // not treated as LIKE wildcards.
    const QString plan = AddPlan(QStringLiteral("Tank \"A\" %_"));
    ASSERT_FALSE(plan.isEmpty());
    // Emptied so that each case is checked against the box it raised itself.
    boxes.clear();
    struct Case {
        const char *name;
        const char *box;
    };
    // A blank name is treated like an empty one, and a name differing only in letter case counts
    // as already existing.
    const Case cases[] = {
        {"", "Enter a name for the calculation plan."},
        {"   ", "Enter a name for the calculation plan."},
        {"TANK \"a\" %_", "A calculation plan named \"TANK \"a\" %_\" already exists."},
    };
    for (const Case &c : cases) {
        AddPlan(QString::fromUtf8(c.name));
        ASSERT_FALSE(boxes.isEmpty()) << c.name;
        EXPECT_EQ(boxes.last(), QString::fromUtf8(c.box));
    }
    // Only the first plan is stored: none of the refused names was added.
    EXPECT_EQ(LoadPlans().size(), 1);
    // Enter in the name field adds, once.
    W<QPushButton>("Button2")->click();
    W<QLineEdit>("Edit_newPlanName")->setText(QStringLiteral("By Enter"));
    // Two Yes answers are given, but one is left afterwards, which proves that Enter triggered
    // exactly one creation.
    prompter.Answers = {true, true};
    QTest::keyClick(W<QLineEdit>("Edit_newPlanName"), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(getPlanID(QStringLiteral("By Enter")).isEmpty());
    EXPECT_EQ(LoadPlans().size(), 2);
    EXPECT_EQ(prompter.Answers.size(), 1u);
    // The plan is removed directly so that the following count starts again from one plan.
    ASSERT_TRUE(DeletePlan(getPlanID(QStringLiteral("By Enter"))).Ok);
    // Answering No stores nothing.
    W<QPushButton>("Button2")->click();
    W<QLineEdit>("Edit_newPlanName")->setText(QStringLiteral("Not wanted"));
    Click("But_AddNewPlan", {false});
    EXPECT_EQ(LoadPlans().size(), 1);

    // Renaming: the plan keeps its id; a LIKE pattern reaches no other plan.
    const QString second = AddPlan(QStringLiteral("Tank B"));
    SelectPlan(second);
    W<QLineEdit>("Edit_newPlanName")->setText(QStringLiteral("%"));
    Click("But_AddNewPlan", {true});
    QString name;
    ASSERT_TRUE(PlanNameById(second, name));
    EXPECT_EQ(name, QStringLiteral("%"));
    ASSERT_TRUE(PlanNameById(plan, name));
    EXPECT_EQ(name, QStringLiteral("Tank \"A\" %_"));
    EXPECT_TRUE(prompter.Questions.last().startsWith(
        QStringLiteral("Confirm calculation plan modification | Rename calculation plan \"Tank B\" to \"%\"?")));
    // A rename, like a creation, leaves the editor adding with nothing chosen.
    EXPECT_EQ(W<QPushButton>("But_AddNewPlan")->text(), QStringLiteral("Add new plan"));
    EXPECT_TRUE(W<QLineEdit>("Edit_newPlanName")->text().isEmpty());
    EXPECT_TRUE(W<QListWidget>("ListBox_Plans")->selectedItems().isEmpty());
}

TEST_F(PlanEditor, TransformationChangeResetsInputs)
{
    // The three formulas have zero, one and two parameters; the parameter list gives the input
    // tabs.
    const QString five = Formula(QStringLiteral("five"), QString(), QStringLiteral("5"));
    const QString inc = Formula(QStringLiteral("inc"), QStringLiteral("x"), QStringLiteral("x+1"));
    const QString sum = Formula(QStringLiteral("sum"), QStringLiteral("a,b"), QStringLiteral("a+b"));
    Open();
    const QString plan = AddPlan(QStringLiteral("P"));
    AddOperation();
    ASSERT_TRUE(W<QComboBox>("cb_selectTransf")->isEnabled());
    Choose("cb_selectTransf", sum, {true});
    EXPECT_EQ(Column(plan, "transformation", 0), sum);
    EXPECT_EQ(W<QLineEdit>("LE_idTransf")->text(), sum);
    // One input tab per parameter of sum, in the order listed.
    EXPECT_EQ(TabTexts(InputTabs()), (QStringList{"a", "b"}));
    EXPECT_EQ(W<QLabel>("StaticText_SourceVals")->text(), QStringLiteral("Source Value for \"a\" :"));

    // The second input alone: an empty first entry.
    Input(1);
    Choose("cb_selectVarSource", "CT-" + five, {true});
    EXPECT_EQ(Column(plan, "inputs", 0), ",CT-" + five);
    EXPECT_EQ(W<QLineEdit>("LE_idVal")->text(), "CT-" + five);
    EXPECT_TRUE(prompter.Questions.last().startsWith(
        QStringLiteral("Confirm operation modification | Change input \"b\" for operation 1 in plan \"P\"?")));

    // No: the stored transformation comes back in the list.
    Choose("cb_selectTransf", inc, {false});
    EXPECT_EQ(SourceItemId(W<QComboBox>("cb_selectTransf")->currentText()), sum);
    EXPECT_EQ(Column(plan, "inputs", 0), ",CT-" + five);
    EXPECT_TRUE(prompter.Questions.last().contains(
        QStringLiteral("Change transformation for operation 1 in plan \"P\"? Current inputs for this operation will be reset.")));
    // Yes: the inputs are reset.
    Choose("cb_selectTransf", inc, {true});
    EXPECT_EQ(Column(plan, "transformation", 0), inc);
    EXPECT_EQ(Column(plan, "inputs", 0), QStringLiteral("nik"));
    EXPECT_EQ(TabTexts(InputTabs()), QStringList{"x"});
    EXPECT_EQ(W<QLineEdit>("LE_idVal")->text(), QString());
    EXPECT_EQ(W<QComboBox>("cb_selectVarSource")->currentIndex(), -1);
}

// Tabs added after the window was laid out are placed at once: each shows
// with a height, is not covered by the panel under it, and takes a click.
TEST_F(PlanEditor, EveryTabShowsAndTakesAClick)
{
    // Twenty is a constant and lpg a product that gives the sources of the gpldens inputs.
    const QString twenty = Formula(QStringLiteral("Twenty"), QString(), QStringLiteral("20"));
    const QString lpg = Product(QStringLiteral("LPG"), QStringLiteral("GPL"), QStringLiteral("540"), QStringLiteral("40"),
                                QStringLiteral("60"));
    Open();
    const QString plan = AddPlan(QStringLiteral("Density"));
    // A tab counts as reachable when the bar is visible with a height, the tab's rectangle lies
    // inside the bar, and the widget under its centre, in form coordinates, is the bar itself or
    // one of its children, meaning no other widget covers it.
    auto reachable = [this](QTabBar *tabs, int i) {
        const QRect r = tabs->tabRect(i);
        if (!tabs->isVisible() || tabs->height() <= 0 || r.isEmpty() || !tabs->rect().contains(r.center()))
            return false;
        QWidget *hit = form->childAt(tabs->mapTo(form.get(), r.center()));
        return hit == tabs || tabs->isAncestorOf(hit);
    };
    // A real mouse click, so the tab bar's own click handling decides whether the tab changes.
    auto clickTab = [](QTabBar *tabs, int i) {
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
        QApplication::processEvents();
    };
    AddOperation();
    AddOperation();
    ASSERT_EQ(OpTabs()->count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(reachable(OpTabs(), i)) << "operation tab " << i;
    clickTab(OpTabs(), 0);
    EXPECT_EQ(OpTabs()->currentIndex(), 0);
    EXPECT_EQ(W<QLineEdit>("LE_idOperation")->text(), LoadOperations(plan).first().Id);

    // The built-in gpldens transformation has the inputs Ti and dens15C.
    Choose("cb_selectTransf", BuiltinId(QStringLiteral("gpldens")), {true});
    ASSERT_EQ(TabTexts(InputTabs()), (QStringList{"Ti", "dens15C"}));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(reachable(InputTabs(), i)) << "input tab " << i;
    // The second input is reached by its tab and stored in its place.
    clickTab(InputTabs(), 1);
    EXPECT_EQ(InputTabs()->currentIndex(), 1);
    EXPECT_EQ(W<QLabel>("StaticText_SourceVals")->text(), QStringLiteral("Source Value for \"dens15C\" :"));
    Choose("cb_selectVarSource", "MPD15-" + lpg, {true});
    clickTab(InputTabs(), 0);
    EXPECT_EQ(InputTabs()->currentIndex(), 0);
    Choose("cb_selectVarSource", "CT-" + twenty, {true});
    // The dens15C source, chosen first, is still stored second, after Ti: entries keep the order
    // of the inputs, not the order of the choices.
    EXPECT_EQ(Column(plan, "inputs", 0), "CT-" + twenty + ",MPD15-" + lpg);

    // The other operation's tab still answers.
    clickTab(OpTabs(), 1);
    EXPECT_EQ(OpTabs()->currentIndex(), 1);
    EXPECT_EQ(W<QLineEdit>("LE_idOperation")->text(), LoadOperations(plan).at(1).Id);
    // No step in this test raised a plain message box.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

// An operation stored with a transformation the list does not offer (older
// plans used constants as operations) says so instead of looking empty.
TEST_F(PlanEditor, UnlistedTransformationIsNamed)
{
    const QString five = Formula(QStringLiteral("five"), QString(), QStringLiteral("5"));
    // The plan and an operation whose transformation is the constant five are written directly to
    // the database, bypassing the editor, which does not offer constants as transformations.
    const QString plan = Insert(QStringLiteral("INSERT INTO `plans_all`(`name`) VALUES('Old')"));
    Exec(PlanTableCreateSql(plan));
    Exec(QStringLiteral("INSERT INTO `plan_%1`(`ord`,`transformation`,`inputs`) VALUES('0',%2,'nik')").arg(plan, SqlQuote(five)));
    Open();
    SelectPlan(plan);
    // The constant is not in the drop-down list, so nothing is selected there, while the id field
    // still shows the stored id.
    EXPECT_EQ(W<QComboBox>("cb_selectTransf")->currentIndex(), -1);
    EXPECT_EQ(W<QLineEdit>("LE_idTransf")->text(), five);
    EXPECT_EQ(W<QLabel>("StaticText_SourceVals")->text(),
              QStringLiteral("Transformation %1 cannot be chosen for an operation (a constant or an incomplete table). "
                             "Choose another one.")
                  .arg(five));
}

TEST_F(PlanEditor, InputsAreStoredByPosition)
{
    const QString sum3 = Formula(QStringLiteral("sum3"), QStringLiteral("a,b,c"), QStringLiteral("a+b+c"));
    // Register 12 gets a device to belong to; its source code FV-12 is built from the register id.
    const QString dev = dashboardfixture::AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.5"));
    // The register gets id 12, as an older database would have it.
    Exec(QStringLiteral("INSERT INTO `registers`(`id`,`deviceId`,`designation`,`startAddress`,`regToRead`,`dataFormat`,"
                        "`units`) VALUES(12,%1,'Level','100','2','FLOAT','m')")
             .arg(SqlQuote(dev)));
    Open();
    const QString plan = AddPlan(QStringLiteral("Three"));
    AddOperation();
    Choose("cb_selectTransf", sum3, {true});
    Input(1);
    Choose("cb_selectVarSource", QStringLiteral("FV-12"), {true});
    // Only the middle of three inputs is set, so both its neighbours stay empty: ",FV-12,".
    EXPECT_EQ(Column(plan, "inputs", 0), QStringLiteral(",FV-12,"));
    // Shown again, the choice is selected.
    Input(0);
    // Input a has no source, so nothing is selected for it.
    EXPECT_EQ(W<QComboBox>("cb_selectVarSource")->currentIndex(), -1);
    Input(1);
    EXPECT_EQ(encode_ValueSourceForDB(W<QComboBox>("cb_selectVarSource")->currentText()), QStringLiteral("FV-12"));
    // The same source again asks nothing.
    const int asked = int(prompter.Questions.size());
    Choose("cb_selectVarSource", QStringLiteral("FV-12"));
    EXPECT_EQ(prompter.Questions.size(), asked);
}

TEST_F(PlanEditor, LpgInputsTakeOnlyTheirProducts)
{
    const QString twenty = Formula(QStringLiteral("Twenty"), QString(), QStringLiteral("20"));
    const QString lpg = Product(QStringLiteral("LPG"), QStringLiteral("GPL"), QStringLiteral("540"), QStringLiteral("40"),
                                QStringLiteral("60"));
    Open();
    const QString plan = AddPlan(QStringLiteral("Gas"));
    AddOperation();
    // The fazagazpres built-in has the inputs ProdusGPL and Temperatura.
    Choose("cb_selectTransf", BuiltinId(QStringLiteral("fazagazpres")), {true});
    EXPECT_EQ(TabTexts(InputTabs()), (QStringList{"ProdusGPL", "Temperatura"}));
    auto *sources = W<QComboBox>("cb_selectVarSource");
    // For ProdusGPL, the list offers only the LPG product, coded as "MPGPL-<id>".
    ASSERT_EQ(sources->count(), 1);
    EXPECT_EQ(encode_ValueSourceForDB(sources->itemText(0)), "MPGPL-" + lpg);
    // A source of another kind (a list left from before) is refused.
    sources->addItem(construct_item_cb_selectVarSource_constant(twenty));
    Choose("cb_selectVarSource", "CT-" + twenty);
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last(),
              QStringLiteral("For gas phase GPL functions input ProdusGPL you can select only a GPL measured product."));
    EXPECT_EQ(Column(plan, "inputs", 0), QStringLiteral("nik"));
    EXPECT_EQ(sources->count(), 1); // the list is rebuilt
    Choose("cb_selectVarSource", "MPGPL-" + lpg, {true});
    // The second entry stays empty because Temperatura has not been set.
    EXPECT_EQ(Column(plan, "inputs", 0), "MPGPL-" + lpg + ",");

    // The density input of the liquid model takes only a density at 15 C.
    AddOperation();
    Choose("cb_selectTransf", BuiltinId(QStringLiteral("gpldens")), {true});
    Input(1);
    sources->addItem(construct_item_cb_selectVarSource_constant(twenty));
    Choose("cb_selectVarSource", "CT-" + twenty);
    EXPECT_EQ(boxes.last(), QStringLiteral("For calculDensNowGPL input dens15C you can select only a Measured Product "
                                           "with Density 15C."));
    EXPECT_EQ(Column(plan, "inputs", 1), QStringLiteral("nik"));
}

TEST_F(PlanEditor, OperationsReadByOthersStay)
{
    const QString five = Formula(QStringLiteral("five"), QString(), QStringLiteral("5"));
    const QString inc = Formula(QStringLiteral("inc"), QStringLiteral("x"), QStringLiteral("x+1"));
    Open();
    const QString plan = AddPlan(QStringLiteral("Chain"));
    // Builds a chain: operation 1 reads the constant, and operation k+1 reads "OP-k", the result
    // of operation k (OP-1, then OP-2).
    for (int k = 0; k < 3; ++k) {
        AddOperation();
        Choose("cb_selectTransf", inc, {true});
        Choose("cb_selectVarSource", k == 0 ? "CT-" + five : QStringLiteral("OP-%1").arg(k), {true});
    }
    EXPECT_EQ(TabTexts(OpTabs()), (QStringList{"Operation #1", "Operation #2", "Operation #3"}));
    // Operation 2 is read by operation 3.
    OpTabs()->setCurrentIndex(1);
    // The Yes is scripted but the deletion is refused first, because operation 3 reads OP-2.
    Click("but_delOp", {true});
    EXPECT_EQ(boxes.last(), QStringLiteral("Operation 2 cannot be deleted: operation 3 uses its result (OP-2). Choose "
                                           "another source there first."));
    EXPECT_EQ(LoadOperations(plan).size(), 3);
    // Operation 3 goes; then 2, then 1: the panels hide with the last.
    for (int k = 3; k >= 1; --k) {
        OpTabs()->setCurrentIndex(k - 1);
        Click("but_delOp", {true});
        EXPECT_EQ(LoadOperations(plan).size(), k - 1);
        EXPECT_EQ(OpTabs()->count(), k - 1);
    }
    EXPECT_TRUE(prompter.Questions.last().startsWith(
        QStringLiteral("Confirm operation deletion | Delete operation 1 from plan \"Chain\"?")));
    EXPECT_EQ(prompter.Messages.last(), QStringLiteral("Operation deleted"));
    EXPECT_TRUE(W<QWidget>("Panel_opDetails")->isHidden());
}

TEST_F(PlanEditor, DeletingAPlanNamesWhatUsedIt)
{
    const QString five = Formula(QStringLiteral("five"), QString(), QStringLiteral("5"));
    const QString inc = Formula(QStringLiteral("inc"), QStringLiteral("x"), QStringLiteral("x+1"));
    Open();
    // The base name holds a quote and a percent sign so that the deletion question and report can
    // be checked with such characters.
    const QString base = AddPlan(QStringLiteral("Base \"%\""));
    AddOperation();
    Choose("cb_selectTransf", inc, {true});
    Choose("cb_selectVarSource", "CT-" + five, {true});
    const QString user = AddPlan(QStringLiteral("User"));
    AddOperation();
    Choose("cb_selectTransf", inc, {true});
    // "PR-<id>" makes the user plan read the result of the base plan.
    Choose("cb_selectVarSource", "PR-" + base, {true});
    // An indicator that shows the base plan, so that the deletion warning has to name it as well.
    const QString indicator = dashboardfixture::AddIndicator(
        {{"titlu", "Tank mass"}, {"value_source_type", "plan"}, {"value_source_id", base}});

    SelectPlan(base);
    // With No, the question lists the plan and indicator that use the base plan, as "id | name",
    // and nothing is deleted.
    Click("But_delPlan", {false});
    EXPECT_EQ(prompter.Questions.last(),
              QStringLiteral("Confirm calculation plan deletion | Delete calculation plan \"Base \"%\"\" and all its "
                             "operations?\n\nThese calculation plans use its result and will report a plan error:\n%1 | "
                             "User\n\nThese indicators show it and will report a plan error:\n%2 | Tank mass\r\n\r\n"
                             "Continue?")
                  .arg(user, indicator));
    EXPECT_EQ(LoadPlans().size(), 2);
    Click("But_delPlan", {true});
    EXPECT_EQ(LoadPlans().size(), 1);
    ASSERT_FALSE(boxes.isEmpty());
    // The report counts the deleted plan's operations and names the indicator that used it.
    EXPECT_TRUE(boxes.last().startsWith(QStringLiteral("Calculation plan \"Base \"%\"\" and its 1 operation(s) were deleted.")))
        << boxes.last().toStdString();
    EXPECT_TRUE(boxes.last().contains(indicator + " | Tank mass"));
    EXPECT_TRUE(W<QGroupBox>("gb_planStructure")->isHidden());
    EXPECT_EQ(W<QListWidget>("ListBox_Plans")->count(), 1);
    EXPECT_EQ(W<QPushButton>("But_AddNewPlan")->text(), QStringLiteral("Add new plan"));

    // The user plan's source list no longer offers it; choosing its own
    // result is not possible either.
    SelectPlan(user);
    Choose("cb_selectTransf", inc);
    // No "PR-" source is offered any more: the base plan is gone, and a plan is never offered its
    // own result.
    for (int i = 0; i < W<QComboBox>("cb_selectVarSource")->count(); ++i)
        EXPECT_FALSE(encode_ValueSourceForDB(W<QComboBox>("cb_selectVarSource")->itemText(i)).startsWith("PR-"));
}

TEST_F(PlanEditor, PlansCannotReadEachOther)
{
    const QString inc = Formula(QStringLiteral("inc"), QStringLiteral("x"), QStringLiteral("x+1"));
    Open();
    const QString a = AddPlan(QStringLiteral("A"));
    AddOperation();
    Choose("cb_selectTransf", inc, {true});
    const QString b = AddPlan(QStringLiteral("B"));
    AddOperation();
    Choose("cb_selectTransf", inc, {true});
    // B now reads A's result, so A must not be allowed to read B's.
    Choose("cb_selectVarSource", "PR-" + a, {true});
    SelectPlan(a);
    // The refusal comes before any question, so no answer is scripted, and A's inputs keep the
    // "nik" placeholder.
    Choose("cb_selectVarSource", "PR-" + b);
    EXPECT_EQ(boxes.last(), QStringLiteral("Plan \"B\" reads the result of this plan: two plans cannot read each "
                                           "other's results."));
    EXPECT_EQ(Column(a, "inputs", 0), QStringLiteral("nik"));
}

// A plan built only through the window is what the engine computes: a
// nested plan, a table, the LPG liquid density and a formula.
TEST_F(PlanEditor, EngineComputesAPlanBuiltHere)
{
    const QString five = Formula(QStringLiteral("five"), QString(), QStringLiteral("5"));
    const QString twice = Formula(QStringLiteral("twice"), QStringLiteral("x"), QStringLiteral("x*2"));
    const QString sum = Formula(QStringLiteral("sum"), QStringLiteral("a,b"), QStringLiteral("a+b"));
    const QString table = Table(QStringLiteral("temperature"), {{"0", "0"}, {"20", "40"}});
    const QString lpg = Product(QStringLiteral("LPG"), QStringLiteral("GPL"), QStringLiteral("540"), QStringLiteral("40"),
                                QStringLiteral("60"));
    Open();
    // Base computes twice(five) = 10.
    const QString base = AddPlan(QStringLiteral("Base"));
    AddOperation();
    Choose("cb_selectTransf", twice, {true});
    Choose("cb_selectVarSource", "CT-" + five, {true});

    const QString main = AddPlan(QStringLiteral("Main"));
    AddOperation();
    // Main's operation 1 reads the table at the base result 10; between the points (0,0) and
    // (20,40) it gives 20, the Ti value the expected density is computed with below.
    Choose("cb_selectTransf", table, {true});
    Choose("cb_selectVarSource", "PR-" + base, {true});
    AddOperation();
    // Operation 2 is the LPG liquid density at Ti = OP-1 = 20, using the product for dens15C.
    Choose("cb_selectTransf", BuiltinId(QStringLiteral("gpldens")), {true});
    Choose("cb_selectVarSource", QStringLiteral("OP-1"), {true});
    Input(1);
    Choose("cb_selectVarSource", "MPD15-" + lpg, {true});
    AddOperation();
    // Operation 3 sums OP-1 and OP-2, and the plan's value is taken from it: 20 plus the density.
    Choose("cb_selectTransf", sum, {true});
    Choose("cb_selectVarSource", QStringLiteral("OP-1"), {true});
    Input(1);
    Choose("cb_selectVarSource", QStringLiteral("OP-2"), {true});
    // No choice in building the plan was refused.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // The expected density is computed with the same function and method that the product's
    // setting selects, at Ti = 20 and a density of 540.
    const double density = LiquidDensity(20.0, 540.0, GetLiquidCalcMethod(lpg));
    double v = 0;
    QString error;
    ASSERT_TRUE(CalculatePlanValue(main, v, error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(v, 20.0 + density);
}

TEST_F(PlanEditor, CommandAndStartupForm)
{
    // Installing the configuration commands registers the "Calculations" main window command
    // checked here.
    InstallConfigCommands();
    EXPECT_TRUE(HasMainWindowCommand(QStringLiteral("Calculations")));
    ASSERT_TRUE(HasStartupFormFactory(TStartupForm::Calculations));
    // The startup factory creates the global Form_Calculations.
    CreateStartupForm(TStartupForm::Calculations);
    ASSERT_NE(Form_Calculations, nullptr);
    EXPECT_STREQ(Form_Calculations->metaObject()->className(), "TForm_Calculations");
    // Deleting the form sets the global pointer back to null, as the next check expects.
    delete Form_Calculations;
    EXPECT_EQ(Form_Calculations, nullptr);
    // The command is unregistered so that it does not remain for later tests.
    UnregisterMainWindowCommand(QStringLiteral("Calculations"));
}

} // namespace
