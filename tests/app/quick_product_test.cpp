// The quick product change on the dashboard: the popup's list, the choice
// applied after a confirmation with the read timer held, the refusal while a
// cycle runs, and nothing stored when some of the change cannot be.
#include "DashboardFixture.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitDashboardShell.h"
#include "UnitPlainMessage.h"
#include "UnitQuickProduct.h"
#include "UnitUiLanguage.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace dashboardfixture;

namespace {

// Prompter double: each yes/no question is recorded as "caption|message" and answered with
// `answer`, so a test can script Yes or No and then check the exact text that was asked.
class ScriptedPrompter : public IUserPrompter {
public:
    bool AskYesNo(const QString &caption, const QString &message) override
    {
        questions << caption + "|" + message;
        return answer;
    }
    // Plain messages go into the same list as questions, so a check that nothing was asked also
    // fails on an unexpected message sent through the prompter.
    void ShowMessage(const QString &text) override { questions << text; }
    QStringList questions;
    bool answer = true;
};

// Runs the query and returns the first column of its first row, used to read back one stored value
// after a change.
QString Cell(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0);
}

class QuickProductTest : public testsupport::ShippedDbTest {
protected:
    // Routes main-window and plain messages into `messages` and installs the scripted prompter
    // before any form is built. Automatic reading is switched on so the read timer is part of the
    // state under test. Of the three products, Water and LPG carry a density and Air has an empty
    // one, which the plan-fed tests depend on.
    void SetUp() override
    {
        SetMainWindowMessageSink([this](const QString &t) { messages << t; });
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        SetUserPrompter(&prompter);
        AddProgramColumns();
        AutoReadEnabled = true;
        water = Insert("products", {{"name", "Water"}, {"product_type", "Liquid"}, {"density_15c", "999"}});
        air = Insert("products", {{"name", "Air"}, {"product_type", "Gas"}, {"density_15c", ""}});
        lpg = Insert("products", {{"name", "LPG"}, {"product_type", "GPL"}, {"density_15c", "540"},
                                  {"butane_percent", "40"}, {"propane_percent", "60"}});
    }
    // The form is destroyed before Form1 is cleared, so no global pointer to a freed form is left
    // behind. The sinks, the prompter and the shared ThreadRunning and AutoReadEnabled flags are
    // then reset for the next test.
    void TearDown() override
    {
        form.reset();
        Form1 = nullptr;
        SetMainWindowMessageSink(nullptr);
        SetPlainMessageSink(nullptr);
        SetUserPrompter(nullptr);
        ThreadRunning = false;
        AutoReadEnabled = false;
    }
    // Creates table `plan_<id>` and registers it in plans_all. Each entry of `inputs` becomes one
    // row, with ord counting from 1 and transformation "1". For example, AddPlan(8, {"a", "b"})
    // writes rows with ord 1 and ord 2.
    void AddPlan(int id, const QStringList &inputs)
    {
        DbExec(QString("CREATE TABLE `plan_%1` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT DEFAULT 'nik', "
                       "`transformation` TEXT DEFAULT 'nik', `inputs` TEXT DEFAULT 'nik')")
                   .arg(id));
        Insert("plans_all", {{"id", QString::number(id)}, {"name", QString("Plan %1").arg(id)}});
        int ord = 1;
        for (const QString &in : inputs)
            Insert(QString("plan_%1").arg(id), {{"ord", QString::number(ord++)}, {"transformation", "1"}, {"inputs", in}});
    }
    // Builds, sizes and shows the main form, then processes pending events so the dashboard is
    // laid out before the popup is installed. Each call replaces both `form` and `popup`.
    TForm1 &Open()
    {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->resize(1400, 900);
        form->show();
        QApplication::processEvents();
        popup = InstallQuickProductPopup(form.get());
        return *form;
    }
    // Returns the combo's item texts in order, or an empty list when no combo is open.
    QStringList Items() const
    {
        QStringList out;
        if (popup->QuickProductCombo)
            for (int i = 0; i < popup->QuickProductCombo->count(); ++i)
                out << popup->QuickProductCombo->itemText(i);
        return out;
    }
    // Imitates a user pick: the index is set and `activated` is emitted so the popup's handler
    // runs. The queued apply step only completes in the following processEvents.
    void Choose(int index)
    {
        QComboBox *combo = popup->QuickProductCombo;
        // A failed assertion here returns only from this helper; the calling test keeps running.
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        QApplication::processEvents(); // the queued apply step
    }
    std::unique_ptr<TForm1> form;
    TQuickProductPopup *popup = nullptr;
    ScriptedPrompter prompter;
    QStringList messages;
    QString water, air, lpg;
};

// Plan 8 names Water twice: once in lower case and with a space after the comma, and once without
// a prefix. The expected rows show the rewrite writes "MPD15-" in upper case and drops the space.
// Plan 7 is rewritten as well, so the status reports two updated sources.
TEST_F(QuickProductTest, PlanIndicatorListsSuitableProductsAndRewritesItsPlans)
{
    AddPlan(7, {"MPD15-" + water});
    AddPlan(8, {"mpd15-" + water + ", PR-7,FV-12", "FV-1"});
    const QString ind = AddIndicator({{"titlu", "Tank"}, {"value_source_type", "plan"}, {"value_source_id", "8"},
                                      {"product_id", water}});
    // A second indicator on the same plan produces the warning in the question that the plan feeds
    // one other indicator.
    AddIndicator({{"titlu", "Other"}, {"value_source_type", "plan"}, {"value_source_id", "8"}});
    TForm1 &f = Open();
    ASSERT_NE(IndicatorProductLabels.value(0), nullptr);
    // ProductLabelClick reads the label's Tag property to find its row; 0 is the first indicator
    // row.
    IndicatorProductLabels[0]->setProperty("Tag", 0);
    f.ProductLabelClick(IndicatorProductLabels[0]);
    ASSERT_NE(popup->QuickProductCombo, nullptr);
    // Items have the form "id | name | type" and are ordered by name.
    EXPECT_EQ(Items(), QStringList({lpg + " | LPG | GPL", water + " | Water | Liquid"})); // Air has no density
    EXPECT_EQ(popup->QuickProductCombo->currentText(), water + " | Water | Liquid");
    EXPECT_EQ(popup->QuickProductCombo->parentWidget(), static_cast<QWidget *>(IndicatorTiles[0]));

    // Choosing closes the popup before the change is applied: the combo is gone and the pending
    // row is back to -1.
    Choose(0);
    EXPECT_EQ(popup->QuickProductCombo, nullptr);
    EXPECT_EQ(popup->PendingProductRow, -1);
    ASSERT_EQ(prompter.questions.size(), 1);
    EXPECT_TRUE(prompter.questions[0].startsWith(
        "Confirm quick product change|Schimbi produsul masurat pentru indicatorul \"Tank\" din \"Water\" in \"LPG\"?\r\n"
        "\r\nVor fi actualizate si sursele de produs din planul de calcul din amonte.\r\nAtentie: planul este folosit "
        "si de alte 1 indicator(oare)."))
        << prompter.questions[0].toStdString();
    EXPECT_EQ(Cell("SELECT `product_id` FROM `indicator` WHERE `id`=" + ind), lpg);
    EXPECT_EQ(Cell("SELECT `inputs` FROM `plan_8` WHERE `id`=1"), "MPD15-" + lpg + ",PR-7,FV-12");
    EXPECT_EQ(Cell("SELECT `inputs` FROM `plan_7` WHERE `id`=1"), "MPD15-" + lpg);
    EXPECT_EQ(f.StatusPanelText(3), "Produs schimbat la \"LPG\" pentru indicator " + ind
                                        + " | surse produs actualizate: 2");
    EXPECT_EQ(IndicatorRows[0].at(ir::Label), "LPG"); // reloaded
    // The read timer is running again after the change.
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// With no plan source, every product is listed, Air included. Answering No stores nothing;
// answering Yes stores Air and reports zero updated plan sources.
TEST_F(QuickProductTest, RegisterIndicatorListsEveryProductAndAsksWithoutPlanLines)
{
    const QString ind = AddIndicator({{"titlu", "Flow"}});
    Open();
    popup->ShowQuickProductPopup(0);
    EXPECT_EQ(Items(), QStringList({air + " | Air | Gas", lpg + " | LPG | GPL", water + " | Water | Liquid"}));
    prompter.answer = false;
    Choose(0);
    ASSERT_EQ(prompter.questions.size(), 1);
    EXPECT_FALSE(prompter.questions[0].contains("amonte"));
    EXPECT_EQ(Cell("SELECT IFNULL(`product_id`,'') FROM `indicator` WHERE `id`=" + ind), ""); // No: nothing stored
    prompter.answer = true;
    popup->ShowQuickProductPopup(0);
    Choose(0);
    EXPECT_EQ(Cell("SELECT `product_id` FROM `indicator` WHERE `id`=" + ind), air);
    EXPECT_EQ(form->StatusPanelText(3), "Produs schimbat la \"Air\" pentru indicator " + ind
                                            + " | surse produs actualizate: 0");

    // The same product again, name unchanged: nothing asked.
    prompter.questions.clear();
    // Air is now the indicator's own product, so picking it again raises no question.
    popup->ShowQuickProductPopup(0);
    Choose(0);
    EXPECT_TRUE(prompter.questions.isEmpty());
}

TEST_F(QuickProductTest, RowWithoutLabelTextNamesTheStoredTitle)
{
    AddIndicator({{"titlu", " Stored title "}});
    Open();
    // A row without its label column (col 32): the old name is the stored
    // title, trimmed; the title of the question still comes from column 10.
    IndicatorRows[0].resize(ir::Label);
    IndicatorRows[0][ir::Titlu] = "Shown";
    popup->ShowQuickProductPopup(0);
    prompter.answer = false;
    Choose(0);
    ASSERT_EQ(prompter.questions.size(), 1);
    // With no plan source, the question has no upstream lines and ends directly with "Continue?".
    EXPECT_EQ(prompter.questions[0].toStdString(),
              "Confirm quick product change|Schimbi produsul masurat pentru indicatorul \"Shown\" din "
              "\"Stored title\" in \"Air\"?\r\n\r\nContinue?");
}

// Once LPG is deleted, plan 3's single MPGPL input leaves no compatible product. A message is
// shown and no combo is opened.
TEST_F(QuickProductTest, NoSuitableProductShowsTheMessageAndNoPopup)
{
    DbExec("DELETE FROM `products` WHERE `id`=" + SqlQuote(lpg));
    AddPlan(3, {"MPGPL-1"});
    AddIndicator({{"titlu", "Gas"}, {"value_source_type", "plan"}, {"value_source_id", "3"}});
    Open();
    popup->ShowQuickProductPopup(0);
    EXPECT_EQ(popup->QuickProductCombo, nullptr);
    EXPECT_EQ(messages, QStringList{"Nu exista produse masurate compatibile cu sursele de calcul ale acestui indicator."});
    popup->ShowQuickProductPopup(5); // no such row: nothing
    EXPECT_EQ(messages.size(), 1);
}

// For both timer states, a running cycle makes the choice refuse: the message is shown, nothing is
// stored, nothing is asked, and Timer1 is left as it was before the attempt.
TEST_F(QuickProductTest, ARunningCycleRefusesAndTheTimerGetsItsStateBack)
{
    const QString ind = AddIndicator({{"titlu", "Flow"}});
    TForm1 &f = Open();
    f.CommandWaitLimitMs = 60;
    for (bool timerWasOn : {true, false}) {
        if (timerWasOn)
            f.Timer1->start();
        else
            f.Timer1->stop();
        ThreadRunning = true;
        messages.clear();
        popup->ShowQuickProductPopup(0);
        // Index 1 is LPG, because a register indicator lists Air, LPG and Water in that order.
        Choose(1);
        EXPECT_EQ(messages,
                  QStringList{"Citirea automata MODBUS inca ruleaza si poate actualiza indicatorul modificat. Asteapta "
                              "pana cand status bar-ul arata \"Modbus idle\" si incearca din nou."});
        EXPECT_EQ(Cell("SELECT IFNULL(`product_id`,'') FROM `indicator` WHERE `id`=" + ind), "");
        EXPECT_EQ(f.Timer1->isActive(), timerWasOn);
        EXPECT_TRUE(prompter.questions.isEmpty());
    }
    ThreadRunning = false;
}

// The PR-x1 entry cannot be resolved, so the whole change fails with the error in the message.
// Both the indicator's product and the plan row keep their old values.
TEST_F(QuickProductTest, APartlyImpossibleChangeStoresNothing)
{
    AddPlan(8, {"MPD15-" + water + ",PR-x1"});
    const QString ind = AddIndicator({{"titlu", "Tank"}, {"value_source_type", "plan"}, {"value_source_id", "8"},
                                      {"product_id", water}});
    Open();
    popup->ShowQuickProductPopup(0);
    Choose(0); // LPG
    EXPECT_EQ(messages, QStringList{"The product change was not saved: Plan de calcul invalid: x1"});
    EXPECT_EQ(Cell("SELECT `product_id` FROM `indicator` WHERE `id`=" + ind), water);
    EXPECT_EQ(Cell("SELECT `inputs` FROM `plan_8` WHERE `id`=1"), "MPD15-" + water + ",PR-x1");
}

// The product is deleted after the list is built but before the pick. The missing product is
// reported before any confirmation, so nothing is asked.
TEST_F(QuickProductTest, ProductRemovedMeanwhileIsReported)
{
    AddIndicator({{"titlu", "Flow"}});
    Open();
    popup->ShowQuickProductPopup(0);
    DbExec("DELETE FROM `products` WHERE `id`=" + SqlQuote(air));
    Choose(0);
    EXPECT_EQ(messages, QStringList{"Produsul selectat nu mai exista in baza de date."});
    EXPECT_TRUE(prompter.questions.isEmpty());
}

TEST_F(QuickProductTest, RebuildAndLeavingCloseThePopup)
{
    AddIndicator({{"titlu", "Flow"}});
    AddIndicator({{"titlu", "Level"}});
    TForm1 &f = Open();
    popup->ShowQuickProductPopup(0);
    ASSERT_NE(popup->QuickProductCombo, nullptr);
    popup->ShowQuickProductPopup(1); // another label: the first popup goes
    // Flushing DeferredDelete destroys the combo that was removed with deleteLater, so
    // findChildren then sees only the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(popup->QuickProductCombo->parentWidget(), static_cast<QWidget *>(IndicatorTiles[1]));
    EXPECT_EQ(f.findChildren<QComboBox *>("QuickProductCombo").size(), 1);
    // Rebuilding the indicator tiles closes an open popup.
    f.MasterMacroShowIndicators();
    EXPECT_EQ(popup->QuickProductCombo, nullptr);
    popup->ShowQuickProductPopup(0);
    // An explicit exit closes the popup the same way.
    popup->QuickProductExit();
    EXPECT_EQ(popup->QuickProductCombo, nullptr);

    // Focus moving to another control of the window is leaving the popup.
    auto *other = new QLineEdit(&f);
    other->show();
    f.activateWindow();
    // Focus can move to the line edit only while the form is the active window.
    QApplication::setActiveWindow(&f);
    popup->ShowQuickProductPopup(0);
    ASSERT_NE(popup->QuickProductCombo, nullptr);
    // The open drop-down list is closed first, so the following focus change goes from the combo
    // to the line edit.
    popup->QuickProductCombo->hidePopup();
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(popup->QuickProductCombo, nullptr);
}

// Row 0 has no product and row 1 has Air, which is not in the list, so both open with index -1.
// Row 2 has Water, which is index 1 in [LPG, Water].
TEST_F(QuickProductTest, OnlyTheIndicatorsOwnProductIsSelected)
{
    AddPlan(7, {"MPD15-" + water});
    // No product; a product the plan cannot use (Air has no density); its own.
    AddIndicator({{"titlu", "None"}, {"value_source_type", "plan"}, {"value_source_id", "7"}});
    AddIndicator({{"titlu", "Unsuitable"}, {"value_source_type", "plan"}, {"value_source_id", "7"}, {"product_id", air}});
    AddIndicator({{"titlu", "Own"}, {"value_source_type", "plan"}, {"value_source_id", "7"}, {"product_id", water}});
    Open();
    const struct {
        int row;
        int selected;
    } cases[] = {{0, -1}, {1, -1}, {2, 1}};
    for (const auto &c : cases) {
        popup->ShowQuickProductPopup(c.row);
        ASSERT_NE(popup->QuickProductCombo, nullptr) << c.row;
        EXPECT_EQ(Items(), QStringList({lpg + " | LPG | GPL", water + " | Water | Liquid"})) << c.row;
        EXPECT_EQ(popup->QuickProductCombo->currentIndex(), c.selected) << c.row;
        // Closing the list (Esc) leaves the closed box showing no product
        // the indicator does not have.
        popup->QuickProductCombo->hidePopup();
        // After the list closes, the box text is empty exactly when no item was selected.
        EXPECT_EQ(popup->QuickProductCombo->currentText().isEmpty(), c.selected < 0) << c.row;
        EXPECT_TRUE(prompter.questions.isEmpty());
    }
    // With nothing selected, choosing the first item is still a choice.
    popup->ShowQuickProductPopup(0);
    prompter.answer = false;
    // Index 0 is picked while the current index is -1, and this counts as a choice: the question
    // is asked.
    Choose(0);
    EXPECT_EQ(prompter.questions.size(), 1);
}

// The question, its caption and the status line in the interface language,
// from the shipped catalogs.
class QuickProductLanguageTest : public QuickProductTest {
protected:
    // The base TearDown runs first, then the interface language is shut down, so the language set
    // by one case does not reach later tests.
    void TearDown() override
    {
        QuickProductTest::TearDown();
        DoneUiLanguage();
    }
};

// For each language, the indicator and the plan row are reset to Water and a fresh form is opened
// so its texts use the new language. LPG is picked, and the exact question and status are
// compared; one plan source is updated.
TEST_F(QuickProductLanguageTest, QuestionCaptionAndStatusFollowTheLanguage)
{
    AddPlan(8, {"MPD15-" + water});
    const QString ind = AddIndicator({{"titlu", "Tank"}, {"value_source_type", "plan"}, {"value_source_id", "8"},
                                      {"product_id", water}});
    AddIndicator({{"titlu", "Other"}, {"value_source_type", "plan"}, {"value_source_id", "8"}});
    const struct {
        const char *code;
        QString question, status;
    } cases[] = {
        {"en",
         "Confirm quick product change|Change the measured product of indicator \"Tank\" from \"Water\" to "
         "\"LPG\"?\r\n\r\nThe product sources of the upstream calculation plan will be updated too.\r\nNote: this "
         "plan also feeds other indicators (1).\r\n\r\nContinue?",
         "Product changed to \"LPG\" for indicator " + ind + " | product sources updated: 1"},
        {"ro",
         "Schimbare rapidă a produsului|Schimbați produsul măsurat al indicatorului „Tank” din „Water” în "
         "„LPG”?\r\n\r\nVor fi actualizate și sursele de produs din planul de calcul din amonte.\r\nAtenție: planul "
         "este folosit și de alți indicatori (1).\r\n\r\nContinuați?",
         "Produs schimbat în „LPG” pentru indicatorul " + ind + " | surse de produs actualizate: 1"},
    };
    for (const auto &c : cases) {
        InitUiLanguage(QString::fromLatin1(c.code));
        // LastLanguageError is printed if the language failed to load.
        ASSERT_EQ(CurrentLanguageCode(), c.code) << LastLanguageError().toStdString();
        DbExec("UPDATE `indicator` SET `product_id`=" + SqlQuote(water) + " WHERE `id`=" + SqlQuote(ind));
        DbExec("UPDATE `plan_8` SET `inputs`='MPD15-" + water + "'");
        prompter.questions.clear();
        TForm1 &f = Open();
        popup->ShowQuickProductPopup(0);
        Choose(0); // LPG
        ASSERT_EQ(prompter.questions.size(), 1) << c.code;
        EXPECT_EQ(prompter.questions[0], c.question) << c.code;
        EXPECT_EQ(f.StatusPanelText(3), c.status) << c.code;
        // The form is dropped at the end of each case so the next Open builds its texts in the
        // next language.
        form.reset();
        Form1 = nullptr;
    }
}

} // namespace
