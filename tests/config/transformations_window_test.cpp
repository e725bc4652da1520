// The transformation editor driven by its control names with scripted
// answers: the list, creating and editing formulas (to the entry that was
// opened), the table page with its clean-up, chart, CSV import and save,
// deleting with the plans that use a transformation, the built-in entries
// and the test run, and the main window's command.
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitConfigCommands.h"
#include "UnitPlainMessage.h"
#include "UnitStartup.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UserInput.h"
#include "unittransformations.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString One(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0);
}

class TransformationsWindow : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        RegisterUiServices();
        InitUiLanguage(QStringLiteral("en"));
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &t) { messages << t; });
    }
    void TearDown() override
    {
        form.reset();
        SetPlainMessageSink(nullptr);
        SetUserPrompter(nullptr);
    }
    TForm_Transformations &Open()
    {
        form = std::make_unique<TForm_Transformations>();
        form->show();
        QApplication::processEvents();
        return *form;
    }
    template <typename T>
    T *W(const char *name) const
    {
        return testsupport::FindNamed<T>(form.get(), name);
    }
    void Click(const char *name) const
    {
        auto *b = W<QAbstractButton>(name);
        ASSERT_TRUE(b->isEnabled()) << name;
        ASSERT_TRUE(b->isVisible()) << name;
        b->click();
        QApplication::processEvents();
    }
    int Page() const { return W<QStackedWidget>("Notebook_transformTypes")->currentIndex(); }
    int RowOf(const QString &id) const
    {
        auto *g = W<QTableWidget>("sg_trans_list");
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 0)->text() == id)
                return r;
        return -1;
    }
    int RowOfType(const QString &type) const
    {
        auto *g = W<QTableWidget>("sg_trans_list");
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 2)->text() == type)
                return r;
        return -1;
    }
    void OpenRow(int row) const
    {
        auto *g = W<QTableWidget>("sg_trans_list");
        ASSERT_GE(row, 0);
        g->setCurrentCell(row, 1);
        emit g->cellClicked(row, 1);
        QApplication::processEvents();
    }
    void Create(const char *type) const
    {
        auto *c = W<QComboBox>("cb_type");
        const int i = c->findText(QString::fromLatin1(type));
        ASSERT_GE(i, 0);
        c->setCurrentIndex(i);
        Click("BitBtn_CreateTransf");
    }
    void TypeFormula(const QString &name, const QString &formula, const QString &variables) const
    {
        W<QLineEdit>("LE_formulaName")->setText(name);
        W<QPlainTextEdit>("Memo_formula")->setPlainText(formula);
        W<QPlainTextEdit>("Memo_InputVariables")->setPlainText(variables);
    }
    // Types into a table cell as the grid's editor does.
    void TypeCell(int row, int column, const QString &text) const
    {
        auto *g = W<QTableWidget>("sg_tabel");
        QTableWidgetItem *it = g->item(row, column);
        ASSERT_NE(it, nullptr);
        g->setCurrentCell(row, column);
        it->setText(text);
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // Types into a table cell by keys: a click, F2 for the cell's editor,
    // the text and Enter.
    void KeyCell(int row, int column, const QString &text) const
    {
        using namespace userinput;
        auto *grid = W<QTableWidget>("sg_tabel");
        ClickCell(grid, row, column);
        ASSERT_TRUE(grid->hasFocus());
        KeyClick(KeyTarget(grid), Qt::Key_F2);
        ASSERT_TRUE(testsupport::WaitUntil([grid] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) && QApplication::focusWidget()->parentWidget() == grid->viewport(); }, 5000));
        KeyClicks(KeyTarget(QApplication::focusWidget()), text);
        KeyClick(KeyTarget(QApplication::focusWidget()), Qt::Key_Return);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    TTableRows Grid() const { return form->TableGridRows(); }
    QString AddPlanUsing(const QString &name, const QString &transformation) const
    {
        QString id, error;
        EXPECT_TRUE(DbInsertGetId(QStringLiteral("INSERT INTO `plans_all`(`name`) VALUES (") + SqlQuote(name) + QLatin1Char(')'),
                                  id, error));
        EXPECT_TRUE(DbExecBatch({QStringLiteral("CREATE TABLE `plan_%1` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT, "
                                                "`transformation` TEXT, `inputs` TEXT)")
                                     .arg(id),
                                 QStringLiteral("INSERT INTO `plan_%1`(`ord`,`transformation`,`inputs`) VALUES ('1',%2,'CT-1')")
                                     .arg(id, SqlQuote(transformation))},
                                error));
        return id;
    }

    std::unique_ptr<TForm_Transformations> form;
    testsupport::ScriptedPrompter prompter{true};
    QStringList messages;
};

} // namespace

TEST_F(TransformationsWindow, ShowsTheListOnTheBlankPage)
{
    Open();
    EXPECT_STREQ(form->metaObject()->className(), "TForm_Transformations");
    EXPECT_EQ(Page(), 0);
    auto *list = W<QTableWidget>("sg_trans_list");
    EXPECT_EQ(list->rowCount(), 4); // the built-in ones
    EXPECT_EQ(W<QLabel>("Label_test")->text(), QStringLiteral("4 transformation(s)"));
    EXPECT_GE(RowOfType(QStringLiteral("Gas Phase Pressure")), 0);
    EXPECT_EQ(W<QComboBox>("cb_type")->count(), 2);
    EXPECT_EQ(form->findChild<QWidget *>(QStringLiteral("Button_test")), nullptr);
    EXPECT_FALSE(W<QPushButton>("UiTestRun")->isVisible());
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("Values Transformations")));
    for (const char *name : {"gb_NewTransf", "Image1", "Lb_type", "BitBtn_CreateTransf", "BitBtn1"})
        EXPECT_TRUE(W<QWidget>(name)->isVisible()) << name;
    // The list takes the height while nothing is open.
    EXPECT_GT(list->height(), W<QStackedWidget>("Notebook_transformTypes")->height());
}

TEST_F(TransformationsWindow, CreatesAndEditsTheFormulaThatWasOpened)
{
    Open();
    Create("formula");
    EXPECT_EQ(Page(), 1);
    EXPECT_TRUE(W<QLineEdit>("LE_formulaName")->text().startsWith(QStringLiteral("Formula_")));
    EXPECT_FALSE(W<QPushButton>("BitBtn_DeleteFormula")->isVisible());

    // A syntax error is refused with the evaluator's message; nothing is written.
    TypeFormula(QStringLiteral("  Scale "), QStringLiteral("a*x+(b"), QStringLiteral(" x\na\nb\nX\n1x\n"));
    EXPECT_EQ(W<QLabel>("Label_formula")->text(), QStringLiteral("F(x,a,b)="));
    Click("BitBtn_SaveFormula");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Cannot save, please check formula. "))) << messages.first().toStdString();
    EXPECT_TRUE(prompter.Questions.isEmpty());
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `transformations_formula`")), "0");

    W<QPlainTextEdit>("Memo_formula")->setPlainText(QStringLiteral("a*x+b"));
    Click("BitBtn_SaveFormula");
    ASSERT_EQ(prompter.Questions.size(), 1);
    EXPECT_TRUE(prompter.Questions.first().startsWith(
        QStringLiteral("Confirm transformation creation | Create new formula transformation \"Scale\"?")));
    EXPECT_TRUE(prompter.Messages.contains(QStringLiteral("Formula saved...")));
    EXPECT_EQ(Page(), 0);
    const QString a = One(QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `name`='Scale'"));
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(One(QStringLiteral("SELECT `variables`||'|'||`formula` FROM `transformations_formula` WHERE `id`=") + SqlQuote(a)),
              QStringLiteral("x,a,b|a*x+b"));
    auto *list = W<QTableWidget>("sg_trans_list");
    EXPECT_EQ(list->currentRow(), RowOf(a));
    EXPECT_EQ(list->item(RowOf(a), 3)->text(), QStringLiteral("F(x,a,b)=a*x+b"));

    // A second formula; then open the first and let the selection move on.
    Create("formula");
    TypeFormula(QStringLiteral("Other"), QStringLiteral("y+1"), QStringLiteral("y"));
    Click("BitBtn_SaveFormula");
    const QString b = One(QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `name`='Other'"));
    ASSERT_FALSE(b.isEmpty());
    const QString plan = AddPlanUsing(QStringLiteral("Uses Scale"), a);

    OpenRow(RowOf(a));
    EXPECT_EQ(Page(), 1);
    EXPECT_TRUE(W<QPushButton>("BitBtn_DeleteFormula")->isVisible());
    EXPECT_EQ(W<QPlainTextEdit>("Memo_InputVariables")->toPlainText(), QStringLiteral("x\na\nb"));
    {
        const QSignalBlocker quiet(list);
        list->setCurrentCell(RowOf(b), 0);
    }
    W<QLineEdit>("LE_tableName")->setFocus(); // focus leaves the page: still editing
    TypeFormula(QStringLiteral("Scale"), QStringLiteral("a*x"), QStringLiteral("x\na"));
    prompter.Questions.clear();
    Click("BitBtn_SaveFormula");
    ASSERT_EQ(prompter.Questions.size(), 1);
    EXPECT_TRUE(prompter.Questions.first().contains(QStringLiteral("Save changes for formula transformation ID ") + a + QLatin1Char('?')));
    // The variables changed: the plans that use the formula are named.
    EXPECT_TRUE(prompter.Questions.first().contains(plan + QStringLiteral(" | Uses Scale"))) << prompter.Questions.first().toStdString();
    EXPECT_EQ(One(QStringLiteral("SELECT `formula` FROM `transformations_formula` WHERE `id`=") + SqlQuote(a)), QStringLiteral("a*x"));
    EXPECT_EQ(One(QStringLiteral("SELECT `formula` FROM `transformations_formula` WHERE `id`=") + SqlQuote(b)), QStringLiteral("y+1"));
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `transformations_all` WHERE `type`='formula'")), "2");
}

// Formulas that the evaluator reads are saved and renamed whatever they give
// at some inputs; typed and clicked as a person does.
TEST_F(TransformationsWindow, FormulasThatParseAreSavedAndRenamedByHand)
{
    using namespace userinput;
    Open();
    struct Case {
        const char *name, *formula, *variables;
    };
    const Case cases[] = {{"Ratio", "x/(a-b)", "x\na\nb"}, {"Root", "sqrt(x-10)", "x"}, {"Decade", "log(x-5)", "x"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.formula);
        ChooseItem(W<QComboBox>("cb_type"), QStringLiteral("formula"));
        Press(W<QPushButton>("BitBtn_CreateTransf"));
        ASSERT_EQ(Page(), 1);
        TypeInto(W<QLineEdit>("LE_formulaName"), QString::fromLatin1(c.name));
        TypeInto(W<QPlainTextEdit>("Memo_formula"), QString::fromLatin1(c.formula));
        TypeInto(W<QPlainTextEdit>("Memo_InputVariables"), QString::fromLatin1(c.variables));
        Press(W<QPushButton>("BitBtn_SaveFormula"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        EXPECT_EQ(Page(), 0);
        const QString id = One(QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `name`=") + SqlQuote(QString::fromLatin1(c.name)));
        ASSERT_FALSE(id.isEmpty());
        EXPECT_EQ(One(QStringLiteral("SELECT `variables`||'|'||`formula` FROM `transformations_formula` WHERE `id`=") + SqlQuote(id)),
                  QString::fromLatin1(c.variables).replace(QLatin1Char('\n'), QLatin1Char(',')) + QLatin1Char('|') + QString::fromLatin1(c.formula));

        // Opened again from the list and renamed.
        ClickCell(W<QTableWidget>("sg_trans_list"), RowOf(id), 1);
        ASSERT_EQ(Page(), 1);
        TypeInto(W<QLineEdit>("LE_formulaName"), QString::fromLatin1(c.name) + QStringLiteral("2"));
        Press(W<QPushButton>("BitBtn_SaveFormula"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        EXPECT_EQ(One(QStringLiteral("SELECT `name` FROM `transformations_all` WHERE `id`=") + SqlQuote(id)),
                  QString::fromLatin1(c.name) + QStringLiteral("2"));
        EXPECT_EQ(One(QStringLiteral("SELECT `formula` FROM `transformations_formula` WHERE `id`=") + SqlQuote(id)),
                  QString::fromLatin1(c.formula));
    }

    // A name that is not one of the variables is refused with the evaluator's message.
    ChooseItem(W<QComboBox>("cb_type"), QStringLiteral("formula"));
    Press(W<QPushButton>("BitBtn_CreateTransf"));
    TypeInto(W<QLineEdit>("LE_formulaName"), QStringLiteral("Typo"));
    TypeInto(W<QPlainTextEdit>("Memo_formula"), QStringLiteral("x+xy"));
    TypeInto(W<QPlainTextEdit>("Memo_InputVariables"), QStringLiteral("x"));
    Press(W<QPushButton>("BitBtn_SaveFormula"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Cannot save, please check formula. Formula error: "))) << messages.first().toStdString();
    EXPECT_TRUE(messages.first().contains(QStringLiteral("xy"))) << messages.first().toStdString();
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `transformations_all` WHERE `name`='Typo'")), "0");
    EXPECT_EQ(Page(), 1);
}

TEST_F(TransformationsWindow, ConstantWithACommaAndTheTestRun)
{
    Open();
    Create("formula");
    TypeFormula(QStringLiteral("Half"), QStringLiteral("3,5"), QString());
    Click("BitBtn_SaveFormula");
    const QString id = One(QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `name`='Half'"));
    EXPECT_EQ(One(QStringLiteral("SELECT `formula` FROM `transformations_formula` WHERE `id`=") + SqlQuote(id)), QStringLiteral("3.5"));
    OpenRow(RowOf(id));
    EXPECT_EQ(W<QTableWidget>("sg_trans_list")->item(RowOf(id), 2)->text(), QStringLiteral("Constant"));
    ASSERT_TRUE(W<QPushButton>("UiTestRun")->isVisible());
    Click("UiTestRun");
    EXPECT_EQ(W<QLabel>("UiTestResult")->text(), QStringLiteral("= 3.5"));
    W<QLineEdit>("UiTestInputs")->setText(QStringLiteral("1"));
    Click("UiTestRun");
    EXPECT_EQ(W<QLabel>("UiTestResult")->text(),
              QStringLiteral("Error: Transformation %1 expects 0 input(s), got 1.").arg(id));
}

TEST_F(TransformationsWindow, BuiltinEntriesAreReadOnlyAndTakeWholeProductIds)
{
    Open();
    OpenRow(RowOfType(QStringLiteral("Gas Phase Pressure")));
    EXPECT_EQ(Page(), 1);
    EXPECT_FALSE(W<QPushButton>("BitBtn_SaveFormula")->isEnabled());
    EXPECT_TRUE(W<QPlainTextEdit>("Memo_formula")->isReadOnly());
    EXPECT_EQ(W<QLabel>("Label_formula")->text(), QStringLiteral("PabsBar="));
    EXPECT_EQ(W<QPlainTextEdit>("Memo_InputVariables")->toPlainText(), QStringLiteral("ProdusGPL\nTemperatura"));
    EXPECT_TRUE(W<QGroupBox>("gb_formula")->title().startsWith(QStringLiteral("Built-in Transformation #")));
    W<QLineEdit>("UiTestInputs")->setText(QStringLiteral("3.6;20"));
    Click("UiTestRun");
    EXPECT_EQ(W<QLabel>("UiTestResult")->text(), QStringLiteral("Error: The measured product id must be a whole number."));
    const QColor tint = W<QPlainTextEdit>("Memo_formula")->palette().color(QPalette::Base);
    // A new formula after it is editable again and does not look read-only.
    Create("formula");
    EXPECT_FALSE(W<QPlainTextEdit>("Memo_formula")->isReadOnly());
    EXPECT_TRUE(W<QPushButton>("BitBtn_SaveFormula")->isEnabled());
    EXPECT_NE(W<QPlainTextEdit>("Memo_formula")->palette().color(QPalette::Base), tint);
    EXPECT_TRUE(W<QPlainTextEdit>("Memo_formula")->toPlainText().isEmpty());
}

TEST_F(TransformationsWindow, TablePageCleansPlotsImportsAndSaves)
{
    Open();
    Create("table");
    EXPECT_EQ(Page(), 2);
    EXPECT_FALSE(W<QPushButton>("BitBtn_SaveTable")->isEnabled());
    EXPECT_FALSE(W<QPushButton>("BitBtn_DeleteTable")->isVisible());
    auto *chartView = W<QChartView>("Chart1");
    auto *series = qobject_cast<QLineSeries *>(chartView->chart()->series().value(0));
    ASSERT_NE(series, nullptr);

    // A row typed in waits until both its cells are numbers.
    Click("BitBtn_tableNewLine");
    TypeCell(0, 1, QStringLiteral("x"));
    TypeCell(0, 2, QStringLiteral("5"));
    EXPECT_EQ(Grid(), (TTableRows{{"x", "5"}}));
    EXPECT_FALSE(W<QPushButton>("BitBtn_SaveTable")->isEnabled());
    // (2,20), (1,10), (1,11), (x,5): the edit of a valid row cleans the grid.
    form->SetTableGridRows({{"2", "20"}, {"1", "10"}, {"1", "11"}, {"x", "5"}});
    TypeCell(0, 2, QStringLiteral("20.0"));
    EXPECT_EQ(Grid(), (TTableRows{{"1", "11"}, {"2", "20"}}));
    EXPECT_EQ(W<QTableWidget>("sg_tabel")->item(1, 0)->text(), QStringLiteral("2"));
    EXPECT_TRUE(W<QPushButton>("BitBtn_SaveTable")->isEnabled());
    ASSERT_EQ(series->count(), 2);
    EXPECT_EQ(series->at(0), QPointF(1, 11));
    for (QAbstractAxis *axis : chartView->chart()->axes()) {
        auto *v = qobject_cast<QValueAxis *>(axis);
        ASSERT_NE(v, nullptr);
        const double lo = axis->orientation() == Qt::Horizontal ? 1 : 11;
        const double hi = axis->orientation() == Qt::Horizontal ? 2 : 20;
        EXPECT_LE(v->min(), lo);
        EXPECT_GE(v->max(), hi);
        EXPECT_EQ(v->titleText(), axis->orientation() == Qt::Horizontal ? QStringLiteral("X - input values")
                                                                        : QStringLiteral("Y - output values"));
    }

    // An empty line appended after the clean-up blocks the save.
    Click("BitBtn_tableNewLine");
    W<QLineEdit>("LE_tableName")->setText(QStringLiteral("Level"));
    Click("BitBtn_SaveTable");
    EXPECT_EQ(messages.value(0), QStringLiteral("Pair 3 is not a pair of numbers."));
    EXPECT_FALSE(TransformTableExists(QStringLiteral("Level")));

    // Import replaces the grid; bad lines are named.
    form->ChooseCsvFile = [] { return QStringLiteral(KELVANTA_SOURCE_DIR "/tests/fixtures/config/xy_bad_lines.csv"); };
    messages.clear();
    Click("BitBtn_ImportTable");
    EXPECT_TRUE(prompter.Questions.last().startsWith(QStringLiteral("Confirm table modification | Import CSV file")));
    EXPECT_EQ(Grid(), (TTableRows{{"1", "10"}, {"2", "20"}}));
    EXPECT_EQ(messages.value(0),
              QStringLiteral("These lines are not two numbers separated by \";\" and were left out: 1, 3, 5"));

    Click("BitBtn_SaveTable");
    EXPECT_TRUE(prompter.Messages.contains(QStringLiteral("Table saved..")));
    EXPECT_EQ(Page(), 0);
    const QString id = One(QStringLiteral("SELECT `id` FROM `transformations_table` WHERE `table`='Level'"));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(One(QStringLiteral("SELECT GROUP_CONCAT(`x`||':'||`y`,' ') FROM `transform_table_Level`")),
              QStringLiteral("1:10 2:20"));

    // Open, rename and delete a line; the data table follows the name.
    OpenRow(RowOf(id));
    EXPECT_EQ(Page(), 2);
    EXPECT_TRUE(W<QPushButton>("BitBtn_DeleteTable")->isVisible());
    EXPECT_EQ(Grid(), (TTableRows{{"1", "10"}, {"2", "20"}}));
    Click("BitBtn_tableNewLine");
    TypeCell(2, 1, QStringLiteral("3,5"));
    TypeCell(2, 2, QStringLiteral("35"));
    EXPECT_EQ(Grid(), (TTableRows{{"1", "10"}, {"2", "20"}, {"3.5", "35"}}));
    W<QTableWidget>("sg_tabel")->setCurrentCell(0, 1);
    Click("BitBtn_tableDeleteLine");
    EXPECT_EQ(Grid(), (TTableRows{{"2", "20"}, {"3.5", "35"}}));
    W<QLineEdit>("LE_tableName")->setText(QStringLiteral("Level2"));
    Click("BitBtn_SaveTable");
    EXPECT_FALSE(TransformTableExists(QStringLiteral("Level")));
    EXPECT_EQ(One(QStringLiteral("SELECT GROUP_CONCAT(`x`||':'||`y`,' ') FROM `transform_table_Level2`")),
              QStringLiteral("2:20 3.5:35"));
    EXPECT_EQ(One(QStringLiteral("SELECT `name` FROM `transformations_all` WHERE `id`=") + SqlQuote(id)), QStringLiteral("Level2"));

    // Deleting names the plans that use it and removes everything.
    const QString plan = AddPlanUsing(QStringLiteral("Tank"), id);
    OpenRow(RowOf(id));
    prompter.Answers = {false};
    Click("BitBtn_DeleteTable");
    EXPECT_TRUE(prompter.Questions.last().contains(plan + QStringLiteral(" | Tank")));
    EXPECT_TRUE(TransformTableExists(QStringLiteral("Level2")));
    Click("BitBtn_DeleteTable");
    EXPECT_FALSE(TransformTableExists(QStringLiteral("Level2")));
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `transformations_all` WHERE `id`=") + SqlQuote(id)), "0");
    EXPECT_EQ(RowOf(id), -1);
    EXPECT_EQ(Page(), 0);
}

TEST_F(TransformationsWindow, TypingThroughTheCellEditorCleansAfterTheCommit)
{
    Open();
    Create("table");
    form->SetTableGridRows({{"2", "20"}, {"1", ""}});
    auto *grid = W<QTableWidget>("sg_tabel");
    grid->setFocus();
    grid->setCurrentCell(1, 2);
    grid->editItem(grid->item(1, 2));
    QApplication::processEvents();
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("10,5"));
    QTest::keyClick(editor, Qt::Key_Return);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(Grid(), (TTableRows{{"1", "10.5"}, {"2", "20"}}));
    EXPECT_TRUE(W<QPushButton>("BitBtn_SaveTable")->isEnabled());

    // Enter goes on: X to Y of the same row, Y to X of the next row.
    Click("BitBtn_tableNewLine");
    grid->setFocus();
    grid->editItem(grid->item(2, 1));
    QApplication::processEvents();
    editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("3"));
    QTest::keyClick(editor, Qt::Key_Return);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(grid->currentColumn(), 2);
    editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("30"));
    QTest::keyClick(editor, Qt::Key_Return);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(Grid(), (TTableRows{{"1", "10.5"}, {"2", "20"}, {"3", "30"}}));
}

// The numbers an axis shows, read off the drawn chart as a person reads
// them: the X labels below the plot, the Y labels left of it, each with the
// position of the tick it names (the label's centre), in drawing order.
struct DrawnLabel {
    QString text;
    double at;
};
struct DrawnAxes {
    QVector<DrawnLabel> x, y;
};
DrawnAxes ReadDrawnAxes(QChartView *view)
{
    QChart *chart = view->chart();
    const QRectF plot = chart->mapRectToScene(chart->plotArea());
    QStringList titles;
    for (QAbstractAxis *a : chart->axes())
        titles << a->titleText();
    DrawnAxes axes;
    for (QGraphicsItem *item : view->scene()->items()) {
        auto *t = dynamic_cast<QGraphicsTextItem *>(item);
        if (!t || !t->isVisible() || t->toPlainText().isEmpty() || titles.contains(t->toPlainText()))
            continue;
        const QRectF r = t->sceneBoundingRect();
        if (r.top() >= plot.bottom() - 1)
            axes.x << DrawnLabel{t->toPlainText(), r.center().x()};
        else if (r.right() <= plot.left() + 1)
            axes.y << DrawnLabel{t->toPlainText(), r.center().y()};
    }
    std::sort(axes.x.begin(), axes.x.end(), [](const DrawnLabel &a, const DrawnLabel &b) { return a.at < b.at; });
    // Y grows upwards.
    std::sort(axes.y.begin(), axes.y.end(), [](const DrawnLabel &a, const DrawnLabel &b) { return a.at > b.at; });
    return axes;
}

// A label's number, whole: digits, a "." and an exponent of any size (a
// label may name a value past the largest double), read without rounding
// it to a double.
bool LabelNumber(const QString &text, long double &value)
{
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(?:\\.[0-9]+)?(?:[eE][-+]?[0-9]{1,4})?$"));
    if (!number.match(text).hasMatch())
        return false;
    const QByteArray s = text.toLatin1();
    return std::from_chars(s.constData(), s.constData() + s.size(), value).ec == std::errc();
}

// The base an axis title names: the axis shows the distance from it.
bool TitleBase(const QString &title, const QString &plain, long double &base)
{
    base = 0;
    if (title == plain)
        return true;
    const QString prefix = plain + QStringLiteral(", relative to ");
    return title.startsWith(prefix) && LabelNumber(title.mid(prefix.size()), base);
}

// A table typed in by keys, point by point, one after another in one window:
// the chart draws every valid point inside its plot, and each axis holds
// and names them all in labels a person can read (whole numbers, no "inf",
// nothing cut off) that put every point where its value is, from points on
// one value to both ends of the doubles, and points that agree in all but
// their last digits, counted from a base the axis title names. A new table
// shows an empty chart, and no table the last one's labels. Qt has nothing
// to warn about on the way.
TEST_F(TransformationsWindow, ChartAxesHoldAndNameEveryPoint)
{
    using namespace userinput;
    static QStringList *sink = nullptr;
    QStringList warnings;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        // The offscreen platform's own notes are no warning about the chart.
        if (type != QtDebugMsg && type != QtInfoMsg && sink && !msg.startsWith(QLatin1String("This plugin does not support")))
            *sink << msg;
    });
    // The largest double that a stored text of 15 digits keeps.
    const double big = 1.79769313486231e308;
    const double least = std::numeric_limits<double>::denorm_min();
    struct Case {
        const char *name;
        QList<QPointF> typed; // in the order typed; of one X the clean-up keeps the lowest row
        QList<QPointF> drawn;
    } const cases[] = {
        {"one point at 0;0", {{0, 0}}, {{0, 0}}},
        {"one point at 5;5", {{5, 5}}, {{5, 5}}},
        {"one point at -3;0", {{-3, 0}}, {{-3, 0}}},
        {"equal Y", {{1, 2}, {3, 2}, {-4, 2}}, {{-4, 2}, {1, 2}, {3, 2}}},
        {"equal Y at 0", {{0, 0}, {2, 0}}, {{0, 0}, {2, 0}}},
        {"equal X", {{0, 1}, {0, 7}, {0, -2}}, {{0, -2}}},
        {"empty after points", {}, {}},
        {"1e15 alone", {{1e15, 1e15}}, {{1e15, 1e15}}},
        {"1e300 alone", {{1e300, 1e300}}, {{1e300, 1e300}}},
        {"0;0 and 1.7e308", {{0, 0}, {1.7e308, 1.7e308}}, {{0, 0}, {1.7e308, 1.7e308}}},
        {"-1e308 and 1e308", {{-1e308, -1e308}, {1e308, 1e308}}, {{-1e308, -1e308}, {1e308, 1e308}}},
        {"empty after the largest points", {}, {}},
        {"both ends of the doubles", {{big, -big}, {-big, big}}, {{-big, big}, {big, -big}}},
        {"negative large", {{-1.7e308, -1e300}, {-1e307, -2e300}}, {{-1.7e308, -1e300}, {-1e307, -2e300}}},
        {"across zero", {{-7e18, -7e18}, {8.5e20, 8.5e20}}, {{-7e18, -7e18}, {8.5e20, 8.5e20}}},
        {"tiny", {{1e-300, -1e-300}, {2e-300, 3e-300}}, {{1e-300, -1e-300}, {2e-300, 3e-300}}},
        {"one tiny point", {{1e-300, -1e-300}}, {{1e-300, -1e-300}}},
        {"least doubles", {{0, least}, {least, 0}}, {{0, least}, {least, 0}}},
        {"empty after the least points", {}, {}},
        // Points that agree in their leading digits, each after a table
        // whose labels would show beside them if the chart kept its axes.
        {"a filled table", {{-6, 3}, {4, -5}, {-1, 1}}, {{-6, 3}, {-1, 1}, {4, -5}}},
        {"15 digits at 100 and at 1",
         {{100.000000000001, 1.00000000000001}, {100.000000000002, 1.00000000000002}},
         {{100.000000000001, 1.00000000000001}, {100.000000000002, 1.00000000000002}}},
        {"15 digits at 1e14 and at 1e300",
         {{123456789012346, 1.23456789012346e300}, {123456789012345, 1.23456789012345e300}},
         {{123456789012345, 1.23456789012345e300}, {123456789012346, 1.23456789012346e300}}},
        {"10 digits next to the lowest double, 15 next to -0",
         {{-1.79769313318808e308, -1.23456789012346e-300}, {-1.79769313485148e308, -1.23456789012345e-300}},
         {{-1.79769313485148e308, -1.23456789012345e-300}, {-1.79769313318808e308, -1.23456789012346e-300}}},
        {"ranges a few ulps wide", {{9.99999999999999, -1.7976931348623e308}, {9.99999999999998, -1.79769313486231e308}},
         {{9.99999999999998, -1.79769313486231e308}, {9.99999999999999, -1.7976931348623e308}}},
        {"next to the least normal double",
         {{2.22507385850721e-308, 2 * least}, {2.2250738585072e-308, least}},
         {{2.2250738585072e-308, least}, {2.22507385850721e-308, 2 * least}}},
        // Ticks across zero, from a base and without, where Qt's own tick
        // formula lands just off zero; and values 2 ulps apart whose labels
        // are too long for seven along the axis.
        {"12 digits that differ in the 4th decimal", {{1234567.89012, 1}, {1234567.89034, 2}},
         {{1234567.89012, 1}, {1234567.89034, 2}}},
        {"small values across zero", {{0.00022, 0.00022}, {-0.00001, -0.00001}}, {{-0.00001, -0.00001}, {0.00022, 0.00022}}},
        {"subnormal values 2 ulps apart", {{3.23696989185809e-319, 1}, {3.23706870498726e-319, 2}},
         {{3.23696989185809e-319, 1}, {3.23706870498726e-319, 2}}},
        {"a filled table after them", {{-6, 3}, {4, -5}}, {{-6, 3}, {4, -5}}},
    };
    Open();
    form->activateWindow();
    ASSERT_TRUE(testsupport::WaitUntil([this] { return form->isActiveWindow(); }, 5000));
    // The labels and titles of the last table, X then Y.
    QStringList shown[2];
    // One case's checks; a failed one leaves the next case its chance.
    auto check = [&](const Case &c) {
        Create("table");
        auto *chartView = W<QChartView>("Chart1");
        QChart *chart = chartView->chart();
        auto *series = qobject_cast<QLineSeries *>(chart->series().value(0));
        ASSERT_NE(series, nullptr);
        for (const QPointF &p : c.typed) {
            Click("BitBtn_tableNewLine");
            const int row = W<QTableWidget>("sg_tabel")->rowCount() - 1;
            KeyCell(row, 1, QString::number(p.x(), 'g', 17));
            KeyCell(row, 2, QString::number(p.y(), 'g', 17));
        }
        ASSERT_EQ(series->count(), c.drawn.size());
        // The chart lays itself out when it is next drawn.
        chartView->viewport()->repaint();
        QApplication::processEvents();
        const QRectF plot = chart->mapRectToScene(chart->plotArea());
        const DrawnAxes drawn = ReadDrawnAxes(chartView);
        for (const bool horizontal : {true, false}) {
            SCOPED_TRACE(horizontal ? "X axis" : "Y axis");
            const QVector<DrawnLabel> &labels = horizontal ? drawn.x : drawn.y;
            QAbstractAxis *axis = chart->axes(horizontal ? Qt::Horizontal : Qt::Vertical).value(0);
            ASSERT_NE(axis, nullptr);
            QStringList texts{axis->titleText()};
            for (const DrawnLabel &l : labels)
                texts << l.text;
            SCOPED_TRACE(texts.join(QStringLiteral(" | ")).toStdString());
            // The title is drawn whole, and a base it names is a number the labels count from.
            bool titleDrawn = false;
            for (QGraphicsItem *item : chartView->scene()->items())
                if (auto *t = dynamic_cast<QGraphicsTextItem *>(item); t && t->isVisible() && t->toPlainText() == axis->titleText())
                    titleDrawn = true;
            EXPECT_TRUE(titleDrawn);
            long double base = 0;
            ASSERT_TRUE(TitleBase(axis->titleText(), horizontal ? QStringLiteral("X - input values") : QStringLiteral("Y - output values"),
                                  base));
            // Nothing of the last table stays.
            EXPECT_NE(texts, shown[horizontal ? 0 : 1]);
            shown[horizontal ? 0 : 1] = texts;
            ASSERT_GE(labels.size(), 2);
            QVector<long double> values;
            bool readable = true;
            for (const DrawnLabel &l : labels) {
                long double v = 0;
                readable = LabelNumber(l.text, v) && readable;
                EXPECT_FALSE(v == 0 && l.text.startsWith(QLatin1Char('-'))) << l.text.toStdString();
                EXPECT_LE(l.text.size(), 12) << l.text.toStdString();
                values << base + v;
            }
            ASSERT_TRUE(readable);
            for (int i = 1; i < values.size(); ++i)
                EXPECT_LT(values[i - 1], values[i]);
            const long double first = values.first(), last = values.last();
            const double firstAt = labels.first().at, lastAt = labels.last().at;
            if (c.drawn.isEmpty()) {
                // An empty table's axes: 0 to 1, as in a new window.
                EXPECT_EQ(first, 0.0L);
                EXPECT_EQ(last, 1.0L);
            }
            for (int i = 0; i < series->count(); ++i) {
                const long double truth = horizontal ? c.drawn[i].x() : c.drawn[i].y();
                const QPointF at = chart->mapToScene(chart->mapToPosition(series->at(i), series));
                const double pixel = horizontal ? at.x() : at.y();
                EXPECT_TRUE(plot.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at));
                EXPECT_LE(first, truth);
                EXPECT_GE(last, truth);
                // Where the point is drawn between the outer labels is where its value lies between theirs.
                const long double read = first + (last - first) * ((pixel - firstAt) / (lastAt - firstAt));
                EXPECT_LE(std::fabs(read - truth), (last - first) / 50) << "point " << i;
            }
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
    qInstallMessageHandler(previous);
    sink = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Values typed at the ends of the doubles, the largest and the least, are
// kept as numbers through the clean-up, the save and the engine's look-up:
// next to the largest double the stored 15 digits are cut, not rounded up
// past it.
TEST_F(TransformationsWindow, TypedValuesAtTheLimitsAreSavedAsNumbers)
{
    Open();
    form->activateWindow();
    ASSERT_TRUE(testsupport::WaitUntil([this] { return form->isActiveWindow(); }, 5000));
    Create("table");
    const std::pair<const char *, const char *> typed[] = {
        {"1.7976931348623157e308", "-1.797693134862315e308"},
        {"-1.7976931348623157e308", "1.797693134862315e308"},
        {"2.2250738585072014e-308", "4.9406564584124654e-324"},
        {"-4.9406564584124654e-324", "-1.7976931348623157e308"},
        {"4.9406564584124654e-324", "1.7976931348623157e308"},
    };
    for (const auto &[x, y] : typed) {
        Click("BitBtn_tableNewLine");
        const int row = W<QTableWidget>("sg_tabel")->rowCount() - 1;
        KeyCell(row, 1, QString::fromLatin1(x));
        KeyCell(row, 2, QString::fromLatin1(y));
    }
    const TTableRows stored{{"-1.79769313486231e+308", "1.79769313486231e+308"},
                            {"-4.94065645841247e-324", "-1.79769313486231e+308"},
                            {"4.94065645841247e-324", "1.79769313486231e+308"},
                            {"2.2250738585072e-308", "4.94065645841247e-324"},
                            {"1.79769313486231e+308", "-1.79769313486231e+308"}};
    EXPECT_EQ(Grid(), stored);
    W<QLineEdit>("LE_tableName")->setText(QStringLiteral("Limits"));
    Click("BitBtn_SaveTable");
    ASSERT_TRUE(prompter.Messages.contains(QStringLiteral("Table saved.."))) << messages.join(QLatin1Char('\n')).toStdString();
    // Read back in the engine's order, every cell a finite number.
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `x`,`y` FROM `transform_table_Limits` ORDER BY CAST(`x` AS REAL) ASC"));
    ASSERT_EQ(rows.size(), stored.size());
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows.at(i), stored.at(i)) << i;
    const QString id = One(QStringLiteral("SELECT `id` FROM `transformations_table` WHERE `table`='Limits'"));
    for (const QStringList &r : stored) {
        SCOPED_TRACE(r.join(QLatin1Char(';')).toStdString());
        double x = 0.0, y = 0.0, value = 0.0;
        ASSERT_TRUE(TryParseFloat(r.at(0), x) && TryParseFloat(r.at(1), y));
        QString error;
        ASSERT_TRUE(solveTransformation(id, dfa{x}, value, error)) << error.toStdString();
        EXPECT_EQ(value, y);
    }
    // Between the least double and the smallest normal one, on the line between their Y values.
    double value = 0.0;
    QString error;
    ASSERT_TRUE(solveTransformation(id, dfa{1e-308}, value, error)) << error.toStdString();
    const double least = 4.94065645841247e-324, normal = 2.2250738585072e-308, top = 1.79769313486231e+308;
    EXPECT_NEAR(value, top + (1e-308 - least) / (normal - least) * (0.0 - top), top * 1e-12);
}

TEST_F(TransformationsWindow, TableNamesAreCheckedNotRewritten)
{
    Open();
    Create("table");
    form->SetTableGridRows({{"1", "1"}, {"2", "2"}});
    form->ValidateTableGrid();
    W<QLineEdit>("LE_tableName")->setText(QStringLiteral("T1"));
    Click("BitBtn_SaveTable");
    Create("table");
    form->SetTableGridRows({{"1", "1"}, {"2", "2"}});
    form->ValidateTableGrid();
    auto *name = W<QLineEdit>("LE_tableName");
    name->setText(QStringLiteral("T1"));
    emit name->editingFinished();
    EXPECT_TRUE(prompter.Messages.contains(QStringLiteral("Table Name exists..")));
    EXPECT_EQ(name->text(), QStringLiteral("T1")); // left as typed
    name->setText(QStringLiteral("T10"));
    prompter.Messages.clear();
    emit name->editingFinished();
    EXPECT_TRUE(prompter.Messages.isEmpty());
    name->setText(QStringLiteral("A`B"));
    Click("BitBtn_SaveTable");
    EXPECT_EQ(messages.value(0), QStringLiteral("Table name cannot contain the \"`\" character."));
    name->setText(QStringLiteral("t1"));
    messages.clear();
    Click("BitBtn_SaveTable");
    EXPECT_EQ(messages.value(0), QStringLiteral("A table transformation named \"t1\" already exists."));
}

// Saving closes the page while the name field may still hold the focus; the
// name check then must not take the saved table for another one.
TEST_F(TransformationsWindow, SavingWithTheNameFocusedDoesNotWarnAboutItself)
{
    Open();
    form->activateWindow();
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "edit" : "new");
        if (edit)
            OpenRow(RowOfType(QStringLiteral("Table")));
        else
            Create("table");
        ASSERT_EQ(Page(), 2);
        form->SetTableGridRows({{"1", "1"}, {"2", "4"}});
        form->ValidateTableGrid();
        auto *name = W<QLineEdit>("LE_tableName");
        name->setFocus();
        QApplication::processEvents();
        name->setText(edit ? QStringLiteral("Own2") : QStringLiteral("Own"));
        name->setModified(true);
        prompter.Messages.clear();
        Click("BitBtn_SaveTable");
        EXPECT_EQ(Page(), 0);
        EXPECT_FALSE(prompter.Messages.contains(QStringLiteral("Table Name exists.."))) << prompter.Messages.join('|').toStdString();
        EXPECT_TRUE(prompter.Messages.contains(QStringLiteral("Table saved..")));
    }
}

TEST_F(TransformationsWindow, ClickingAnIncompleteEntryOnlyExplainsIt)
{
    QString error;
    ASSERT_TRUE(DbExecBatch({QStringLiteral("CREATE TABLE IF NOT EXISTS `transformations_all` (`id` INTEGER PRIMARY KEY "
                                            "AUTOINCREMENT,`type` TEXT NOT NULL DEFAULT '',`name` TEXT NOT NULL DEFAULT '')"),
                             QStringLiteral("INSERT INTO `transformations_all`(`id`,`type`,`name`) VALUES (40,'table','Lost')")},
                            error))
        << error.toStdString();
    Open();
    auto *list = W<QTableWidget>("sg_trans_list");
    const int row = RowOf(QStringLiteral("40"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->item(row, 2)->text(), QStringLiteral("Incomplete"));
    // Moving onto it with the keys shows nothing.
    list->setFocus();
    list->setCurrentCell(row > 1 ? row - 1 : row + 1, 0);
    QTest::keyClick(list, row > 1 ? Qt::Key_Down : Qt::Key_Up);
    QApplication::processEvents();
    ASSERT_EQ(list->currentRow(), row);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(Page(), 0);
    // A click shows its message and nothing else: no question, nothing deleted.
    userinput::ClickCell(list, row, 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first(), QStringLiteral("This transformation is incomplete in the database.\nERROR: table allocation is "
                                               "missing\nDelete and recreate it, or contact service."));
    EXPECT_TRUE(prompter.Questions.isEmpty());
    EXPECT_EQ(Page(), 0);
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `transformations_all` WHERE `id`=40")), "1");
    EXPECT_NE(RowOf(QStringLiteral("40")), -1);

    // In another language the message names it as the list shows it.
    InitUiLanguage(QStringLiteral("ro"));
    const QString shown = TranslateUiText(QStringLiteral("ERROR: table allocation is missing"));
    ASSERT_NE(shown, QStringLiteral("ERROR: table allocation is missing"));
    messages.clear();
    userinput::ClickCell(list, RowOf(QStringLiteral("40")), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QLatin1Char('\n') + shown + QLatin1Char('\n'))) << messages.first().toStdString();
    InitUiLanguage(QStringLiteral("en"));
}

TEST_F(TransformationsWindow, MainWindowCommandLeavesTheReadTimerAlone)
{
    InstallConfigCommands();
    EXPECT_TRUE(HasMainWindowCommand(QStringLiteral("Transformations")));
    CreateStartupForm(TStartupForm::Transformations);
    ASSERT_NE(Form_Transformations, nullptr);
    delete Form_Transformations;
    EXPECT_EQ(Form_Transformations, nullptr);
}
