// The measured-products window driven through its controls by name, with
// scripted answers: the editor states, saving, deleting, assigning and the
// "Products" command of the main window.
#include "ModalStep.h"
#include "../app/DashboardFixture.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitConfigCommands.h"
#include "UnitPlainMessage.h"
#include "UnitStartup.h"
#include "UnitUiLanguage.h"
#include "UnitUiRenderers.h"
#include "UnitUiWidgets.h"
#include "UserInput.h"
#include "unitProductsManager.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace dashboardfixture;

namespace {

// S turns a QString into a std::string, so the gtest comparisons below compare and print standard
// strings.
std::string S(const QString &s) { return s.toStdString(); }

// One runs a query and returns the cell at row 0, column 0. Tests use it for COUNT(*) results and
// for single values such as one product id.
QString One(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0);
}

// ScriptedPrompter takes the place of the confirmation dialogs. It records each question as
// "caption|message" and returns the current `answer`, so a test can refuse one save and accept the
// next. Expected questions are compared against that exact joined form.
class ScriptedPrompter : public IUserPrompter {
public:
    bool AskYesNo(const QString &caption, const QString &message) override
    {
        questions << caption + "|" + message;
        return answer;
    }
    void ShowMessage(const QString &text) override { messages << text; }
    QStringList questions, messages;
    bool answer = true;
};

// ProductsWindow gives each test its own copy of the shipped database. The window's prompts and
// plain messages are captured here instead of opening dialogs.
class ProductsWindow : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        // The default locale is fixed so the number and message text in the window does not depend
        // on the machine. TearDown restores the C locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        AddProgramColumns();
    }
    // The window is destroyed before the prompter and message sink are removed, so anything it
    // does while closing still reaches the scripted hooks.
    void TearDown() override
    {
        form.reset();
        SetUserPrompter(nullptr);
        SetPlainMessageSink(nullptr);
        QLocale::setDefault(QLocale::c());
    }
    // Assigning a new window destroys any earlier one. Processing events after show() lets the
    // window finish loading and laying out before a test reads its controls.
    TFormProductsManager &Open()
    {
        form = std::make_unique<TFormProductsManager>();
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // Controls are found by object name rather than through form members, so the tests also check
    // the names the window gives its controls.
    template <typename T>
    T *Find(const char *name)
    {
        return testsupport::FindNamed<T>(form.get(), name);
    }
    void Type(const char *name, const QString &text) { Find<QLineEdit>(name)->setText(text); }
    QString Text(const char *name) { return Find<QLineEdit>(name)->text(); }
    bool Enabled(const char *name) { return Find<QWidget>(name)->isEnabled(); }
    // A disabled QPushButton ignores click(). Asserting that the button is enabled makes such a
    // click fail loudly instead of silently doing nothing. Events are processed afterwards so the
    // reaction to the click has run.
    void Click(const char *name)
    {
        QPushButton *b = Find<QPushButton>(name);
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
        QApplication::processEvents();
    }
    // Choose picks an item by its displayed text and fails if no item has that text. Changing the
    // index emits the combo's change signal, so the window reacts as it would to a user's choice.
    void Choose(const char *combo, const QString &item)
    {
        QComboBox *c = Find<QComboBox>(combo);
        const int i = c->findText(item);
        ASSERT_GE(i, 0) << item.toStdString();
        c->setCurrentIndex(i);
    }
    // A cell without an item reads as an empty string, so a blank cell and a missing cell compare
    // the same.
    QString Cell(const char *grid, int row, int column)
    {
        const QTableWidgetItem *it = Find<QTableWidget>(grid)->item(row, column);
        return it ? it->text() : QString();
    }
    QString Status() { return Find<QLabel>("LabelStatus")->text(); }
    // The name and type always override any "name" or "product_type" entries in `more`. The id
    // returned by Insert is passed back to the caller.
    QString Product(const QString &name, const QString &type, const QMap<QString, QString> &more = {})
    {
        QMap<QString, QString> v = more;
        v["name"] = name;
        v["product_type"] = type;
        return Insert("products", v);
    }

    std::unique_ptr<TFormProductsManager> form;
    ScriptedPrompter prompter;
    QStringList messages;
};

// With no products, the grid still shows one blank row with all 13 columns. The editor starts a
// new product, which has no id and cannot be deleted.
TEST_F(ProductsWindow, EmptyListStartsANewProduct)
{
    Open();
    auto *grid = Find<QTableWidget>("GridProducts");
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->columnCount(), 13);
    EXPECT_TRUE(Cell("GridProducts", 0, 0).isEmpty());
    EXPECT_TRUE(form->CurrentProductId.isEmpty());
    EXPECT_EQ(S(Status()), "New product.");
    EXPECT_FALSE(Enabled("ButtonDelete"));
    auto *assign = Find<QComboBox>("ComboAssignProduct");
    // The assignment list holds only the "(no product)" entry, and both assignment buttons start
    // disabled.
    EXPECT_EQ(assign->count(), 1);
    EXPECT_EQ(S(assign->itemText(0)), "(no product)");
    EXPECT_FALSE(Enabled("ButtonAssign"));
    EXPECT_FALSE(Enabled("ButtonClearAssign"));
    // A new product starts as a Solid, with Peng-Robinson prepared for LPG.
    EXPECT_EQ(S(Find<QComboBox>("ComboProductType")->currentText()), "Solid");
    EXPECT_EQ(S(form->GetGasMethod()), "peng_robinson");
    EXPECT_EQ(S(Text("EditGasPressureTolerancePercent")), "5");
    EXPECT_TRUE(Find<QRadioButton>("RadioBasisMassic")->isChecked());
    EXPECT_FALSE(form->ProductsChanged);
}

// The enabled state of each editor field follows the product type, and, for GPL, also the gas
// method.
TEST_F(ProductsWindow, LpgFieldsFollowTypeAndGasMethod)
{
    Open();
    // A Solid uses the plain density. The density at 15 °C and the isobutane share stay disabled.
    EXPECT_TRUE(Enabled("EditDensity"));
    EXPECT_FALSE(Enabled("EditDensity15"));
    EXPECT_FALSE(Enabled("EditButaneIsobutanePercent"));
    // Switching to GPL disables the plain density and enables the composition, method and 15 °C
    // fields.
    Choose("ComboProductType", "GPL");
    EXPECT_FALSE(Enabled("EditDensity"));
    for (const char *name : {"EditDensity15", "EditButane", "EditPropane", "ComboGasMethod", "ComboLiquidMethod",
                             "GroupCompositionBasis", "RadioBasisVolumic", "EditButaneIsobutanePercent",
                             "EditGasPressureTolerancePercent"})
        EXPECT_TRUE(Enabled(name)) << name;
    // EditOther is read-only and filled as 100 minus butane minus propane. For example, 60 and 50
    // give -10, 60 and 40 give 0, and an empty propane field leaves it empty.
    EXPECT_TRUE(Find<QLineEdit>("EditOther")->isReadOnly());
    Type("EditButane", "60");
    Type("EditPropane", "50");
    EXPECT_EQ(S(Text("EditOther")), "-10");
    Type("EditPropane", "40");
    EXPECT_EQ(S(Text("EditOther")), "0");
    Type("EditPropane", "");
    EXPECT_EQ(S(Text("EditOther")), "");
    EXPECT_EQ(S(Find<QLabel>("LabelGasMethodNote")->text()), "gpl.gas.method.pr_note");
    // With legacy_ideal selected, the isobutane share and the pressure tolerance are disabled, and
    // the note switches to the legacy text key.
    Choose("ComboGasMethod", "legacy_ideal");
    EXPECT_FALSE(Enabled("EditButaneIsobutanePercent"));
    EXPECT_FALSE(Enabled("EditGasPressureTolerancePercent"));
    EXPECT_EQ(S(Find<QLabel>("LabelGasMethodNote")->text()), "gpl.gas.method.legacy_note");
    Choose("ComboProductType", "Lichid");
    EXPECT_TRUE(Enabled("EditDensity"));
    EXPECT_FALSE(Enabled("EditButane"));
}

TEST_F(ProductsWindow, SaveValidatesAsksAndStores)
{
    Open();
    Choose("ComboProductType", "GPL");
    Type("EditName", "Propane mix");
    // The density is typed with a decimal comma. It is later stored as 540.5 in both density
    // columns.
    Type("EditDensity15", "540,5");
    Type("EditButane", "30");
    Type("EditPropane", "70");
    Type("EditButaneIsobutanePercent", "");
    // Butane is 30 but the isobutane share is empty. Validation stops the save before any question
    // is asked, and no row is written.
    Click("ButtonSave");
    // Butane above 0 needs the isobutane share: a warning, nothing stored.
    EXPECT_EQ(messages, QStringList({"gpl.gas.validation.isobutane"}));
    EXPECT_EQ(S(Status()), "gpl.gas.validation.isobutane");
    EXPECT_TRUE(prompter.questions.isEmpty());
    EXPECT_EQ(S(One("SELECT COUNT(*) FROM `products`")), "0");

    Type("EditButaneIsobutanePercent", "20");
    // Refusing the confirmation stores nothing and leaves ProductsChanged false.
    prompter.answer = false;
    Click("ButtonSave");
    ASSERT_EQ(prompter.questions.size(), 1);
    EXPECT_EQ(S(prompter.questions[0]), "Confirm create product|Create product \"Propane mix\"?\r\n\r\nContinue?");
    EXPECT_EQ(S(One("SELECT COUNT(*) FROM `products`")), "0");
    EXPECT_FALSE(form->ProductsChanged);

    // Accepting stores the row. For GPL the plain density is taken from the 15 °C value, so both
    // columns read 540.5.
    prompter.answer = true;
    Click("ButtonSave");
    const QString id = One("SELECT `id` FROM `products`");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(S(One("SELECT `density` || '|' || `density_15c` FROM `products`")), "540.5|540.5");
    EXPECT_EQ(S(Text("EditDensity")), "540.5"); // the density stored for an LPG product
    EXPECT_EQ(S(form->CurrentProductId), S(id));
    EXPECT_EQ(S(Status()), "Product saved.");
    EXPECT_TRUE(form->ProductsChanged);
    EXPECT_EQ(S(Cell("GridProducts", 0, 1)), "Propane mix");
    // The type column is rendered from a text key, which is compared through the grid's display
    // text.
    EXPECT_EQ(S(GridCellDisplayText(Find<QTableWidget>("GridProducts"), 2, 0)), "product.type.GPL");
    // Assignment items read "id | name | type". Item 0 remains "(no product)".
    EXPECT_EQ(S(Find<QComboBox>("ComboAssignProduct")->itemText(1)), S(id + " | Propane mix | GPL"));

    // Editing it again asks with its id; the same name is allowed.
    prompter.questions.clear();
    // A change to an existing product asks with its id in the question. It updates the row in
    // place, so the count stays at 1.
    Type("EditPropane", "70.0");
    Click("ButtonSave");
    ASSERT_EQ(prompter.questions.size(), 1);
    EXPECT_EQ(S(prompter.questions[0]), S("Confirm product modification|Save changes for product ID " + id
                                          + " \"Propane mix\"?\r\n\r\nContinue?"));
    EXPECT_EQ(S(One("SELECT COUNT(*) FROM `products`")), "1");
}

TEST_F(ProductsWindow, SelectingRowsLoadsTheEditorAndTheAssignment)
{
    const QString water = Product("Water", "Lichid", {{"density", "1000"}});
    // The type is stored as " gpl " with blanks, and the basis as "Vol". The window still shows
    // GPL and the volumic basis.
    const QString lpg = Product("Autogas", " gpl ", {{"density_15c", "540"}, {"butane_percent", "40"},
                                                    {"propane_percent", "60"}, {"gas_calc_method", "odd_method"},
                                                    {"composition_basis", "Vol"}});
    const QString a = AddIndicator({{"titlu", "Flow"}, {"product_id", water}});
    const QString b = AddIndicator({{"titlu", "Orphan"}, {"product_id", "777"}});
    Open();
    // First product by name; the LPG columns shown for LPG products only.
    EXPECT_EQ(S(form->CurrentProductId), S(lpg));
    EXPECT_EQ(S(Cell("GridProducts", 1, 1)), "Water");
    // Column 9 holds the gas method. It is blank for a non-LPG product and shows the stored value
    // as-is for LPG.
    EXPECT_TRUE(Cell("GridProducts", 1, 9).isEmpty());
    EXPECT_EQ(S(Cell("GridProducts", 0, 9)), "odd_method");
    EXPECT_TRUE(Find<QRadioButton>("RadioBasisVolumic")->isChecked());
    EXPECT_EQ(S(Find<QComboBox>("ComboProductType")->currentText()), "GPL"); // not a Solid
    EXPECT_TRUE(Enabled("EditButane"));
    // An unknown gas method is loaded into the editor unchanged. Saving it is refused with the
    // method validation message.
    EXPECT_EQ(S(form->GetGasMethod()), "odd_method"); // shown, and refused on save
    Click("ButtonSave");
    EXPECT_EQ(S(messages.value(0)), "gpl.gas.validation.method");

    // Selecting a grid row loads that product into the editor and names its id in the status line.
    Find<QTableWidget>("GridProducts")->setCurrentCell(1, 1);
    EXPECT_EQ(S(form->CurrentProductId), S(water));
    EXPECT_EQ(S(Text("EditDensity")), "1000");
    EXPECT_EQ(S(Status()), S("Editing product ID " + water + "."));

    auto *indicators = Find<QTableWidget>("GridIndicators");
    ASSERT_EQ(indicators->rowCount(), 2);
    // In the indicator grid, columns 4 and 5 hold the product name and the product id. The orphan
    // id 777 has no name to show.
    EXPECT_EQ(S(Cell("GridIndicators", 0, 4) + "|" + Cell("GridIndicators", 0, 5)), S("Water|" + water));
    EXPECT_EQ(S(Cell("GridIndicators", 1, 4) + "|" + Cell("GridIndicators", 1, 5)), "|777");
    indicators->setCurrentCell(1, 0);
    // An indicator whose product id matches no product selects "(no product)". Assign is disabled,
    // but Clear stays enabled because an id is still stored.
    EXPECT_EQ(Find<QComboBox>("ComboAssignProduct")->currentIndex(), 0); // a missing product: none
    EXPECT_FALSE(Enabled("ButtonAssign"));
    EXPECT_TRUE(Enabled("ButtonClearAssign"));
    indicators->setCurrentCell(0, 0);
    EXPECT_EQ(S(form->SelectedAssignProductId()), S(water));
    // The indicator ids are checked only to confirm both inserts succeeded.
    EXPECT_FALSE(a.isEmpty() || b.isEmpty());
}

TEST_F(ProductsWindow, AssignAndClearAskAndMarkTheDashboard)
{
    const QString water = Product("Water", "Lichid", {{"density", "1000"}});
    const QString ind = AddIndicator({{"titlu", "Flow"}, {"product_id", water}});
    Open();
    Find<QTableWidget>("GridIndicators")->setCurrentCell(0, 0);
    // The same product again still counts as a change.
    Click("ButtonAssign");
    ASSERT_EQ(prompter.questions.size(), 1);
    EXPECT_EQ(S(prompter.questions[0]), S("Confirm indicator modification|Assign product ID " + water
                                          + " to indicator ID " + ind + "?\r\n\r\nContinue?"));
    EXPECT_TRUE(form->ProductsChanged);
    EXPECT_EQ(S(Status()), S("Product assigned to indicator ID " + ind + "."));

    // The flag is reset so the next steps can show whether clearing sets it. A refusal must leave
    // both the flag and the stored id unchanged.
    form->ProductsChanged = false;
    prompter.answer = false;
    Click("ButtonClearAssign");
    EXPECT_FALSE(form->ProductsChanged);
    EXPECT_EQ(S(One("SELECT `product_id` FROM `indicator` WHERE `id`=" + ind)), S(water));
    prompter.answer = true;
    // An accepted clear stores NULL, not an empty string. The grid's product id cell empties to
    // match.
    Click("ButtonClearAssign");
    EXPECT_TRUE(form->ProductsChanged);
    EXPECT_EQ(S(One("SELECT IFNULL(`product_id`,'null') FROM `indicator` WHERE `id`=" + ind)), "null");
    EXPECT_TRUE(Cell("GridIndicators", 0, 5).isEmpty());
    EXPECT_EQ(S(Status()), S("Product assignment cleared for indicator ID " + ind + "."));

    // A product deleted elsewhere meanwhile is reported, not assigned.
    Choose("ComboAssignProduct", water + " | Water | Lichid");
    DbExec("DELETE FROM `products`");
    Click("ButtonAssign");
    EXPECT_EQ(messages, QStringList({"The product no longer exists."}));
    EXPECT_EQ(S(One("SELECT IFNULL(`product_id`,'null') FROM `indicator` WHERE `id`=" + ind)), "null");
}

// An indicator deleted elsewhere while the window lists it: assigning or
// clearing its product changes no row and is reported as a failure.
TEST_F(ProductsWindow, AssignAndClearOfAnIndicatorThatIsGoneAreFailures)
{
    const QString water = Product("Water", "Lichid", {{"density", "1000"}});
    const QString ind = AddIndicator({{"titlu", "Flow"}});
    Open();
    userinput::ClickCell(Find<QTableWidget>("GridIndicators"), 0, 1);
    userinput::ChooseItem(Find<QComboBox>("ComboAssignProduct"), water + " | Water | Lichid");
    // The indicator is deleted after it is selected. The confirmation is still asked once, because
    // it comes before the write that finds no row.
    DbExec("DELETE FROM `indicator` WHERE `id`=" + ind);
    userinput::Press(Find<QPushButton>("ButtonAssign"));
    ASSERT_EQ(prompter.questions.size(), 1);
    const QString gone = "The indicator could not be changed: The indicator no longer exists.";
    EXPECT_EQ(messages, QStringList{gone});
    EXPECT_EQ(S(Status()), S(gone));
    EXPECT_FALSE(form->ProductsChanged);
    // After the failure the indicator list is reloaded, and its first row no longer shows the
    // deleted indicator.
    EXPECT_TRUE(Cell("GridIndicators", 0, 0).isEmpty()); // the list shows it is gone

    // The same for clearing, with the row still listed.
    const QString other = AddIndicator({{"titlu", "Level"}, {"product_id", water}});
    userinput::Press(Find<QPushButton>("ButtonRefresh"));
    userinput::ClickCell(Find<QTableWidget>("GridIndicators"), 0, 1);
    DbExec("DELETE FROM `indicator` WHERE `id`=" + other);
    userinput::Press(Find<QPushButton>("ButtonClearAssign"));
    EXPECT_EQ(messages, (QStringList{gone, gone}));
    EXPECT_FALSE(form->ProductsChanged);
}

// The indicator list after a save, an assignment or a clearing shows what
// the window shows when it is opened afresh: every cell, in the same order,
// with the same column widths, and the selected indicator's product chosen.
TEST_F(ProductsWindow, ChangesShowWhatAFreshListShows)
{
    const QString water = Product("Water", "Lichid", {{"density", "1000"}});
    const QString oil = Product("Oil", "Lichid", {{"density", "850"}});
    const QString device = AddTcpDevice("PLC", "10.0.0.1");
    const QString level = AddRegister(device, "Level");
    Insert("plans_all", {{"id", "3"}, {"name", "Mass"}});
    // Display order apart from the ids; several indicators of one product,
    // product ids stored with blanks and one of a product that is gone.
    const QStringList products = {water, " " + water + " ", oil, "", "777", water, oil + " "};
    QStringList ids;
    for (int i = 0; i < products.size(); ++i) {
        // display_order counts down from 7 to 1, so grid row r holds indicator 6 - r. Row 0 is
        // therefore the last id added.
        QMap<QString, QString> v = {{"titlu", QString("Tank %1").arg(i)},
                                    {"display_order", QString::number(products.size() - i)},
                                    {"linked_registry", level}};
        if (!products.at(i).isEmpty())
            v["product_id"] = products.at(i);
        // Indicator 3 takes its value from plan 3 instead of the register, so the snapshot also
        // covers a plan-sourced row.
        if (i == 3)
            v.insert({{"value_source_type", "plan"}, {"value_source_id", "3"}});
        ids << AddIndicator(v);
    }
    Open();
    auto *grid = Find<QTableWidget>("GridIndicators");
    // The snapshot holds one "|"-joined line per indicator row, plus a final line of every column
    // width from both grids. Order, cell text and sizing are compared together.
    const auto snapshot = [](TFormProductsManager &w) {
        QStringList out;
        for (int r = 0; r < w.GridIndicators->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < w.GridIndicators->columnCount(); ++c)
                row << CellText(w.GridIndicators, r, c);
            out << row.join('|');
        }
        QStringList widths;
        for (QTableWidget *g : {w.GridIndicators, w.GridProducts})
            for (int c = 0; c < g->columnCount(); ++c)
                widths << QString::number(g->columnWidth(c));
        return out << widths.join(',');
    };
    // A second window opened on the same database serves as the reference for what a fresh list
    // shows.
    const auto expectAsFresh = [&](const char *step) {
        TFormProductsManager fresh;
        fresh.show();
        QApplication::processEvents();
        EXPECT_EQ(snapshot(*form), snapshot(fresh)) << step;
    };
    ASSERT_EQ(grid->rowCount(), products.size());
    EXPECT_EQ(S(CellText(grid, 0, 0)), S(ids.last())); // by display order

    // Assigning Oil to "Tank 1" (Water stored with blanks).
    userinput::ClickCell(grid, products.size() - 2, 1);
    ASSERT_EQ(S(CellText(grid, grid->currentRow(), 1)), "Tank 1");
    userinput::ChooseItem(Find<QComboBox>("ComboAssignProduct"), oil + " | Oil | Lichid");
    userinput::Press(Find<QPushButton>("ButtonAssign"));
    EXPECT_EQ(S(CellText(grid, grid->currentRow(), 4)), "Oil");
    EXPECT_EQ(S(form->SelectedAssignProductId()), S(oil));
    expectAsFresh("assign");

    // Clearing the product of the indicator of a product that is gone.
    userinput::ClickCell(grid, products.size() - 5, 0);
    ASSERT_EQ(S(CellText(grid, grid->currentRow(), 5)), "777");
    userinput::Press(Find<QPushButton>("ButtonClearAssign"));
    EXPECT_TRUE(CellText(grid, grid->currentRow(), 5).isEmpty());
    EXPECT_EQ(Find<QComboBox>("ComboAssignProduct")->currentIndex(), 0);
    expectAsFresh("clear");

    // Renaming Water to a longer name: each of its indicators shows it.
    userinput::ClickCell(grid, products.size() - 6, 1);
    userinput::ClickCell(Find<QTableWidget>("GridProducts"), 1, 1);
    ASSERT_EQ(S(form->CurrentProductId), S(water));
    userinput::TypeInto(Find<QLineEdit>("EditName"), "Demineralised process water");
    userinput::Press(Find<QPushButton>("ButtonSave"));
    EXPECT_EQ(S(Status()), "Product saved.");
    // Row 6 is indicator 0, also a Water indicator. It shows the new name too, not only the
    // selected row.
    EXPECT_EQ(S(CellText(grid, products.size() - 1, 4)), "Demineralised process water");
    EXPECT_EQ(S(form->SelectedAssignProductId()), S(water));
    expectAsFresh("rename");

    // A new product that the orphan reference of no indicator names.
    userinput::Press(Find<QPushButton>("ButtonNew"));
    userinput::TypeInto(Find<QLineEdit>("EditName"), "Glycol");
    userinput::TypeInto(Find<QLineEdit>("EditDensity"), "1100");
    userinput::Press(Find<QPushButton>("ButtonSave"));
    EXPECT_EQ(S(Status()), "Product saved.");
    expectAsFresh("new product");
}

TEST_F(ProductsWindow, DeleteNamesIndicatorsAndPlansAndClearsThem)
{
    const QString gone = Product("Butane", "Lichid", {{"density", "580"}});
    QStringList used;
    for (int i = 0; i < 3; ++i)
        used << AddIndicator({{"titlu", QString("Tank %1").arg(i)}, {"product_id", gone}});
    // The plan table stores its inputs as text. The "MPD15-<id>" input is what makes the deletion
    // question list plan 9 as a reader of the product.
    DbExec("CREATE TABLE `plan_9` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT, `transformation` TEXT, "
           "`inputs` TEXT)");
    Insert("plans_all", {{"id", "9"}, {"name", "Tank mass"}});
    Insert("plan_9", {{"ord", "1"}, {"transformation", "1"}, {"inputs", "MPD15-" + gone}});
    Open();
    ASSERT_EQ(S(form->CurrentProductId), S(gone));
    Click("ButtonDelete");
    ASSERT_EQ(prompter.questions.size(), 1);
    // The question counts the three assignments that will be cleared and lists each affected plan
    // as "id | name".
    EXPECT_EQ(S(prompter.questions[0]),
              "Confirm product deletion|Delete product \"Butane\"? Indicator assignments cleared: 3.\n\nCalculation "
              "plans that read this product will report an error:\n9 | Tank mass\r\n\r\nContinue?");
    EXPECT_EQ(S(One("SELECT COUNT(*) FROM `products`")), "0");
    for (const QString &ind : used)
        EXPECT_EQ(S(One("SELECT IFNULL(`product_id`,'null') FROM `indicator` WHERE `id`=" + ind)), "null");
    EXPECT_TRUE(form->ProductsChanged);
    EXPECT_EQ(S(Status()), "Product deleted.");
    EXPECT_TRUE(form->CurrentProductId.isEmpty());
    EXPECT_FALSE(Enabled("ButtonDelete"));
    // With no products left, the assignment list is back to just "(no product)".
    EXPECT_EQ(Find<QComboBox>("ComboAssignProduct")->count(), 1);
}

// ---- reached from the running program -----------------------------------------------------

TEST_F(ProductsWindow, CommandReloadsTheDashboardAfterAChange)
{
    const QString water = Product("Water", "Lichid", {{"density", "1000"}});
    AddIndicator({{"titlu", "Flow"}});
    // Messages from the main window are collected with the window's own messages.
    SetMainWindowMessageSink([this](const QString &t) { messages << t; });
    InstallConfigCommands();
    ASSERT_TRUE(HasMainWindowCommand(QStringLiteral("Products")));
    auto main = std::make_unique<TForm1>();
    // Form1 is the global main window pointer. It is set here and cleared at the end of the test.
    Form1 = main.get();
    main->resize(1400, 900);
    main->show();
    QApplication::processEvents();
    // IndicatorRows holds the dashboard's rows. Before any assignment the label is not "Water", so
    // the later check shows a reload.
    ASSERT_EQ(IndicatorRows.size(), 1);
    EXPECT_NE(IndicatorRows.at(0).value(ir::Label), QStringLiteral("Water"));

    // Closing without a change leaves the dashboard as it is.
    testsupport::WhenModal([] { return FormProductsManager; }, [] {
        if (FormProductsManager && FormProductsManager->isVisible())
            FormProductsManager->ButtonClose->click();
    });
    main->ProductsClick();
    ASSERT_NE(FormProductsManager, nullptr);
    // The window object remains after it closes. Closing without changes leaves ProductsChanged
    // false, and the dashboard is not reloaded.
    EXPECT_FALSE(FormProductsManager->ProductsChanged);

    bool acted = false;
    testsupport::WhenModal([] { return FormProductsManager; }, [&] {
        TFormProductsManager *f = FormProductsManager;
        if (!f || !f->isVisible())
            return;
        f->GridIndicators->setCurrentCell(0, 0);
        // Index 1 is Water, the only product, because index 0 is "(no product)".
        f->ComboAssignProduct->setCurrentIndex(1);
        f->ButtonAssign->click();
        acted = f->ProductsChanged;
        f->ButtonClose->click();
    });
    main->ProductsClick();
    EXPECT_TRUE(acted);
    EXPECT_EQ(S(One("SELECT `product_id` FROM `indicator`")), S(water));
    ASSERT_EQ(IndicatorRows.size(), 1);
    EXPECT_EQ(IndicatorRows.at(0).value(ir::Label), QStringLiteral("Water")); // reloaded

    // The main window, the products window, the registered commands, the startup factory and the
    // message sink are all removed, so later tests in the same process do not see them.
    main.reset();
    Form1 = nullptr;
    delete FormProductsManager;
    UnregisterMainWindowCommand(QStringLiteral("Products"));
    UnregisterMainWindowCommand(QStringLiteral("Instruments"));
    SetStartupFormFactory(TStartupForm::Instruments, nullptr);
    SetMainWindowMessageSink(nullptr);
}

} // namespace
