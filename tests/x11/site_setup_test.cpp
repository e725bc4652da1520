// A small site set up as a person does it, under a real X server with a
// window manager: only mouse clicks on visible controls, typed text, Enter
// and Esc. The main window's own commands open the windows; the program's
// real questions are answered by clicking their buttons. The site: a MODBUS
// TCP device (the libmodbus slave), a field value, the formula x/(a-b), u+v and
// two constants, a plan of two operations (three inputs, then two) whose
// inputs are chosen on their tabs, an indicator from the plan, and the right
// value on the dashboard. On the way
// an Esc on an open drop-down list leaves its window open with its text, and
// the program logs no Qt warning.
#include "../app/MainWindowFixture.h"
#include "../peers/ModbusPeers.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitAppPrompter.h"
#include "UnitConfigCommands.h"
#include "UnitDashboardWidgets.h"
#include "UnitMainMenu.h"
#include "UnitServicesCommands.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UserInput.h"
#include "functions4all.h"
#include "unitIndicatorsManager.h"
#include "unitInstruments.h"
#include "unitInstrumentsModel.h"
#include "unitNewIndicator.h"
#include "unitcalculations.h"
#include "unittransformations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace userinput;

namespace {

std::string S(const QString &s) { return s.toStdString(); }

QStringList *g_warnings = nullptr;

void CollectWarnings(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg && g_warnings)
        *g_warnings << msg;
}

template <typename T>
T *W(QWidget *window, const char *name)
{
    T *w = window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Lets the window system and the program's timers run for a while.
void Settle(int ms = 150) { QTest::qWait(ms); }

// A key as the window system hands it over: to the window with the focus.
void PressKey(Qt::Key key)
{
    QWindow *target = QGuiApplication::focusWindow();
    ASSERT_NE(target, nullptr);
    KeyClick(target, key);
    QApplication::processEvents();
}

// The one item of the list that starts with `start`.
QString ItemStartingWith(QComboBox *combo, const QString &start)
{
    QString found;
    for (int i = 0; combo && i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(start)) {
            EXPECT_TRUE(found.isEmpty()) << S(start) << " is not one item";
            found = combo->itemText(i);
        }
    EXPECT_FALSE(found.isEmpty()) << (combo ? S(combo->objectName()) : std::string()) << " has no " << S(start);
    return found;
}

void ChooseStarting(QWidget *window, const char *combo, const QString &start)
{
    auto *c = W<QComboBox>(window, combo);
    const QString item = ItemStartingWith(c, start);
    if (!item.isEmpty())
        ChooseItem(c, item);
}

// Answers the program's questions and messages by clicking Yes or OK, as the
// technician setting up the site does, and keeps their texts.
class DialogAnswerer {
public:
    DialogAnswerer()
    {
        timer_.setInterval(40);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }
    QStringList Seen;

private:
    void Answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || busy_)
            return;
        QAbstractButton *yes = nullptr;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            yes = box->button(QMessageBox::Yes);
            if (!yes)
                yes = box->button(QMessageBox::Ok);
            if (yes)
                Seen << box->text();
        } else if (modal->objectName() == QLatin1String("Form2")) {
            yes = modal->findChild<QAbstractButton *>(QStringLiteral("OKButton"));
            Seen << QStringLiteral("Form2");
        }
        if (!yes || !Reachable(yes))
            return;
        busy_ = true;
        TryClickAt(yes, yes->rect().center());
        busy_ = false;
    }
    QTimer timer_;
    bool busy_ = false;
};

// Clicks the main window's command; once its window is shown and active,
// `act` works in it (inside the window's own event loop). A window still
// open afterwards is closed with Esc.
void WithWindow(QWidget *command, const std::function<QDialog *()> &window, const std::function<void(QDialog *)> &act)
{
    bool acted = false;
    QTimer poll;
    poll.setInterval(30);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog *w = window();
        if (acted || !w || !w->isVisible() || QApplication::activeWindow() != w)
            return;
        acted = true;
        poll.stop();
        Settle();
        act(w);
        for (int i = 0; i < 3 && w->isVisible(); ++i) {
            Settle();
            if (QGuiApplication::focusWindow() == w->windowHandle())
                PressKey(Qt::Key_Escape);
        }
        EXPECT_FALSE(w->isVisible()) << S(w->objectName()) << " did not close";
    });
    poll.start();
    Press(command);
    EXPECT_TRUE(acted) << "the window never showed";
}

class SiteSetup : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        g_warnings = &warnings;
        previousHandler = qInstallMessageHandler(CollectWarnings);
        RegisterUiServices();
        InitUiLanguage(QStringLiteral("en"));
        InstallAppPrompter();
        InstallConfigCommands();
        InstallServicesCommands();
    }
    void TearDown() override
    {
        if (main) {
            main->Timer1->stop();
            EXPECT_TRUE(main->WaitForModbusThreadToStop(30000));
            main.reset();
            Form1 = nullptr;
        }
        delete FormInstruments;
        delete Form_Transformations;
        delete FormIndicatorsManager;
        delete Form_Calculations;
        delete FormNewIndicator;
        SetUserPrompter(nullptr);
        qInstallMessageHandler(previousHandler);
        g_warnings = nullptr;
    }
    TForm1 &OpenMain()
    {
        main = mainwindowfixture::MakeMainWindow(QSize(1400, 900));
        InstallMainMenuCommands(main.get());
        main->show();
        main->activateWindow();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return QApplication::activeWindow() == main.get(); }, 5000));
        Settle(300);
        return *main;
    }
    QWidget *Command(const char *name) { return W<QWidget>(main.get(), name); }
    // What the indicator's gauge shows, seen on its page, gone to by the page bar.
    QString Shown(const QString &title) const
    {
        for (int r = 0; r < IndicatorRows.size(); ++r)
            if (IndicatorRows.at(r).value(ir::Titlu) == title && main) {
                mainwindowfixture::ShowPageOf(*main, r);
                if (IndicatorGauges.value(r) && IndicatorGauges[r]->isVisible())
                    return IndicatorGauges[r]->tickCenterText();
            }
        return QString();
    }

    QStringList warnings;
    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<TForm1> main;
};

TEST_F(SiteSetup, ByMouseAndKeyboardOnly)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The tank: level 200 (raw units) in holding register 5.
    modbuspeers::SlaveProcess plc;
    QString error;
    ASSERT_TRUE(plc.startTcp({QStringLiteral("--regs"), QStringLiteral("5=200")}, error)) << S(error);
    DialogAnswerer answers;
    OpenMain();

    // ---- the device and its field value ----
    WithWindow(Command("UiCommandInstruments"), [] { return FormInstruments; }, [&](QDialog *w) {
        Press(W<QWidget>(w, "Button_Clear"));
        ChooseItem(W<QComboBox>(w, "cbMbType"), kModbusTcp);
        TypeInto(W<QWidget>(w, "LeNume"), QStringLiteral("Tank PLC"));
        // Esc on an open list closes the list only: the window and what was
        // typed stay.
        auto *type = W<QComboBox>(w, "cbMbType");
        ClickOn(type);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return type->view()->isVisible(); }, 3000));
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return QGuiApplication::focusWindow() == type->view()->window()->windowHandle(); }, 3000));
        PressKey(Qt::Key_Escape);
        Settle();
        ASSERT_TRUE(w->isVisible()) << "Esc on the open list closed the devices window";
        EXPECT_FALSE(type->view()->isVisible());
        EXPECT_EQ(W<QLineEdit>(w, "LeNume")->text(), QStringLiteral("Tank PLC"));
        EXPECT_EQ(type->currentText(), kModbusTcp);

        TypeInto(W<QWidget>(w, "LEaddress"), QStringLiteral("127.0.0.1"));
        TypeInto(W<QWidget>(w, "LEport"), QString::number(plc.port()));
        auto *active = W<QCheckBox>(w, "rbActive");
        if (!active->isChecked())
            ClickOn(active);
        Press(W<QWidget>(w, "ButtonSave"));
        Settle();

        // The saved device is chosen in its list, then its field value made.
        auto *lists = W<QTabWidget>(w, "UiConnectionLists");
        ClickTab(lists, lists->indexOf(W<QWidget>(w, "UiTCPPage")));
        ClickCell(W<QTableWidget>(w, "sgTCP"), 0, 1);
        auto *pages = W<QTabWidget>(w, "UiInstrumentsPages");
        ClickTab(pages, pages->indexOf(W<QWidget>(w, "UiFieldValuesPage")));
        Press(W<QWidget>(w, "UiNewRegister"));
        TypeInto(W<QWidget>(w, "LEdesignation"), QStringLiteral("Level"));
        TypeInto(W<QWidget>(w, "LEstartAdr"), QStringLiteral("5"));
        TypeInto(W<QWidget>(w, "LERegToRead"), QStringLiteral("1"));
        ChooseItem(W<QComboBox>(w, "cbDataFormat"), QStringLiteral("INTEGER"));
        TypeInto(W<QWidget>(w, "cbUnits"), QStringLiteral("mm"));
        Press(W<QWidget>(w, "butSaveReg"));
        Settle();
    });
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `registers` WHERE `designation`='Level'"));
    ASSERT_EQ(rows.size(), 1) << S(answers.Seen.join('|'));
    const QString level = rows.first().value(0);

    // ---- the formula and its two constants ----
    WithWindow(Command("UiCommandTransformations"), [] { return Form_Transformations; }, [&](QDialog *w) {
        auto formula = [&](const QString &name, const QString &text, const QString &variables) {
            ChooseItem(W<QComboBox>(w, "cb_type"), QStringLiteral("formula"));
            Press(W<QWidget>(w, "BitBtn_CreateTransf"));
            TypeInto(W<QWidget>(w, "LE_formulaName"), name);
            TypeInto(W<QWidget>(w, "Memo_formula"), text);
            if (!variables.isEmpty())
                TypeInto(W<QWidget>(w, "Memo_InputVariables"), variables);
            Press(W<QWidget>(w, "BitBtn_SaveFormula"));
            Settle();
        };
        formula(QStringLiteral("Ratio"), QStringLiteral("x/(a-b)"), QStringLiteral("x\na\nb"));
        formula(QStringLiteral("Ten"), QStringLiteral("10"), QString());
        formula(QStringLiteral("Two"), QStringLiteral("2"), QString());
        formula(QStringLiteral("Plus"), QStringLiteral("u+v"), QStringLiteral("u\nv"));
    });
    auto idOf = [](const QString &name) {
        dasa r;
        DbSelect(r, QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `name`=") + SqlQuote(name));
        return r.isEmpty() ? QString() : r.first().value(0);
    };
    const QString ratio = idOf(QStringLiteral("Ratio")), ten = idOf(QStringLiteral("Ten")), two = idOf(QStringLiteral("Two"));
    const QString plus = idOf(QStringLiteral("Plus"));
    ASSERT_FALSE(plus.isEmpty()) << S(answers.Seen.join('|'));
    ASSERT_FALSE(ratio.isEmpty()) << S(answers.Seen.join('|'));
    ASSERT_FALSE(ten.isEmpty()) << S(answers.Seen.join('|'));
    ASSERT_FALSE(two.isEmpty()) << S(answers.Seen.join('|'));

    // ---- the plan: x/(a-b), then that plus two; each input chosen on its
    // own tab ----
    WithWindow(Command("UiCommandCalculations"), [] { return Form_Calculations; }, [&](QDialog *w) {
        // Chooses the transformation, then each input's source on its tab.
        auto operation = [&](const QString &transformation, const QStringList &sources) {
            Press(W<QWidget>(w, "but_addOp"));
            Settle();
            ChooseStarting(w, "cb_selectTransf", transformation);
            Settle();
            QTabBar *inputs = Form_Calculations->TabControl_Vars->Tabs();
            ASSERT_EQ(inputs->count(), sources.size());
            for (int i = 0; i < sources.size(); ++i) {
                const QRect tab = inputs->tabRect(i);
                ASSERT_TRUE(tab.height() > 0) << "input tab " << i;
                ClickAt(inputs, tab.center());
                Settle();
                ASSERT_EQ(inputs->currentIndex(), i);
                ChooseStarting(w, "cb_selectVarSource", sources.at(i));
                Settle();
            }
            Press(W<QWidget>(w, "but_saveOp"));
            Settle();
        };
        TypeInto(W<QWidget>(w, "Edit_newPlanName"), QStringLiteral("Tank ratio"));
        PressKey(Qt::Key_Return);
        Settle();
        auto *list = W<QListWidget>(w, "ListBox_Plans");
        const QList<QListWidgetItem *> found = list->findItems(QStringLiteral("Tank ratio"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        ClickAt(list->viewport(), list->visualItemRect(found.first()).center());
        Settle();
        operation(QStringLiteral("Ratio | ") + ratio + QStringLiteral(" |"),
                  {QStringLiteral("Field Value | ") + level + QStringLiteral(" |"),
                   QStringLiteral("Constant Function | ") + ten + QStringLiteral(" |"),
                   QStringLiteral("Constant Function | ") + two + QStringLiteral(" |")});
        operation(QStringLiteral("Plus | ") + plus + QStringLiteral(" |"),
                  {QStringLiteral("Operation | 1"), QStringLiteral("Constant Function | ") + two + QStringLiteral(" |")});
    });
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `plans_all` WHERE `name`='Tank ratio'"));
    ASSERT_EQ(rows.size(), 1);
    const QString plan = rows.first().value(0);
    DbSelect(rows, QStringLiteral("SELECT `transformation`,`inputs` FROM `plan_%1` ORDER BY CAST(`ord` AS INTEGER)").arg(plan));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value(0), ratio);
    EXPECT_EQ(S(rows.at(0).value(1)), S(QStringLiteral("FV-%1,CT-%2,CT-%3").arg(level, ten, two)));
    EXPECT_EQ(rows.at(1).value(0), plus);
    EXPECT_EQ(S(rows.at(1).value(1)), S(QStringLiteral("OP-1,CT-%1").arg(two)));

    // ---- an indicator from the plan ----
    WithWindow(Command("UiCommandIndicators"), [] { return FormIndicatorsManager; }, [&](QDialog *w) {
        ChooseItem(W<QComboBox>(w, "ComboSourceType"), QStringLiteral("Calculation Plan"));
        ChooseStarting(w, "ComboRegistry", plan + QStringLiteral(" |"));
        ChooseItem(W<QComboBox>(w, "ComboIndicatorType"), QStringLiteral("analog"));
        bool edited = false;
        QTimer poll;
        poll.setInterval(30);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (edited || !FormNewIndicator || !FormNewIndicator->isVisible()
                || QApplication::activeWindow() != FormNewIndicator)
                return;
            edited = true;
            poll.stop();
            Settle();
            TypeInto(W<QWidget>(FormNewIndicator, "maxval"), QStringLiteral("50"));
            Press(W<QWidget>(FormNewIndicator, "SaveButton_"));
            Settle();
        });
        poll.start();
        Press(W<QWidget>(w, "ButtonAdd"));
        EXPECT_TRUE(edited) << "the indicator editor never showed";
        Settle();
    });
    DbSelect(rows, QStringLiteral("SELECT `titlu` FROM `indicator` WHERE `value_source_type`='plan' AND `value_source_id`=")
                       + SqlQuote(plan));
    ASSERT_EQ(rows.size(), 1) << S(answers.Seen.join('|'));
    const QString title = rows.first().value(0);

    // ---- the dashboard: 200 / (10 - 2) + 2 ----
    ASSERT_TRUE(main->Timer1->isActive()) << "reading resumes after the windows";
    const bool shown = testsupport::WaitUntil(
        [&] {
            bool ok = false;
            const double v = Shown(title).section(QLatin1Char(' '), 0, 0).toDouble(&ok);
            return ok && std::abs(v - 27.0) < 0.051;
        },
        20000);
    EXPECT_TRUE(shown) << S(title) << " shows " << S(Shown(title));
    EXPECT_TRUE(warnings.isEmpty()) << S(warnings.join('\n'));
}

} // namespace
