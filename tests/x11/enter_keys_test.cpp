// Enter in the fields and grids of the transformations, devices and
// measured-products windows, under a real X server with a window manager:
// keys go to the focused control through the window system. After typing,
// Enter keeps what was typed, opens or makes no record, empties nothing and
// asks nothing; where a field has its own Enter (the test inputs run the
// test, the X/Y grid moves on) it does that. The buttons that are the
// default of their dialog on purpose still answer Enter.
#include "../config/InstrumentsFixture.h"
#include "ModalStep.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "TransformationRows.h"
#include "UnitPRSaveConfirmation.h"
#include "UnitPanelAppearance.h"
#include "UnitPlainMessage.h"
#include "UnitSchema.h"
#include "UnitStartup.h"
#include "UnitUiHelp.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiWidgets.h"
#include "UserInput.h"
#include "functions4all.h"
#include "unitInstruments.h"
#include "unitTransformationsStore.h"
#include "unitOptions.h"
#include "unitProductsManager.h"
#include "unittransformations.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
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

std::string S(const QString &s) { return s.toStdString(); }

using instrumentsfixture::One;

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
    ASSERT_TRUE(testsupport::WaitUntil(
        [window] { return QGuiApplication::focusWindow() == window->window()->windowHandle(); }, 5000))
        << NameOf(window) << " does not have the focus";
    KeyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// A dialog that a failed step left open is closed, so its caller goes on.
void CloseIfOpen(const QPointer<QWidget> &dialog)
{
    if (auto *d = qobject_cast<QDialog *>(dialog.data()); d && d->isVisible())
        d->reject();
}

// What a field shows: an edit's text, an editable list's text, a memo's lines.
QString Shown(QWidget *field)
{
    if (auto *e = qobject_cast<QLineEdit *>(field))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(field))
        return c->currentText();
    if (auto *m = qobject_cast<QPlainTextEdit *>(field))
        return m->toPlainText();
    return QString();
}

// The records a stray button would make or remove.
QString Records()
{
    return One(QStringLiteral("SELECT (SELECT COUNT(*) FROM `transformations_all`)||'|'||(SELECT COUNT(*) FROM `net`)||'|'||"
                              "(SELECT COUNT(*) FROM `registers`)||'|'||(SELECT COUNT(*) FROM `indicator`)||'|'||"
                              "(SELECT COUNT(*) FROM `products`)"));
}

// A cell of the X/Y grid typed as a person does: F2 opens its editor.
void TypeIntoCell(QTableWidget *grid, int row, int column, const QString &text)
{
    ClickCell(grid, row, column);
    KeyClick(KeyTarget(grid), Qt::Key_F2);
    ASSERT_TRUE(testsupport::WaitUntil(
        [grid] {
            QWidget *f = QApplication::focusWidget();
            return qobject_cast<QLineEdit *>(f) && f->parentWidget() == grid->viewport();
        },
        5000));
    KeyClicks(KeyTarget(QApplication::focusWidget()), text);
}

// Typing goes on in the editor that Enter opened on the next cell.
bool EditorOpenAt(QTableWidget *grid, int row, int column)
{
    QWidget *f = QApplication::focusWidget();
    return qobject_cast<QLineEdit *>(f) && f->parentWidget() == grid->viewport() && grid->currentRow() == row
           && grid->currentColumn() == column;
}

TTableRows GridPairs(QTableWidget *grid)
{
    TTableRows rows;
    for (int r = 0; r < grid->rowCount(); ++r)
        rows << QStringList{CellText(grid, r, 1), CellText(grid, r, 2)};
    return rows;
}

enum class TWindow { Transformations, Instruments, Products, Help };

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
    QString typed;
    QString expected;
    std::function<void(QDialog *)> after;
};

class EnterKeys : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        RegisterUiServices();
        InitUiLanguage(QStringLiteral("en"));
        dashboardfixture::AddProgramColumns();
        EnsureUnitsTable();
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        SetPlainQuestionSink([this](const QString &title, const QString &text) {
            questions << title + QStringLiteral(" | ") + text;
            return true;
        });
    }
    void TearDown() override
    {
        window.reset();
        SetPlainQuestionSink(nullptr);
        SetPlainMessageSink(nullptr);
        SetUserPrompter(nullptr);
    }
    QDialog *Open(TWindow which)
    {
        window.reset();
        switch (which) {
        case TWindow::Transformations:
            window = std::make_unique<TForm_Transformations>();
            break;
        case TWindow::Instruments: {
            auto *f = new TFormInstruments;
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
        }
        window->show();
        window->activateWindow();
        EXPECT_TRUE(testsupport::WaitUntil([this] { return QApplication::activeWindow() == window.get(); }, 10000));
        return window.get();
    }

    testsupport::ScriptedPrompter prompter;
    QStringList messages, questions;
    std::unique_ptr<QDialog> window;
};

TEST_F(EnterKeys, KeepWhatWasTypedInEveryFieldAndGrid)
{
    using namespace transformationrows;
    EnsureTransformationStore();
    const QString scale = Formula(QStringLiteral("Scale"), QStringLiteral("x"), QStringLiteral("x*2"));
    const QString plc = dashboardfixture::AddTcpDevice(QStringLiteral("PLC A"), QStringLiteral("127.0.0.1"));
    const QString level = dashboardfixture::AddRegister(plc, QStringLiteral("Level"));
    dashboardfixture::AddIndicator({{QStringLiteral("linked_registry"), level}, {QStringLiteral("titlu"), QStringLiteral("Tank")}});
    const QString water = dashboardfixture::Insert(QStringLiteral("products"), {{QStringLiteral("name"), QStringLiteral("Water")},
                                                                              {QStringLiteral("product_type"), QStringLiteral("Lichid")},
                                                                              {QStringLiteral("density"), QStringLiteral("1000")}});
    ASSERT_FALSE(water.isEmpty());

    // ---- steps of the cases ----
    auto text = [](QDialog *w, const char *name) { return Shown(W<QWidget>(w, name)); };
    auto newTransformation = [](const char *type) {
        return [type](QDialog *w) {
            ChooseItem(W<QComboBox>(w, "cb_type"), QString::fromLatin1(type));
            Press(W<QWidget>(w, "BitBtn_CreateTransf"));
        };
    };
    auto newFormula = [&](QDialog *w) {
        newTransformation("formula")(w);
        TypeInto(W<QWidget>(w, "LE_formulaName"), QStringLiteral("Flow"));
        TypeInto(W<QWidget>(w, "Memo_formula"), QStringLiteral("q*3"));
        TypeInto(W<QWidget>(w, "Memo_InputVariables"), QStringLiteral("q"));
    };
    auto stillNewFormula = [&](QDialog *w) {
        EXPECT_EQ(W<QStackedWidget>(w, "Notebook_transformTypes")->currentIndex(), 1);
        EXPECT_EQ(S(W<QGroupBox>(w, "gb_formula")->title()), "New formula");
        EXPECT_EQ(S(text(w, "LE_formulaName")), "Flow");
        EXPECT_EQ(S(text(w, "Memo_formula")), "q*3");
        EXPECT_TRUE(text(w, "Memo_InputVariables").startsWith(QStringLiteral("q"))) << S(text(w, "Memo_InputVariables"));
    };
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
        for (const auto &[x, y] : {std::pair{"0", "0"}, std::pair{"10", "100"}}) {
            Press(W<QWidget>(w, "BitBtn_tableNewLine"));
            const int row = grid->rowCount() - 1;
            TypeIntoCell(grid, row, 1, QString::fromLatin1(x));
            PressEnter(w);
            ASSERT_TRUE(testsupport::WaitUntil([&] { return EditorOpenAt(grid, row, 2); }, 5000)) << "Enter did not move on to Y";
            KeyClicks(KeyTarget(QApplication::focusWidget()), QString::fromLatin1(y));
            PressEnter(w);
        }
        ASSERT_EQ(GridPairs(grid), (TTableRows{{"0", "0"}, {"10", "100"}}));
    };
    auto stillTypedPairs = [&](QDialog *w) {
        EXPECT_EQ(W<QStackedWidget>(w, "Notebook_transformTypes")->currentIndex(), 2);
        EXPECT_EQ(S(W<QGroupBox>(w, "gb_tabel")->title()), "New table");
        EXPECT_EQ(GridPairs(W<QTableWidget>(w, "sg_tabel")), (TTableRows{{"0", "0"}, {"10", "100"}}));
        EXPECT_TRUE(W<QPushButton>(w, "BitBtn_SaveTable")->isEnabled());
    };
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
    auto newConnection = [](const char *type) {
        return [type](QDialog *w) {
            Press(W<QWidget>(w, "Button_Clear"));
            ChooseItem(W<QComboBox>(w, "cbMbType"), QString::fromLatin1(type));
            TypeInto(W<QWidget>(w, "LeNume"), QStringLiteral("Boiler"));
        };
    };
    auto stillNewConnection = [&](QDialog *w) {
        EXPECT_TRUE(W<QLabel>(w, "Label_Device_id")->text().isEmpty());
        EXPECT_EQ(S(text(w, "LeNume")), "Boiler");
    };
    auto openWater = [&](QDialog *w) {
        ClickCell(W<QTableWidget>(w, "GridProducts"), 0, 1);
        ASSERT_EQ(S(text(w, "EditName")), "Water");
    };
    auto waterStillOpen = [&](QDialog *w) {
        EXPECT_EQ(S(W<QLabel>(w, "LabelStatus")->text()), "Editing product ID " + S(water) + ".");
        EXPECT_EQ(S(text(w, "EditDensity")), "1000");
    };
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
    const TEnterCase cases[] = {
        // The transformation editor: "Create Transformation" once took the
        // Enter of every field.
        {"formula name", TWindow::Transformations, newFormula, "LE_formulaName", "Flow", {}, stillNewFormula},
        {"formula", TWindow::Transformations, newFormula, "Memo_formula", "q*3", {}, stillNewFormula},
        {"formula variables", TWindow::Transformations, newFormula, "Memo_InputVariables", "q", "q\n", stillNewFormula},
        {"test inputs run the test", TWindow::Transformations, openScale, "UiTestInputs", "3", {},
         [&](QDialog *w) {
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
    };

    for (const TEnterCase &c : cases) {
        SCOPED_TRACE(c.name);
        QDialog *w = Open(c.window);
        c.before(w);
        if (::testing::Test::HasFatalFailure())
            return;
        auto *field = W<QWidget>(w, c.field);
        ASSERT_NE(field, nullptr);
        if (!c.typed.isNull())
            TypeInto(field, c.typed);
        const QString records = Records();
        questions.clear();
        prompter.Questions.clear();
        ASSERT_TRUE(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()))
            << NameOf(QApplication::focusWidget()) << " has the focus";
        PressEnter(w);
        EXPECT_TRUE(w->isVisible()) << "Enter closed the window";
        if (!c.typed.isNull()) {
            EXPECT_EQ(S(Shown(field)), S(c.expected.isNull() ? c.typed : c.expected));
        }
        EXPECT_EQ(S(Records()), S(records));
        EXPECT_TRUE(questions.isEmpty()) << S(questions.join('\n'));
        EXPECT_TRUE(prompter.Questions.isEmpty()) << S(prompter.Questions.join('\n'));
        c.after(w);
    }
}

// Enter in the X/Y grid moves on as after a commit, right, then down, also
// when no cell editor is open.
TEST_F(EnterKeys, XYGridEnterAdvancesRightThenDown)
{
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
        ASSERT_TRUE(testsupport::WaitUntil([&] { return grid->currentRow() == s.row && grid->currentColumn() == s.column; }, 5000))
            << "at " << grid->currentRow() << "," << grid->currentColumn() << " instead of " << s.row << "," << s.column;
        // The cell's editor is open: Esc leaves it as it was.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return EditorOpenAt(grid, s.row, s.column); }, 5000));
        KeyClick(KeyTarget(QApplication::focusWidget()), Qt::Key_Escape);
        QApplication::processEvents();
        ASSERT_TRUE(w->isVisible());
    }
    // The last cell: Enter stays there.
    PressEnter(w);
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), 2);
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(W<QStackedWidget>(w, "Notebook_transformTypes")->currentIndex(), 2);
}

// The buttons that are their dialog's default answer Enter from its field.
TEST_F(EnterKeys, DefaultButtonsStillAnswerEnter)
{
    // The PR save confirmation: Enter is "Save device".
    {
        TPRNetworkDevice device;
        device.Name = QStringLiteral("Tank");
        device.Port = QStringLiteral("/dev/ttyUSB0");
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
        host.setGeometry(300, 200, 200, 320);
        host.show();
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
            TypeInto(d->BorderSpins[deBottom], QStringLiteral("3"));
            PressEnter(d);
            CloseIfOpen(guard);
        });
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
        EXPECT_TRUE(options.ShowServicePasswordDialog(password));
        EXPECT_EQ(S(password), "Secret 1");
    }
}

} // namespace
