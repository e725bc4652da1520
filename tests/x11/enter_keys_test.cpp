// Enter in the fields and grids of the configuration, options, PR and test
// windows, under a real X server with a window manager: keys go to the
// focused control through the window system. After typing, Enter keeps what
// was typed, stores, applies or opens nothing, empties nothing and asks
// nothing; where a field has its own Enter (the test inputs run the test,
// the X/Y grid moves on) it does that. The buttons that are the default of
// their dialog on purpose still answer Enter.
#include "../config/InstrumentsFixture.h"
#include "ModalStep.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "TransformationRows.h"
#include "UnitIndicatorSchema.h"
#include "UnitMainWindowHooks.h"
#include "UnitPR4179BCatalog.h"
#include "UnitPRModels.h"
#include "UnitPRSaveConfirmation.h"
#include "UnitPanelAppearance.h"
#include "UnitPlainMessage.h"
#include "UnitProductsSchema.h"
#include "UnitSchema.h"
#include "UnitStartup.h"
#include "UnitUiHelp.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiWidgets.h"
#include "UserInput.h"
#include "functions4all.h"
#include "uniTest.h"
#include "unitConfiguration.h"
#include "unitIndicatorsManager.h"
#include "unitInstruments.h"
#include "unitNewIndicator.h"
#include "unitParamListFullDisplay.h"
#include "unitTransformationsStore.h"
#include "unitOptions.h"
#include "unitProductsManager.h"
#include "unittransformations.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace userinput;

namespace {

// Failure messages print std::string values readably, which QString values would not be.
std::string S(const QString &s) { return s.toStdString(); }

using instrumentsfixture::One;

// Finds the named child of type T. A missing child is recorded as a non-fatal failure naming it,
// and null is returned so the caller's own check decides what follows. A null window also gives
// null.
template <typename T>
T *W(QWidget *window, const char *name)
{
    T *w = window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Enter as the window system hands it over: to the window with the focus,
// once `window` is that window.
void PressEnter(QWidget *window)
{
    // The key is sent to QGuiApplication::focusWindow(), so the wait makes sure that is this
    // window's top level. The wait allows up to 5 seconds. A fatal assertion here only leaves this
    // helper, so its callers' later checks still run.
    ASSERT_TRUE(testsupport::WaitUntil(
        [window] { return QGuiApplication::focusWindow() == window->window()->windowHandle(); }, 5000))
        << NameOf(window) << " does not have the focus";
    KeyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    // Several rounds, so slots started by Enter and the events they post finish before the caller
    // checks anything.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// A dialog that a failed step left open is closed, so its caller goes on.
void CloseIfOpen(const QPointer<QWidget> &dialog)
{
    // QPointer is null once the dialog is deleted. Rejecting a still-visible dialog lets its modal
    // loop return, so the code that opened it can go on.
    if (auto *d = qobject_cast<QDialog *>(dialog.data()); d && d->isVisible())
        d->reject();
}

// What a field shows: an edit's text, an editable list's text, a memo's lines.
QString Shown(QWidget *field)
{
    // Line edits first, then spin boxes, whose text includes any prefix or suffix. Anything else,
    // grids included, reads as an empty string, which is why cases for grids type nothing and
    // compare nothing.
    if (auto *e = qobject_cast<QLineEdit *>(field))
        return e->text();
    if (auto *n = qobject_cast<QAbstractSpinBox *>(field))
        return n->text();
    if (auto *c = qobject_cast<QComboBox *>(field))
        return c->currentText();
    if (auto *m = qobject_cast<QPlainTextEdit *>(field))
        return m->toPlainText();
    return QString();
}

// The records a stray button would make, change or remove, and the
// settings it would store.
QString Records()
{
    // The query returns the four table counts joined by '|'. A stray insert or delete in any of
    // those tables changes the string.
    QString all = One(QStringLiteral("SELECT (SELECT COUNT(*) FROM `transformations_all`)||'|'||(SELECT COUNT(*) FROM `net`)||'|'||"
                                     "(SELECT COUNT(*) FROM `registers`)||'|'||(SELECT COUNT(*) FROM `products`)"));
    // These three tables are compared row by row, so an edited value counts as a change, not only
    // an added or removed row.
    for (const char *table : {"indicator", "ini", "ui_preferences"}) {
        dasa rows;
        DbSelect(rows, QStringLiteral("SELECT * FROM `%1`").arg(QLatin1String(table)));
        for (const dsa &row : std::as_const(rows))
            all += QLatin1Char('\n') + row.join(QLatin1Char('|'));
    }
    return all;
}

// The windows on the screen: Enter opens none.
QStringList OpenWindows()
{
    // Only visible top-level windows and dialogs are listed. Popups and tooltips have other window
    // types and are ignored.
    QStringList shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowType() == Qt::Dialog || w->windowType() == Qt::Window))
            shown << QString::fromStdString(NameOf(w));
    // Sorted, so the comparison does not depend on the order in which windows were created.
    shown.sort();
    return shown;
}

// Tab (or Shift+Tab) moves the focus on until it reaches `target`, as a
// person reaches a control without clicking it (a click would choose a row).
void TabTo(QWidget *window, QWidget *target, bool backwards = false)
{
    // A list chosen from a moment ago may still hold the window system's
    // focus: the keys go to the window once it has the focus back.
    QWindow *handle = window->window()->windowHandle();
    // The keys go through the window's handle, so it must hold the window system's focus first; up
    // to 5 seconds are allowed.
    ASSERT_TRUE(testsupport::WaitUntil([handle] { return QGuiApplication::focusWindow() == handle; }, 5000))
        << NameOf(window) << " did not get the focus back";
    // At most 60 steps; a control that takes more Tab presses to reach fails the assertion below.
    for (int i = 0; i < 60 && !target->hasFocus(); ++i) {
        // Backtab with Shift is what the window system delivers for Shift+Tab.
        KeyClick(handle, backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
    }
    ASSERT_TRUE(target->hasFocus()) << NameOf(QApplication::focusWidget()) << " has the focus";
}

// The item of `combo` that begins with `start`, chosen as a person does.
void ChooseStarting(QComboBox *combo, const QString &start)
{
    // The first item whose text starts with `start` is chosen; if none does, the test records a
    // failure naming the list.
    ASSERT_NE(combo, nullptr);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(start))
            return ChooseItem(combo, combo->itemText(i));
    FAIL() << NameOf(combo) << " has no item beginning with " << start.toStdString();
}

// A cell of the X/Y grid typed as a person does: F2 opens its editor.
void TypeIntoCell(QTableWidget *grid, int row, int column, const QString &text)
{
    // The click makes the cell current and F2 opens its editor. The wait then looks for a
    // QLineEdit on the grid's viewport, which is where the item delegate puts its editor.
    ClickCell(grid, row, column);
    KeyClick(KeyTarget(grid), Qt::Key_F2);
    ASSERT_TRUE(testsupport::WaitUntil(
        [grid] {
            QWidget *f = QApplication::focusWidget();
            return qobject_cast<QLineEdit *>(f) && f->parentWidget() == grid->viewport();
        },
        5000));
    // Typed into the focused editor, so the text goes through the editor as keystrokes, not into
    // the item directly.
    KeyClicks(KeyTarget(QApplication::focusWidget()), text);
}

// Typing goes on in the editor that Enter opened on the next cell.
bool EditorOpenAt(QTableWidget *grid, int row, int column)
{
    // True only when the editor is open on exactly (row, column). This is how a test sees that
    // Enter moved the editing on.
    QWidget *f = QApplication::focusWidget();
    return qobject_cast<QLineEdit *>(f) && f->parentWidget() == grid->viewport() && grid->currentRow() == row
           && grid->currentColumn() == column;
}

// Reads columns 1 and 2 as the X and Y of each row; column 0 is left out.
TTableRows GridPairs(QTableWidget *grid)
{
    TTableRows rows;
    for (int r = 0; r < grid->rowCount(); ++r)
        rows << QStringList{CellText(grid, r, 1), CellText(grid, r, 2)};
    return rows;
}

// Selects which window Open builds for a case.
enum class TWindow {
    Transformations,
    Instruments,
    Products,
    Help,
    IndicatorsManager,
    IndicatorEditor,
    Options,
    PRDevices,
    ParamList,
    TestBench
};

// One field: the window is brought to a state (`before`, which may type
// into other fields), `typed` goes into `field` (a grid is only focused),
// Enter follows. The field then shows `expected` (`typed` when null), the
// records are as they were, the window is open, no question was asked, and
// `after` checks what the window must still show.
struct TEnterCase {
    const char *name;
    TWindow window;
    std::function<void(QDialog *)> before;
    const char *field;
    // A `{}` in the table gives a null QString, which means nothing is typed and nothing compared.
    // This is different from an empty text.
    QString typed;
    QString expected;
    std::function<void(QDialog *)> after;
};

// The tests need a real X server. The fixture records every message, question, opened link and
// indicator editor instead of showing them. Questions and device saves are answered so that
// nothing is stored. Each case opens one window through Open, and the window is dropped before the
// hooks are removed.
class EnterKeys : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        // Enter must travel through the window system, so any other platform fails here at once.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        RegisterUiServices();
        InitUiLanguage(QStringLiteral("en"));
        dashboardfixture::AddProgramColumns();
        EnsureUnitsTable();
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        // Plain questions are recorded and answered yes. A yes would let a stray action go on to
        // change records, which the record comparison would then catch.
        SetPlainQuestionSink([this](const QString &title, const QString &text) {
            questions << title + QStringLiteral(" | ") + text;
            return true;
        });
        SetIndicatorEditorOpener([this](QWidget *, const TIndicatorEditorInputs &in) {
            opened << QStringLiteral("indicator editor ") + in.RegistryId;
        });
        SetPRLinkOpener([this](const QUrl &url) { opened << url.toString(); });
        // A save request is recorded and declined, and `create` is cleared, so nothing is written.
        SetPRDeviceSaveConfirmer([this](QWidget *, const TPRNetworkDevice &device, int, bool &create) {
            questions << QStringLiteral("save ") + device.Name;
            create = false;
            return false;
        });
    }
    void TearDown() override
    {
        // The window is destroyed first, while the recorders and the fixture that their lambdas
        // capture are still in place.
        window.reset();
        SetPRDeviceSaveConfirmer(nullptr);
        SetPRLinkOpener(nullptr);
        SetPRCatalogFolder(QString());
        SetIndicatorEditorOpener(nullptr);
        // The parameter-list globals are set by a test; clearing them keeps them from carrying
        // over into later tests.
        ParamConfigRows.clear();
        ParamProcessRows.clear();
        ParamSlaveAddress = 0;
        ParamDeviceType.clear();
        SetPlainQuestionSink(nullptr);
        SetPlainMessageSink(nullptr);
        SetUserPrompter(nullptr);
    }
    // Resets any previous window, so only one test window exists at a time. The devices window
    // gets a Confirm that records the question and answers no. The indicator editor opens
    // `editorInputs`, which must be filled before that case runs. Open then waits up to 10 seconds
    // for the window to become active.
    QDialog *Open(TWindow which)
    {
        window.reset();
        switch (which) {
        case TWindow::Transformations:
            window = std::make_unique<TForm_Transformations>();
            break;
        case TWindow::Instruments: {
            auto *f = new TFormInstruments;
            // Recording the question makes any confirmation that Enter triggered show up as a
            // failure; answering no keeps the action from going ahead.
            f->Confirm = [this](const QString &q) {
                questions << q;
                return false;
            };
            window.reset(f);
            break;
        }
        case TWindow::Products:
            window = std::make_unique<TFormProductsManager>();
            break;
        case TWindow::Help:
            window = std::make_unique<TFormHelp>();
            break;
        case TWindow::IndicatorsManager:
            window = std::make_unique<TFormIndicatorsManager>();
            break;
        case TWindow::IndicatorEditor: {
            auto *f = new TFormNewIndicator;
            window.reset(f);
            // The editor shows a real indicator only when OpenIndicator accepts the prepared
            // inputs; the result is checked so an empty editor is not mistaken for a pass.
            EXPECT_TRUE(f->OpenIndicator(editorInputs));
            break;
        }
        case TWindow::Options:
            window = std::make_unique<TFormOptions>();
            break;
        case TWindow::PRDevices:
            window = std::make_unique<TFormPRConfiguration>();
            break;
        case TWindow::ParamList:
            window = std::make_unique<TFormParamList>();
            break;
        case TWindow::TestBench:
            window = std::make_unique<TFormTest>();
            break;
        }
        window->show();
        window->activateWindow();
        // Keys are sent to the active window, so the cases must not start before it is active.
        EXPECT_TRUE(testsupport::WaitUntil([this] { return QApplication::activeWindow() == window.get(); }, 10000));
        return window.get();
    }

    testsupport::ScriptedPrompter prompter;
    QStringList messages, questions, opened;
    TIndicatorEditorInputs editorInputs;
    std::unique_ptr<QDialog> window;
};

// One database is prepared for all cases. It holds a formula "Scale" computing x*2, a TCP device
// "PLC A" with registers Level and Pressure, and an indicator Tank on Level. It also holds a 4179B
// catalog with two diagrams, PR 4116 parameter rows and a product Water. Each case then types into
// one field, presses Enter and checks that nothing was stored, opened or asked.
TEST_F(EnterKeys, KeepWhatWasTypedInEveryFieldAndGrid)
{
    using namespace transformationrows;
    EnsureTransformationStore();
    // x*2 is what makes the test input 3 show "= 6" in its case.
    const QString scale = Formula(QStringLiteral("Scale"), QStringLiteral("x"), QStringLiteral("x*2"));
    const QString plc = dashboardfixture::AddTcpDevice(QStringLiteral("PLC A"), QStringLiteral("127.0.0.1"));
    const QString level = dashboardfixture::AddRegister(plc, QStringLiteral("Level"));
    const QString pressure = dashboardfixture::AddRegister(plc, QStringLiteral("Pressure"));
    const QString tank = dashboardfixture::AddIndicator(
        {{QStringLiteral("linked_registry"), level}, {QStringLiteral("titlu"), QStringLiteral("Tank")},
         {QStringLiteral("value_source_type"), QStringLiteral("registry")}, {QStringLiteral("value_source_id"), level}});
    editorInputs.Id = tank;
    editorInputs.Type = QStringLiteral("analog");
    editorInputs.RegistryId = level;
    // Edit mode on an existing indicator, so the editor shows its Save button.
    editorInputs.EditMode = true;
    // The PR devices window: the 4179B with its product page.
    InstallPr4179BCatalog();
    EnsureIndicatorColumns();
    EnsureProductsSchema();
    // Both diagrams link to pages under this product page, which enables the product-page link
    // once a diagram is chosen.
    const QString productPage = PRProductPagePrefix() + QStringLiteral("4179b");
    // Both diagram entries name the same image file, so one written PNG serves both variants.
    work.writeFile(QStringLiteral("catalog.json"),
                   (QStringLiteral(R"({"models":{"4179B":{"description":"Universal transmitter","page":")") + productPage
                    + QStringLiteral(R"(","diagrams":[{"file":"wiring-a.png","title":"2-wire","page":")") + productPage
                    + QStringLiteral(R"(/a"},{"file":"wiring-a.png","title":"3-wire","page":")") + productPage
                    + QStringLiteral(R"(/b"}]}}})"))
                       .toUtf8());
    // A plain white picture is enough for the diagram tab to show something.
    QImage diagram(600, 400, QImage::Format_RGB32);
    diagram.fill(Qt::white);
    ASSERT_TRUE(diagram.save(work.file(QStringLiteral("wiring-a.png")), "PNG"));
    SetPRCatalogFolder(work.path());
    // The parameter list with one PR 4116's parameters.
    ParamDeviceType = QStringLiteral("4116");
    ParamSlaveAddress = 3;
    // Fourteen identical configuration rows; one value is then changed so the rows are not all the
    // same.
    ParamConfigRows = dasa(14, dsa{QStringLiteral("Input"), QStringLiteral("Range"), QStringLiteral("4-20 mA"), QStringLiteral("Input range")});
    ParamConfigRows[8][2] = QStringLiteral("16662");
    // The process row carries the address 40001, which the parameter list's memo must show once
    // the row is chosen.
    ParamProcessRows = {dsa{QStringLiteral("Input value"), QStringLiteral("12.5"), QStringLiteral("Measured input"),
                            QStringLiteral("40001"), QStringLiteral("2"), QStringLiteral("FLOAT")}};
    const QString water = dashboardfixture::Insert(QStringLiteral("products"), {{QStringLiteral("name"), QStringLiteral("Water")},
                                                                              {QStringLiteral("product_type"), QStringLiteral("Lichid")},
                                                                              {QStringLiteral("density"), QStringLiteral("1000")}});
    // An empty id would mean the insert failed, and every product case would then have no row to
    // open.
    ASSERT_FALSE(water.isEmpty());

    // ---- steps of the cases ----
    auto text = [](QDialog *w, const char *name) { return Shown(W<QWidget>(w, name)); };
    // Returns a step that chooses the transformation type and presses create. That yields an empty
    // editor page of that kind.
    auto newTransformation = [](const char *type) {
        return [type](QDialog *w) {
            ChooseItem(W<QComboBox>(w, "cb_type"), QString::fromLatin1(type));
            Press(W<QWidget>(w, "BitBtn_CreateTransf"));
        };
    };
    // A new formula with its name, expression and input variable typed. The cases then type again
    // into one of these fields before pressing Enter.
    auto newFormula = [&](QDialog *w) {
        newTransformation("formula")(w);
        TypeInto(W<QWidget>(w, "LE_formulaName"), QStringLiteral("Flow"));
        TypeInto(W<QWidget>(w, "Memo_formula"), QStringLiteral("q*3"));
        TypeInto(W<QWidget>(w, "Memo_InputVariables"), QStringLiteral("q"));
    };
    // Page 1 is the formula page. The variables memo is only required to start with "q" because
    // Enter in a memo adds a line break.
    auto stillNewFormula = [&](QDialog *w) {
        EXPECT_EQ(W<QStackedWidget>(w, "Notebook_transformTypes")->currentIndex(), 1);
        EXPECT_EQ(S(W<QGroupBox>(w, "gb_formula")->title()), "New formula");
        EXPECT_EQ(S(text(w, "LE_formulaName")), "Flow");
        EXPECT_EQ(S(text(w, "Memo_formula")), "q*3");
        EXPECT_TRUE(text(w, "Memo_InputVariables").startsWith(QStringLiteral("q"))) << S(text(w, "Memo_InputVariables"));
    };
    // Finds the row whose id is the Scale formula and clicks its name column, which loads it for
    // editing.
    auto openScale = [&](QDialog *w) {
        auto *list = W<QTableWidget>(w, "sg_trans_list");
        for (int r = 0; r < list->rowCount(); ++r)
            if (CellText(list, r, 0) == scale)
                ClickCell(list, r, 1);
        ASSERT_EQ(S(W<QGroupBox>(w, "gb_formula")->title()), "Edit Transformation #" + S(scale));
    };
    // The pairs 0;0 and 10;100, each cell ended with Enter.
    auto typedPairs = [&](QDialog *w) {
        newTransformation("table")(w);
        TypeInto(W<QWidget>(w, "LE_tableName"), QStringLiteral("Curve"));
        auto *grid = W<QTableWidget>(w, "sg_tabel");
        // Each pair gets a new line first. Enter after X must open the editor on Y in the same
        // row; if it does not, the wait fails the step.
        for (const auto &[x, y] : {std::pair{"0", "0"}, std::pair{"10", "100"}}) {
            Press(W<QWidget>(w, "BitBtn_tableNewLine"));
            const int row = grid->rowCount() - 1;
            TypeIntoCell(grid, row, 1, QString::fromLatin1(x));
            PressEnter(w);
            ASSERT_TRUE(testsupport::WaitUntil([&] { return EditorOpenAt(grid, row, 2); }, 5000)) << "Enter did not move on to Y";
            KeyClicks(KeyTarget(QApplication::focusWidget()), QString::fromLatin1(y));
            PressEnter(w);
        }
        // The grid must hold exactly the two typed pairs before the case's own Enter is pressed.
        ASSERT_EQ(GridPairs(grid), (TTableRows{{"0", "0"}, {"10", "100"}}));
    };
    auto stillTypedPairs = [&](QDialog *w) {
        // Page 2 is the table page; the save button must still be enabled with unsaved pairs.
        EXPECT_EQ(W<QStackedWidget>(w, "Notebook_transformTypes")->currentIndex(), 2);
        EXPECT_EQ(S(W<QGroupBox>(w, "gb_tabel")->title()), "New table");
        EXPECT_EQ(GridPairs(W<QTableWidget>(w, "sg_tabel")), (TTableRows{{"0", "0"}, {"10", "100"}}));
        EXPECT_TRUE(W<QPushButton>(w, "BitBtn_SaveTable")->isEnabled());
    };
    // Opens the TCP list page and clicks the first row, which must load the PLC into the editor.
    auto openPlc = [&](QDialog *w) {
        auto *lists = W<QTabWidget>(w, "UiConnectionLists");
        ClickTab(lists, lists->indexOf(W<QWidget>(w, "UiTCPPage")));
        ClickCell(W<QTableWidget>(w, "sgTCP"), 0, 0);
        ASSERT_EQ(W<QLabel>(w, "Label_Device_id")->text(), plc);
    };
    auto plcStillOpen = [&](QDialog *w) {
        EXPECT_EQ(W<QLabel>(w, "Label_Device_id")->text(), plc);
        EXPECT_EQ(S(W<QComboBox>(w, "cbMbType")->currentText()), "Modbus TCP");
    };
    // The PLC is opened first because the field values listed belong to the chosen device.
    auto openLevel = [&](QDialog *w) {
        openPlc(w);
        auto *pages = W<QTabWidget>(w, "UiInstrumentsPages");
        ClickTab(pages, pages->indexOf(W<QWidget>(w, "UiFieldValuesPage")));
        ClickCell(W<QTableWidget>(w, "sgReg"), 0, 1);
        ASSERT_EQ(W<QLabel>(w, "Label_Registry_id")->text(), level);
    };
    auto levelStillOpen = [&](QDialog *w) {
        EXPECT_EQ(W<QLabel>(w, "Label_Registry_id")->text(), level);
        EXPECT_EQ(W<QLabel>(w, "Label_Device_id")->text(), plc);
    };
    // Button_Clear empties the device editor, so what follows is a new connection with no id.
    auto newConnection = [](const char *type) {
        return [type](QDialog *w) {
            Press(W<QWidget>(w, "Button_Clear"));
            ChooseItem(W<QComboBox>(w, "cbMbType"), QString::fromLatin1(type));
            TypeInto(W<QWidget>(w, "LeNume"), QStringLiteral("Boiler"));
        };
    };
    auto stillNewConnection = [&](QDialog *w) {
        // An empty id label shows the connection is still unsaved after Enter.
        EXPECT_TRUE(W<QLabel>(w, "Label_Device_id")->text().isEmpty());
        EXPECT_EQ(S(text(w, "LeNume")), "Boiler");
    };
    // Water is the only product row, so row 0 holds it.
    auto openWater = [&](QDialog *w) {
        ClickCell(W<QTableWidget>(w, "GridProducts"), 0, 1);
        ASSERT_EQ(S(text(w, "EditName")), "Water");
    };
    auto waterStillOpen = [&](QDialog *w) {
        EXPECT_EQ(S(W<QLabel>(w, "LabelStatus")->text()), "Editing product ID " + S(water) + ".");
        EXPECT_EQ(S(text(w, "EditDensity")), "1000");
    };
    // New product of the given type; the LPG fields only exist for the "GPL" type.
    auto newProduct = [](const char *type) {
        return [type](QDialog *w) {
            Press(W<QWidget>(w, "ButtonNew"));
            ChooseItem(W<QComboBox>(w, "ComboProductType"), QString::fromLatin1(type));
            TypeInto(W<QWidget>(w, "EditName"), QStringLiteral("Blend"));
        };
    };
    auto stillNewProduct = [&](QDialog *w) {
        EXPECT_EQ(S(W<QLabel>(w, "LabelStatus")->text()), "New product.");
        EXPECT_EQ(S(text(w, "EditName")), "Blend");
    };
    // The indicator manager: Tank chosen, another source chosen for it, so
    // "Apply source" is enabled.
    auto otherSource = [&](QDialog *w) {
        ClickCell(W<QTableWidget>(w, "Grid"), 0, 3);
        // The " |" suffix pins the match to the Pressure id itself, so a longer id sharing its
        // leading digits cannot match.
        ChooseStarting(W<QComboBox>(w, "ComboRegistry"), pressure + QStringLiteral(" |"));
        // Apply source must be enabled, or an Enter that reached it would show nothing.
        ASSERT_TRUE(W<QPushButton>(w, "ButtonApplySource")->isEnabled());
    };
    auto stillOtherSource = [&](QDialog *w) {
        EXPECT_TRUE(W<QComboBox>(w, "ComboRegistry")->currentText().startsWith(pressure + QStringLiteral(" |")))
            << S(W<QComboBox>(w, "ComboRegistry")->currentText());
        EXPECT_TRUE(W<QPushButton>(w, "ButtonApplySource")->isEnabled());
    };
    auto editorOpen = [&](QDialog *w) { EXPECT_TRUE(W<QPushButton>(w, "SaveButton_")->isVisible()); };
    // The PR devices window: "+" on the 4179B opens a new connection.
    auto newPRDevice = [&](QDialog *w) {
        // The "+" sits in column 2 of the 4179B row and opens the network editor for a new device
        // of that model.
        auto *models = W<QTableWidget>(w, "GridDevices");
        for (int r = 0; r < models->rowCount(); ++r)
            if (CellText(models, r, 0) == QLatin1String("4179B"))
                ClickCell(models, r, 2);
        ASSERT_TRUE(W<QWidget>(w, "GroupNetworkEditor")->isVisible());
        TypeInto(W<QWidget>(w, "EditNetworkName"), QStringLiteral("Boiler PR"));
    };
    // Its connection diagram: the model chosen, its variant shown.
    auto prDiagram = [&](QDialog *w) {
        // Column 0 only chooses the model, without opening the network editor.
        auto *models = W<QTableWidget>(w, "GridDevices");
        for (int r = 0; r < models->rowCount(); ++r)
            if (CellText(models, r, 0) == QLatin1String("4179B"))
                ClickCell(models, r, 0);
        auto *pages = W<QTabWidget>(w, "PageDetails");
        ClickTab(pages, pages->indexOf(W<QWidget>(w, "TabDiagram")));
        ChooseStarting(W<QComboBox>(w, "ComboDiagram"), QStringLiteral("2-wire"));
        // The link is enabled, so the empty `opened` list after Enter shows that Enter did not
        // follow it.
        ASSERT_TRUE(W<QPushButton>(w, "LinkProductPage")->isEnabled());
    };
    auto prDiagramShown = [&](QDialog *w) {
        EXPECT_EQ(W<QTabWidget>(w, "PageDetails")->currentWidget(), W<QWidget>(w, "TabDiagram"));
        EXPECT_TRUE(text(w, "ComboDiagram").startsWith(QStringLiteral("2-wire"))) << S(text(w, "ComboDiagram"));
    };
    auto stillNewPRDevice = [&](QDialog *w) {
        EXPECT_TRUE(W<QWidget>(w, "GroupNetworkEditor")->isVisible());
        EXPECT_EQ(S(text(w, "EditNetworkName")), "Boiler PR");
        EXPECT_EQ(S(text(w, "ComboNetworkModel")), "4179B");
    };
    // The parameter list: the register chosen, its command enabled.
    auto chosenParameter = [&](QDialog *w) {
        // Choosing the row enables the indicator command, so its staying unused after Enter is
        // meaningful.
        ClickCell(W<QTableWidget>(w, "GridFullParList"), 0, 0);
        ASSERT_TRUE(W<QPushButton>(w, "ButonNewIndicator")->isEnabled());
    };
    auto stillChosenParameter = [&](QDialog *w) {
        EXPECT_TRUE(W<QPushButton>(w, "ButonNewIndicator")->isEnabled());
        // The memo describes the chosen register, which carries the address 40001.
        EXPECT_TRUE(W<QPlainTextEdit>(w, "Memo1")->toPlainText().contains(QStringLiteral("40001")));
    };
    // The test bench: the page of `control` shown (a calculation done first
    // when `calculate` names its button), and `control` clicked when it is
    // no field to type into.
    QString benchOutput;
    // The tab shown is the control's parent widget, so each named control must sit directly on its
    // page. The output memo and the current density are saved after any calculation, so the
    // after-check can see whether Enter computed anything.
    auto bench = [&](const char *control, const char *calculate, bool click = false) {
        return [&, control, calculate, click](QDialog *w) {
            auto *pages = W<QTabWidget>(w, "UiTestPages");
            ClickTab(pages, pages->indexOf(W<QWidget>(w, control)->parentWidget()));
            if (calculate)
                Press(W<QWidget>(w, calculate));
            if (click)
                ClickOn(W<QWidget>(w, control));
            // Snapshot of what the bench shows before the case's own typing and Enter.
            benchOutput = W<QPlainTextEdit>(w, "Memo2")->toPlainText() + QLatin1Char('|') + text(w, "EditGPLDensNow");
        };
    };
    auto benchUntouched = [&](QDialog *w) {
        EXPECT_EQ(S(W<QPlainTextEdit>(w, "Memo2")->toPlainText() + QLatin1Char('|') + text(w, "EditGPLDensNow")),
                  S(benchOutput));
    };
    // Used where the window has no state beyond the typed field to check.
    auto nothing = [](QDialog *) {};
    // Cases run in this order, each in a freshly opened window. Where `expected` is `{}`, the
    // field must show exactly what was typed.
    const TEnterCase cases[] = {
        // The transformation editor: "Create Transformation" once took the
        // Enter of every field.
        {"formula name", TWindow::Transformations, newFormula, "LE_formulaName", "Flow", {}, stillNewFormula},
        {"formula", TWindow::Transformations, newFormula, "Memo_formula", "q*3", {}, stillNewFormula},
        {"formula variables", TWindow::Transformations, newFormula, "Memo_InputVariables", "q", "q\n", stillNewFormula},
        {"test inputs run the test", TWindow::Transformations, openScale, "UiTestInputs", "3", {},
         [&](QDialog *w) {
             // The Scale formula doubles its input, so typing 3 and pressing Enter must show "= 6"
             // while the editor stays on Scale.
             EXPECT_EQ(S(W<QLabel>(w, "UiTestResult")->text()), "= 6");
             EXPECT_EQ(S(W<QGroupBox>(w, "gb_formula")->title()), "Edit Transformation #" + S(scale));
             EXPECT_EQ(S(text(w, "LE_formulaName")), "Scale");
         }},
        {"table name", TWindow::Transformations, typedPairs, "LE_tableName", "Curve", {}, stillTypedPairs},
        {"X/Y grid without a cell editor", TWindow::Transformations, typedPairs, "sg_tabel", {}, {}, stillTypedPairs},
        {"transformation list", TWindow::Transformations, openScale, "sg_trans_list", {}, {},
         [&](QDialog *w) { EXPECT_EQ(S(W<QGroupBox>(w, "gb_formula")->title()), "Edit Transformation #" + S(scale)); }},
        // The devices window: "New connection" once did.
        {"device name", TWindow::Instruments, openPlc, "LeNume", "PLC renamed", {}, plcStillOpen},
        {"device address", TWindow::Instruments, openPlc, "LEaddress", "127.0.0.2", {}, plcStillOpen},
        {"device port", TWindow::Instruments, openPlc, "LEport", "1502", {}, plcStillOpen},
        {"TCP list", TWindow::Instruments, openPlc, "sgTCP", {}, {}, plcStillOpen},
        {"new device name", TWindow::Instruments, newConnection("Modbus TCP"), "LeNume", "Boiler", {}, stillNewConnection},
        {"new device serial port", TWindow::Instruments,
         [&](QDialog *w) {
             // The serial port field is on the serial page of the device editor, which an RTU
             // connection uses.
             newConnection("Modbus RTU")(w);
             auto *pages = W<QTabWidget>(w, "UiDeviceEditorPages");
             ClickTab(pages, pages->indexOf(W<QWidget>(w, "UiDeviceSerialPage")));
         },
         "cbCOMPort", "/dev/ttyKV9", {}, stillNewConnection},
        {"field value designation", TWindow::Instruments, openLevel, "LEdesignation", "Level 2", {}, levelStillOpen},
        {"field value start address", TWindow::Instruments, openLevel, "LEstartAdr", "7", {}, levelStillOpen},
        {"field value length", TWindow::Instruments, openLevel, "LERegToRead", "1", {}, levelStillOpen},
        {"field value unit", TWindow::Instruments, openLevel, "cbUnits", "mbar", {}, levelStillOpen},
        {"field value list", TWindow::Instruments, openLevel, "sgReg", {}, {}, levelStillOpen},
        {"indicator list", TWindow::Instruments,
         [&](QDialog *w) {
             // The indicator list is on its own page; clicking a row enables its delete button,
             // which must stay unused.
             auto *pages = W<QTabWidget>(w, "UiInstrumentsPages");
             ClickTab(pages, pages->indexOf(W<QWidget>(w, "UiIndicatorsPage")));
             ClickCell(W<QTableWidget>(w, "sgIndicators"), 0, 1);
         },
         "sgIndicators", {}, {}, [&](QDialog *w) { EXPECT_TRUE(W<QPushButton>(w, "but_DELIndicator")->isEnabled()); }},
        // The measured products: "New" once did.
        {"product name", TWindow::Products, openWater, "EditName", "Sea water", {}, waterStillOpen},
        {"product density", TWindow::Products, openWater, "EditDensity", "1025", {},
         [&](QDialog *w) { EXPECT_EQ(S(text(w, "EditName")), "Water"); }},
        {"new product name", TWindow::Products, newProduct("Lichid"), "EditName", "Blend", {}, stillNewProduct},
        {"new product density", TWindow::Products, newProduct("Lichid"), "EditDensity", "870", {}, stillNewProduct},
        {"LPG density at 15 C", TWindow::Products, newProduct("GPL"), "EditDensity15", "550", {}, stillNewProduct},
        {"LPG butane", TWindow::Products, newProduct("GPL"), "EditButane", "30", {}, stillNewProduct},
        {"LPG propane", TWindow::Products, newProduct("GPL"), "EditPropane", "70", {}, stillNewProduct},
        {"LPG isobutane share", TWindow::Products, newProduct("GPL"), "EditButaneIsobutanePercent", "40", {}, stillNewProduct},
        {"LPG pressure tolerance", TWindow::Products, newProduct("GPL"), "EditGasPressureTolerancePercent", "6", {},
         stillNewProduct},
        {"product list", TWindow::Products, openWater, "GridProducts", {}, {}, waterStillOpen},
        {"indicator list of the assignment", TWindow::Products,
         [&](QDialog *w) { ClickCell(W<QTableWidget>(w, "GridIndicators"), 0, 1); }, "GridIndicators", {}, {},
         [&](QDialog *w) { EXPECT_EQ(S(text(w, "EditName")), "Water"); }},
        // The help window's "Close" did too.
        {"help search", TWindow::Help, [](QDialog *) {}, "SearchEdit", "gauge", {}, [](QDialog *) {}},
        // The indicator manager: "Apply source" did.
        {"manager source", TWindow::IndicatorsManager, otherSource, "ComboRegistry", {}, {}, stillOtherSource},
        {"manager source type", TWindow::IndicatorsManager,
         [&](QDialog *w) {
             otherSource(w);
             // Reached with Shift+Tab, because a click on the list would open it and choose from
             // it.
             TabTo(w, W<QWidget>(w, "ComboSourceType"), true);
         },
         "ComboSourceType", {}, {}, stillOtherSource},
        {"manager indicator type", TWindow::IndicatorsManager,
         [&](QDialog *w) {
             otherSource(w);
             // Changing the indicator type must leave the source chosen just before untouched.
             ChooseItem(W<QComboBox>(w, "ComboIndicatorType"), QStringLiteral("text"));
         },
         "ComboIndicatorType", {}, {}, stillOtherSource},
        {"manager list", TWindow::IndicatorsManager,
         [&](QDialog *w) {
             otherSource(w);
             // Tab, not a click, so no other row of the grid gets chosen.
             TabTo(w, W<QWidget>(w, "Grid"));
         },
         "Grid", {}, {}, stillOtherSource},
        // The indicator editor: its "Save" did.
        {"editor loop name", TWindow::IndicatorEditor, nothing, "LabeledEditLoopName", "Tank 2", {}, editorOpen},
        {"editor minimum", TWindow::IndicatorEditor, nothing, "minval", "5", {}, editorOpen},
        {"editor maximum", TWindow::IndicatorEditor, nothing, "maxval", "50", {}, editorOpen},
        {"editor unit", TWindow::IndicatorEditor, nothing, "unitati", "mbar", {}, editorOpen},
        {"editor top margin", TWindow::IndicatorEditor, nothing, "SpinEditEx_topMargin", "7", {}, editorOpen},
        {"editor sample value", TWindow::IndicatorEditor, nothing, "Edit_valueUnit", "12.5", {}, editorOpen},
        // The options: "Save" did.
        {"options serial port", TWindow::Options, nothing, "ComPort", "/dev/ttyUSB3", {}, nothing},
        {"options time-out", TWindow::Options, nothing, "TCPTimeout", "2500", {}, nothing},
        {"options indicator size", TWindow::Options, nothing, "Scaling", "120", {}, nothing},
        {"options Open-Meteo interval", TWindow::Options, nothing, "OpenMeteoInterval", "45", {}, nothing},
        {"options text size", TWindow::Options,
         [](QDialog *w) { ChooseItem(W<QComboBox>(w, "TextSizeCombo"), QStringLiteral("150%")); }, "TextSizeCombo", {}, {},
         [](QDialog *w) { EXPECT_EQ(S(W<QComboBox>(w, "TextSizeCombo")->currentText()), "150%"); }},
        // The PR devices window: "Open product page" did.
        {"PR device name", TWindow::PRDevices, newPRDevice, "EditNetworkName", "Boiler PR", {}, stillNewPRDevice},
        {"PR slave address", TWindow::PRDevices, newPRDevice, "EditNetworkAddress", "5", {}, stillNewPRDevice},
        {"PR serial port", TWindow::PRDevices, newPRDevice, "ComboNetworkPort", "/dev/ttyKV7", {}, stillNewPRDevice},
        {"PR baud rate", TWindow::PRDevices, newPRDevice, "ComboNetworkBaud", "19200", {}, stillNewPRDevice},
        {"PR diagram variant", TWindow::PRDevices, prDiagram, "ComboDiagram", {}, {}, prDiagramShown},
        {"PR diagram zoom", TWindow::PRDevices,
         [&](QDialog *w) {
             // The diagram is shown first, then the zoom is changed, so Enter lands on the zoom
             // list.
             prDiagram(w);
             ChooseItem(W<QComboBox>(w, "ComboZoom"), QStringLiteral("150%"));
         },
         "ComboZoom", {}, {}, prDiagramShown},
        // The parameter list: "Create an indicator" did.
        {"process parameters", TWindow::ParamList, chosenParameter, "GridFullParList", {}, {}, stillChosenParameter},
        {"configuration parameters", TWindow::ParamList,
         [&](QDialog *w) {
             chosenParameter(w);
             auto *pages = W<QTabWidget>(w, "PageControl");
             ClickTab(pages, pages->indexOf(W<QWidget>(w, "TabConfig")));
             // Reached by Tab for the same reason: a click would choose a configuration row.
             TabTo(w, W<QWidget>(w, "GridFullConfig"));
         },
         "GridFullConfig", {}, {}, stillChosenParameter},
        // The calculation test bench: "Button1" did where it is shown.
        {"bench LPG temperature", TWindow::TestBench, bench("GroupBoxGPLDensity", nullptr), "EditGPLTi", "15", {},
         benchUntouched},
        {"bench LPG density at 15 C", TWindow::TestBench, bench("GroupBoxGPLDensity", "ButtonGPLCalc"), "EditGPLDens15C",
         "550", {}, benchUntouched},
        {"bench Open-Meteo latitude", TWindow::TestBench, bench("GroupBoxOpenMeteo", nullptr), "EditMeteoLat", "45.1", {},
         benchUntouched},
        {"bench gas temperature", TWindow::TestBench, bench("GroupBoxFazaGazPres", nullptr), "EditFazaGazTemp", "20", {},
         benchUntouched},
        {"bench diagnostics output", TWindow::TestBench, bench("Memo2", nullptr, true), "Memo2", {}, {}, benchUntouched},
    };

    // Each case opens its window again, so state from the previous case does not carry over. A
    // failed step inside `before` only leaves that lambda, so HasFatalFailure stops the whole test
    // there.
    for (const TEnterCase &c : cases) {
        SCOPED_TRACE(c.name);
        QDialog *w = Open(c.window);
        c.before(w);
        if (::testing::Test::HasFatalFailure())
            return;
        auto *field = W<QWidget>(w, c.field);
        ASSERT_NE(field, nullptr);
        // Typed after `before`, so the field holds the case's own text when Enter comes.
        if (!c.typed.isNull())
            TypeInto(field, c.typed);
        // The snapshots and the cleared recorders are taken after the typing, so only Enter's own
        // effects are compared.
        const QString records = Records();
        const QStringList windows = OpenWindows();
        questions.clear();
        messages.clear();
        opened.clear();
        prompter.Questions.clear();
        // For combo boxes and spin boxes the focus sits in an inner editor, so a child of the
        // field also counts.
        ASSERT_TRUE(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()))
            << NameOf(QApplication::focusWidget()) << " has the focus";
        PressEnter(w);
        EXPECT_TRUE(w->isVisible()) << "Enter closed the window";
        if (!c.typed.isNull()) {
            // Memos and similar fields may add to what was typed; `expected` gives that text where
            // it differs.
            EXPECT_EQ(S(Shown(field)), S(c.expected.isNull() ? c.typed : c.expected));
        }
        EXPECT_EQ(S(Records()), S(records));
        EXPECT_EQ(OpenWindows(), windows);
        EXPECT_TRUE(opened.isEmpty()) << S(opened.join('\n'));
        EXPECT_TRUE(messages.isEmpty()) << S(messages.join('\n'));
        EXPECT_TRUE(questions.isEmpty()) << S(questions.join('\n'));
        EXPECT_TRUE(prompter.Questions.isEmpty()) << S(prompter.Questions.join('\n'));
        // The window-specific check runs last, after the common ones.
        c.after(w);
    }
}

// Enter in the X/Y grid moves on as after a commit, right, then down, also
// when no cell editor is open.
TEST_F(EnterKeys, XYGridEnterAdvancesRightThenDown)
{
    // Two empty table rows with the first cell current. Each Enter must make the next cell current
    // and open its editor: right along the row, then on to column 1 of the next row, skipping
    // column 0. Esc closes each editor without closing the window. Enter on the last cell neither
    // moves nor adds a row.
    QDialog *w = Open(TWindow::Transformations);
    ChooseItem(W<QComboBox>(w, "cb_type"), QStringLiteral("table"));
    Press(W<QWidget>(w, "BitBtn_CreateTransf"));
    auto *grid = W<QTableWidget>(w, "sg_tabel");
    Press(W<QWidget>(w, "BitBtn_tableNewLine"));
    Press(W<QWidget>(w, "BitBtn_tableNewLine"));
    ClickCell(grid, 0, 0);
    const struct {
        int row, column;
    } steps[] = {{0, 1}, {0, 2}, {1, 1}, {1, 2}};
    for (const auto &s : steps) {
        PressEnter(w);
        // The wait reports the cell actually reached, so a wrong step shows where Enter went.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return grid->currentRow() == s.row && grid->currentColumn() == s.column; }, 5000))
            << "at " << grid->currentRow() << "," << grid->currentColumn() << " instead of " << s.row << "," << s.column;
        // The cell's editor is open: Esc leaves it as it was.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return EditorOpenAt(grid, s.row, s.column); }, 5000));
        // Esc goes to the cell editor, so it cancels the edit instead of reaching the window's Esc
        // rule.
        KeyClick(KeyTarget(QApplication::focusWidget()), Qt::Key_Escape);
        QApplication::processEvents();
        ASSERT_TRUE(w->isVisible());
    }
    // The last cell: Enter stays there.
    PressEnter(w);
    // Row 1, column 2 is the last cell; Enter there keeps it current.
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), 2);
    // Still two rows: Enter on the last cell must not append a line.
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(W<QStackedWidget>(w, "Notebook_transformTypes")->currentIndex(), 2);
}

// The buttons that are their dialog's default answer Enter from its field.
TEST_F(EnterKeys, DefaultButtonsStillAnswerEnter)
{
    // The PR save confirmation: Enter is "Save device".
    {
        // The dialog is driven from inside its own modal loop. When the confirmation dialog
        // appears, Enter is pressed in it and it is closed if it is still open. The function then
        // must report true and set `create`, which only the save button's answer can bring about.
        TPRNetworkDevice device;
        device.Name = QStringLiteral("Tank");
        device.Port = QStringLiteral("/dev/ttyUSB0");
        // Set only if the dialog was really shown, so a return value reached without it is caught.
        bool reached = false;
        testsupport::WhenModalOfType<TFormPRSaveConfirmation>([&] {
            reached = true;
            QPointer<QWidget> d = QApplication::activeModalWidget();
            PressEnter(d);
            CloseIfOpen(d);
        });
        bool create = false;
        EXPECT_TRUE(ConfirmPRDeviceSave(nullptr, device, 2, create));
        EXPECT_TRUE(reached);
        EXPECT_TRUE(create);
    }
    // The panel appearance: a border typed, Enter is "Save".
    {
        // The owner is on the screen, so the dialog opens over it.
        QWidget host;
        // A shown owner with a size, so the dialog opens over a visible window.
        host.setGeometry(300, 200, 200, 320);
        host.show();
        // Five panels stacked 60 pixels apart in the 320-pixel owner.
        TDashboardPanels panels{};
        for (int e = 0; e < 5; ++e) {
            panels[e] = new TDashboardPanel(&host);
            panels[e]->setGeometry(0, 60 * e, 200, 50);
        }
        TDashboardFills fills{};
        DefaultPanelFills(fills);
        testsupport::WhenModalOfType<TFormPanelAppearance>([&] {
            auto *d = qobject_cast<TFormPanelAppearance *>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            QPointer<QWidget> guard = d;
            // The bottom border is typed as 3, so Enter must save that value and not the default.
            TypeInto(d->BorderSpins[deBottom], QStringLiteral("3"));
            PressEnter(d);
            CloseIfOpen(guard);
        });
        // Both the returned fills and the stored ones must carry the 3, which shows that Enter
        // both accepted and stored the dialog.
        EXPECT_TRUE(ShowPanelAppearanceDialog(&host, panels, fills, deBottom));
        EXPECT_EQ(fills[deBottom].BorderWidth, 3);
        TDashboardFills stored;
        QString error;
        ASSERT_TRUE(LoadPanelFills(stored, error)) << S(error);
        EXPECT_EQ(stored[deBottom].BorderWidth, 3);
    }
    // The service password: typed, Enter is "OK".
    {
        TFormOptions options;
        // The first lambda is polled until the password dialog is the active modal widget; the
        // second then types the password and presses Enter in it.
        testsupport::WhenReady(
            [] {
                QWidget *d = QApplication::activeModalWidget();
                return d && d->objectName() == QLatin1String("ServicePasswordDialog");
            },
            [] {
                QPointer<QWidget> d = QApplication::activeModalWidget();
                TypeInto(W<QWidget>(d, "ServicePasswordEdit"), QStringLiteral("Secret 1"));
                PressEnter(d);
                CloseIfOpen(d);
            });
        QString password;
        // The dialog must return true and hand back exactly the typed text, which only its OK
        // answer provides.
        EXPECT_TRUE(options.ShowServicePasswordDialog(password));
        EXPECT_EQ(S(password), "Secret 1");
    }
}

} // namespace
