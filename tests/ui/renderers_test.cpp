// Translated display of stored combo and grid values.
#include "UnitUiLanguage.h"
#include "UnitUiRenderers.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// Before any test runs, set the UI language to English so TranslateUiText returns real texts that
// differ from their keys. Without this, translated and untranslated cases would show the same
// text.
struct LanguageEnv : ::testing::Environment {
    void SetUp() override { InitUiLanguage(QStringLiteral("en")); }
};
// The pointer is kept only so that registration runs during static initialization. gtest owns the
// environment object and runs its SetUp before the first test.
const auto *kEnv = ::testing::AddGlobalTestEnvironment(new LanguageEnv);

} // namespace

TEST(ChoiceRenderer, DisplayedTextsByRule)
{
    // Read the expected translation at run time instead of writing it into the test. The ASSERT
    // confirms the key really translates; if it did not, every case below would pass whether or
    // not translation happened.
    const QString overview = TranslateUiText("help.overview.title");
    ASSERT_NE(overview, "help.overview.title");
    // Each case holds the stored item, a separator (an empty one selects the whole-item rule), the
    // zero-based field to translate, the key prefix, and the text expected on screen. For example,
    // "1 | A | overview.title | x" splits on " | ", and field 2 becomes "help.overview.title"
    // translated; the other fields are joined back unchanged.
    struct Case {
        QString item;
        QString separator;
        int field;
        QString prefix;
        QString shown;
    } cases[] = {
        {"overview.title", "", 0, "help.", overview},
        {"nothing.known", "", 0, "product.type.", "product.type.nothing.known"}, // the key itself
        {"1 | A | overview.title | x", " | ", 2, "help.", "1 | A | " + overview + " | x"},
        {"overview.title | x", " | ", 0, "help.", overview + " | x"},
        {"1 | overview.title", " | ", 5, "help.", "1 | overview.title"}, // no such field: whole item
        {"help.overview.title", " | ", 3, "zzz.", overview},              // ...translated without prefix
        {"a | b", " | ", 1, "p.", "a | p.b"},
    };
    // In the last case, field 1 of "a | b" becomes the key "p.b", which has no translation, so the
    // key itself is shown in place of the field.
    for (const Case &c : cases) {
        // A new combo for each case, so no renderer or rule from an earlier case can carry over.
        QComboBox combo;
        combo.addItem(c.item);
        if (c.separator.isEmpty())
            AttachChoiceRenderer(&combo, c.prefix);
        else
            AttachChoiceRendererField(&combo, c.separator, c.field, c.prefix);
        EXPECT_EQ(ChoiceItemDisplayText(&combo, 0), c.shown) << c.item.toStdString();
        EXPECT_EQ(combo.currentText(), c.item) << "the stored value stays";
        // Index -1 and index 1, one past the single item, are both outside the list and give an
        // empty text rather than an error.
        EXPECT_EQ(ChoiceItemDisplayText(&combo, -1), "");
        EXPECT_EQ(ChoiceItemDisplayText(&combo, 1), "");
    }
}

TEST(ChoiceRenderer, AttachIsIdempotentFieldRuleReplaces)
{
    QComboBox combo;
    combo.setEditable(true);
    combo.addItems({"overview.title", "x"});
    AttachChoiceRenderer(&combo, "help.");
    // A second plain attach leaves a single renderer, and the display below still uses the first
    // prefix "help.", not "other.".
    AttachChoiceRenderer(&combo, "other.");
    // The combo was made editable above, and attaching the renderer turns editing off.
    EXPECT_FALSE(combo.isEditable());
    EXPECT_EQ(combo.findChildren<TUiChoiceRenderer *>().size(), 1);
    EXPECT_EQ(ChoiceItemDisplayText(&combo, 0), TranslateUiText("help.overview.title"));
    // A field rule does replace the earlier rule. "x" contains no "|", so field 0 is the whole
    // item, and the untranslated key "q.x" is shown.
    AttachChoiceRendererField(&combo, "|", 0, "q.");
    EXPECT_EQ(ChoiceItemDisplayText(&combo, 1), "q.x");
    QComboBox plain;
    plain.addItem("help.overview.title");
    EXPECT_EQ(ChoiceItemDisplayText(&plain, 0), "help.overview.title") << "no renderer: stored text";
    // Only the display changes: the current text is still the stored key, not its translation.
    combo.setCurrentIndex(0);
    EXPECT_EQ(combo.currentText(), "overview.title");
    // The painter and widget are the same size, so the whole combo is painted once through the
    // renderer.
    QPixmap pm(200, 30);
    QPainter p(&pm);
    combo.resize(200, 30);
    combo.render(&p); // paints through the renderer without trouble
}

namespace {

// Counts paint calls to show that the grid renderer still forwards drawing to the delegate it
// replaced.
class CountingDelegate : public QStyledItemDelegate {
public:
    // Mutable because paint is const, yet every call must be counted.
    mutable int paints = 0;
    void paint(QPainter *p, const QStyleOptionViewItem &o, const QModelIndex &i) const override
    {
        ++paints;
        QStyledItemDelegate::paint(p, o, i);
    }
};

} // namespace

TEST(GridRenderer, DisplayedTextsAndChaining)
{
    QTableWidget grid(3, 3);
    grid.setHorizontalHeaderLabels({"Name", "Type", "Other"});
    // With uiFixedRows set to 1, the renderer leaves grid row 0 as stored. The "fixed row" check
    // below relies on this.
    grid.setProperty("uiFixedRows", 1);
    grid.setItem(0, 1, new QTableWidgetItem("overview.title"));
    grid.setItem(1, 1, new QTableWidgetItem("overview.title"));
    grid.setItem(1, 2, new QTableWidgetItem("overview.title"));
    // Parented to the grid, so the grid owns it. It stays alive after the renderer is deleted, and
    // the grid's delegate can return to it.
    auto *own = new CountingDelegate;
    own->setParent(&grid);
    grid.setItemDelegate(own);
    // Both attaches register column 1. Only one renderer child is created, and the second prefix
    // replaces the first.
    AttachGridRenderer(&grid, 1, "zzz.");
    AttachGridRenderer(&grid, 1, "help."); // the last prefix wins
    EXPECT_EQ(grid.findChildren<TUiGridRenderer *>().size(), 1);
    // GridCellDisplayText takes the column first, then the row: (1, 1) is item(1, 1), (2, 1) is
    // item(1, 2), and row -1 gives the header label of that column.
    EXPECT_EQ(GridCellDisplayText(&grid, 1, 1), TranslateUiText("help.overview.title"));
    EXPECT_EQ(GridCellDisplayText(&grid, 1, 0), "overview.title") << "fixed row";
    EXPECT_EQ(GridCellDisplayText(&grid, 2, 1), "overview.title") << "unregistered column";
    EXPECT_EQ(GridCellDisplayText(&grid, 1, 2), "") << "empty cell";
    EXPECT_EQ(GridCellDisplayText(&grid, 1, -1), "Type") << "title row";
    EXPECT_EQ(grid.item(1, 1)->text(), "overview.title") << "the stored value stays";

    // The renderer is found by its object name so the test can inspect the delegate it chained.
    auto *renderer = grid.findChild<TUiGridRenderer *>("UiGridRenderer");
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->PreviousDrawCell.data(), own);
    grid.resize(400, 200);
    grid.show();
    (void)grid.grab();
    EXPECT_GT(own->paints, 0) << "the grid's own handler still runs";
    // Deleting the renderer puts the previous delegate back, and the cell display returns to the
    // stored key.
    delete renderer;
    EXPECT_EQ(grid.itemDelegate(), own);
    EXPECT_EQ(GridCellDisplayText(&grid, 1, 1), "overview.title");
}

// The combo is not an editor of its own list: focus moving on and off it, Tab
// and Esc on it commit nothing to the list view (Qt warns when an editor is
// committed to a view it does not belong to) and keys go on as usual.
TEST(ChoiceRenderer, TheComboIsNoEditorOfItsList)
{
    // Collects every warning, critical or fatal message raised while focus moves. Debug and info
    // messages are ignored.
    QStringList warnings;
    // Static because a capture-less lambda is needed to convert to the QtMessageHandler function
    // pointer. The lambda can reach the list only through this pointer.
    static QStringList *sink = nullptr;
    sink = &warnings;
    // The previous handler is kept so it can be reinstalled before the test ends.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && type != QtInfoMsg && sink)
            *sink << msg;
    });
    QWidget window;
    auto *combo = new QComboBox(&window);
    combo->addItems({QStringLiteral("analog"), QStringLiteral("text")});
    // An empty prefix is enough: the test checks focus handling, not translation.
    AttachChoiceRenderer(combo, QString());
    auto *next = new QLineEdit(&window);
    next->move(0, 40);
    window.show();
    // Without an active window, focus changes and key clicks are not delivered, and the focus
    // assertions would fail.
    QApplication::setActiveWindow(&window);
    combo->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(combo->hasFocus());
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus()) << "Tab stayed on the combo";
    // Focus moves onto the combo and off again. Leaving is the step that could commit the combo as
    // an editor and raise a warning.
    combo->setFocus();
    next->setFocus();
    QApplication::processEvents();
    // The handler is restored and the sink cleared before asserting, so later messages never write
    // into the list after it goes out of scope.
    qInstallMessageHandler(previous);
    sink = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}
