// The help window: topic per window number, search, empty result, layout.
#include "UnitUiHelp.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"

#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Same global environment as in the grid test: English is set before any test runs.
struct LanguageEnv : ::testing::Environment {
    void SetUp() override { InitUiLanguage(QStringLiteral("en")); }
};
const auto *kEnv = ::testing::AddGlobalTestEnvironment(new LanguageEnv);

// Builds the catalog key "help.<key>.title" and translates it; for example "products" gives the
// text of "help.products.title".
QString Title(const QString &key) { return TranslateUiText("help." + key + ".title"); }

} // namespace

TEST(Help, EveryTopicHasCatalogTexts)
{
    for (const QString &key : HelpTopicKeys()) {
        // TranslateUiText returns an unknown key unchanged. A result equal to its key therefore
        // means the catalog has no text for that topic.
        EXPECT_NE(Title(key), "help." + key + ".title") << key.toStdString();
        EXPECT_NE(TranslateUiText("help." + key + ".body"), "help." + key + ".body") << key.toStdString();
    }
    EXPECT_EQ(HelpTopicKeys().size(), 13);
}

TEST(Help, TopicOfEachWindowNumber)
{
    struct Case {
        int number;
        const char *topic;
    } cases[] = {{1, "overview"},        {2, "instruments"}, {3, "transformations"}, {4, "plans"},
                 {5, "indicators"},      {6, "indicators"},  {7, "products"},        {8, "history"},
                 {9, "email"},           {10, "pr"},         {11, "instruments"},    {12, "options"},
                 {13, "options"},        {16, "overview"},   {17, "overview"},       {18, "updates"},
                 {27, "pr"},             {28, "pr"},         {29, "overview"},       {0, "overview"}};
    // Several window numbers share a topic. Numbers with none of their own, such as 16, 17, 29 and
    // 0, give "overview".
    for (const Case &c : cases)
        EXPECT_EQ(HelpTopicOfWindow(c.number), c.topic) << c.number;
}

TEST(Help, ShowTopicSelectsTheWindowsTopicWithAllListed)
{
    TFormHelp help;
    // The search box is filled first so the test can check that ShowTopic empties it and lists all
    // 13 topics again.
    help.SearchEdit->setText("vegamet");
    help.ShowTopic(7);
    EXPECT_TRUE(help.SearchEdit->text().isEmpty());
    EXPECT_EQ(help.Topics->count(), 13);
    // Window 7's topic, products, is the fourth entry of the full list, so it is row 3.
    EXPECT_EQ(help.Topics->currentRow(), 3);
    EXPECT_EQ(help.TopicTitle->text(), Title("products"));
    EXPECT_EQ(help.Content->toPlainText(), TranslateUiText("help.products.body"));
    // The text cursor is expected at position 0, the start of the body.
    EXPECT_EQ(help.Content->textCursor().position(), 0);
    // Every number here maps to overview, so each call must show the overview title.
    for (int n : {1, 16, 17, 29}) {
        help.ShowTopic(n);
        EXPECT_EQ(help.TopicTitle->text(), Title("overview")) << n;
    }
}

TEST(Help, Search)
{
    TFormHelp help;
    struct Case {
        const char *query;
        QStringList keys;
    } cases[] = {
        {"   ", HelpTopicKeys()},
        {"VegaMet", {"history"}},             // one body only, any letter case
        {"  ca-bundle.crt \t", {"email"}},    // blanks and control characters trimmed
        {"zzqqxx", {}},
    };
    for (const Case &c : cases) {
        // Setting the text runs the search at once; ShownKeys is then compared in order with the
        // expected keys.
        help.SearchEdit->setText(c.query);
        EXPECT_EQ(help.ShownKeys, c.keys) << c.query;
        EXPECT_EQ(help.Topics->count(), c.keys.size()) << c.query;
        // An empty result shows the translated "No help topics found." as the title and leaves the
        // content empty.
        if (c.keys.isEmpty()) {
            EXPECT_EQ(help.TopicTitle->text(), TranslateUiText("No help topics found."));
            EXPECT_TRUE(help.Content->toPlainText().isEmpty());
        } else {
            EXPECT_EQ(help.Topics->currentRow(), 0);
            EXPECT_EQ(help.TopicTitle->text(), Title(c.keys.first()));
        }
    }
    // Clearing the box lists every topic again.
    help.SearchEdit->clear();
    EXPECT_EQ(help.Topics->count(), 13);
}

// How to make a constant for a plan input: both windows' help name the text
// the plan editor offers ("Constant Function", translated as shown).
TEST(Help, ConstantForAPlanInputIsFoundUnderTheEditorsText)
{
    // The search text is the editor's text in the current language, so in both languages the same
    // two topics, in this order, must be found.
    for (const char *language : {"en", "ro"}) {
        InitUiLanguage(QString::fromLatin1(language));
        TFormHelp help;
        help.SearchEdit->setText(TranslateUiText(QStringLiteral("Constant Function")));
        EXPECT_EQ(help.ShownKeys, QStringList({"transformations", "plans"})) << language;
        // Each of the two bodies must carry its bracketed marker: "[03]" in the plans body and
        // "[04]" in the transformations body.
        EXPECT_TRUE(TranslateUiText("help.plans.body").contains(QStringLiteral("[03]"))) << language;
        EXPECT_TRUE(TranslateUiText("help.transformations.body").contains(QStringLiteral("[04]"))) << language;
    }
    // Leaves English as the environment set it for the tests that follow.
    InitUiLanguage(QStringLiteral("en"));
}

TEST(Help, LayoutKeepsTheLeftColumnNarrowAndCloseAtBottomRight)
{
    TFormHelp help;
    // At each size the list's width is capped both by H(280) and by a third of the window. At 600
    // wide it may be at most 200.
    for (QSize size : {QSize(1000, 680), QSize(600, 400), QSize(1600, 900)}) {
        help.resize(size);
        help.LayoutHelp();
        const int L = help.Topics->width();
        EXPECT_LE(L, help.H(280));
        EXPECT_LE(L, size.width() / 3);
        const QRect b = help.ButtonClose->geometry();
        // QRect::right() and bottom() are inclusive, so +1 gives the edge just past the button.
        // The button is expected to end H(16) from the window's right and bottom edges.
        EXPECT_EQ(b.right() + 1, size.width() - help.H(16));
        EXPECT_EQ(b.bottom() + 1, size.height() - help.H(16));
        // The content begins after two margins and the list: one margin left of the list and one
        // between the list and the content.
        EXPECT_EQ(help.Content->x(), 2 * help.H(16) + L);
    }
    EXPECT_EQ(help.objectName(), "FormHelp");
    EXPECT_EQ(help.windowTitle(), TranslateUiText("Help"));
}

TEST(Help, LaidOutByTheLayoutServiceWithoutExtent)
{
    TFormHelp help;
    // The window is shown and given a topic before the layout service is applied to it.
    help.show();
    help.ShowTopic(2);
    ApplyFormLayout(&help);
    // The help window must not get a UiWorkspaceExtent child.
    EXPECT_EQ(help.findChild<QObject *>("UiWorkspaceExtent"), nullptr);
    const int F = WorkspaceFontPixels(CurrentTextScale(), help.logicalDpiY());
    EXPECT_EQ(help.font().pixelSize(), F);
    const QRect wa = help.screen()->availableGeometry();
    // The size is the 1000 × 680 design scaled for the font, but never larger than the available
    // screen area less 48 pixels across and 80 down.
    EXPECT_EQ(help.width(), std::min(TWorkspace::ScaleFor(F, 1000), wa.width() - 48));
    EXPECT_EQ(help.height(), std::min(TWorkspace::ScaleFor(F, 680), wa.height() - 80));
    const QRect b = help.ButtonClose->geometry();
    EXPECT_EQ(b.bottom() + 1, help.height() - help.H(16));
    // A screenshot is saved only when the variable names a folder. The file name carries the
    // current text scale, so runs at different scales do not overwrite each other.
    const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        help.grab().save(QDir(dir).filePath(QStringLiteral("help-%1.png").arg(CurrentTextScale())));
    }
}
