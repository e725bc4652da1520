// The history export's file dialog as a person meets it, under a real X
// server: opened by a click on the export button, in both languages at 100
// and 175 %. Every text it shows (labels, buttons, tool tips, title, column
// titles, places, entries and their sizes, types and dates, its context
// menu's entries and its overwrite question) is in the interface language
// (on an English system locale too), its places and columns show what they
// hold, and cancelling writes nothing. Its list still sorts by the real
// sizes and dates, and opens folders and files as Qt's does.
#include "../app/DashboardFixture.h"
#include "../support/LayoutFixture.h"
#include "ModalStep.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "UnitHistory.h"
#include "UnitPlainMessage.h"
#include "UnitUiLanguage.h"
#include "UnitUiTheme.h"
#include "UserInput.h"
#include "unitIstoric.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using layoutfixture::TextSize;

namespace {

// Qt's own texts of its file dialog, file model and icon provider, and the
// question before a file is replaced: none may show in another language.
const char *const kQtFileDialogTexts[] = {
    "Save As", "Look in:", "Back", "Go back", "Forward", "Go forward", "Parent Directory",
    "Go to the parent directory", "Create New Folder", "Create a New Folder", "List View",
    "Change to list view mode", "Detail View", "Change to detail view mode", "Files of type:",
    "File &name:", "&Save", "Save", "Cancel", "&Rename", "&Delete", "Show &hidden files", "&New Folder",
    "Computer", "Name", "Size", "Type", "Date Modified", "Folder", "%1 already exists.\nDo you want to replace it?",
    "&Yes", "&No", "Sidebar", "List of places and bookmarks", "Files", "Open", "&Open", "Directory:",
    "Find Directory", "&Choose", "New Folder", "Recent Places", "Remove", "Drive", "All Files (*)",
    "Are you sure you want to delete '%1'?", "'%1' is write protected.\nDo you want to delete it anyway?",
    "%1\nFile not found.\nPlease verify the correct file name was given.",
    "%1\nDirectory not found.\nPlease verify the correct directory name was given.", "Could not delete directory.",
};

QString WithoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

// What the dialog shows: its title, the texts and tool tips of its visible
// controls, the column titles, the places and every entry's cells.
QStringList ShownTexts(QWidget *window)
{
    QStringList out{window->windowTitle()};
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        out << w->toolTip();
        if (auto *label = qobject_cast<QLabel *>(w))
            out << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            out << button->text();
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            out << edit->placeholderText();
        if (auto *combo = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < combo->count(); ++i)
                out << combo->itemText(i);
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
            const QAbstractItemModel *m = view->model();
            const QModelIndex root = view->rootIndex();
            for (int c = 0; c < m->columnCount(root); ++c)
                out << m->headerData(c, Qt::Horizontal).toString();
            for (int r = 0; r < m->rowCount(root); ++r)
                for (int c = 0; c < m->columnCount(root); ++c)
                    out << m->index(r, c, root).data().toString() << m->index(r, c, root).data(Qt::ToolTipRole).toString();
        }
    }
    out.removeAll(QString());
    return out;
}

// The English texts among `shown`; `file` stands for %1.
std::string EnglishAmong(const QStringList &shown, const QString &file)
{
    std::string found;
    for (const char *source : kQtFileDialogTexts) {
        const QString english = WithoutMnemonic(QString::fromUtf8(source).replace(QStringLiteral("%1"), file));
        for (const QString &s : shown)
            if (WithoutMnemonic(s) == english)
                found += " \"" + s.toStdString() + "\"";
    }
    return found;
}

// The words an entry's cells show when they follow the system locale and
// the MIME database instead of the catalog: types, the byte count's unit,
// month and day names (acronyms such as CSV and unit symbols are no words).
QSet<QString> SystemWordsOfEntries(const QDir &folder)
{
    QStringList texts{QStringLiteral("File"), QStringLiteral("file"), QStringLiteral("Folder")};
    const QLocale system = QLocale::system();
    texts << system.formattedDataSize(16) << system.amText() << system.pmText();
    for (const QLocale &locale : {system, QLocale::c()})
        for (int i = 1; i <= 12; ++i)
            texts << locale.monthName(i, QLocale::LongFormat) << locale.monthName(i, QLocale::ShortFormat)
                  << locale.dayName(1 + i % 7, QLocale::LongFormat) << locale.dayName(1 + i % 7, QLocale::ShortFormat);
    for (const QFileInfo &entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        texts << QMimeDatabase().mimeTypeForFile(entry).comment()
              << system.toString(entry.lastModified(), QLocale::ShortFormat);
    }
    QSet<QString> words;
    static const QRegularExpression word(QStringLiteral("\\p{L}{2,}"));
    for (const QString &text : texts)
        for (const QRegularExpressionMatch &m : word.globalMatch(text))
            if (m.captured() != m.captured().toUpper())
                words.insert(m.captured().toLower());
    return words;
}

// The cells of the list's entries that show one of `words`.
std::string CellsWithWords(QFileDialog *dialog, const QSet<QString> &words)
{
    std::string found;
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    const QAbstractItemModel *m = view->model();
    static const QRegularExpression word(QStringLiteral("\\p{L}+"));
    for (int r = 0; r < m->rowCount(view->rootIndex()); ++r)
        for (int c = 1; c < m->columnCount(view->rootIndex()); ++c) {
            const QString cell = m->index(r, c, view->rootIndex()).data().toString();
            for (const QRegularExpressionMatch &w : word.globalMatch(cell))
                if (words.contains(w.captured().toLower()))
                    found += " \"" + cell.toStdString() + "\"";
        }
    return found;
}

// Why the places or the detail columns cut what they hold; empty when not.
std::string CutText(QFileDialog *dialog)
{
    std::string why;
    auto *places = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!places || !view)
        return "no places list or detail view";
    for (int r = 0; r < places->model()->rowCount(); ++r) {
        const QModelIndex i = places->model()->index(r, 0);
        if (places->sizeHintForIndex(i).width() > places->viewport()->width())
            why += " place \"" + i.data().toString().toStdString() + "\"";
    }
    QHeaderView *header = view->header();
    if (header->length() > view->viewport()->width())
        why += " columns out of sight";
    const QModelIndex root = view->rootIndex();
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const QString title = view->model()->headerData(c, Qt::Horizontal).toString();
        if (header->sectionSizeHint(c) > header->sectionSize(c))
            why += " title \"" + title.toStdString() + "\"";
        for (int r = 0; r < view->model()->rowCount(root); ++r) {
            const QModelIndex i = view->model()->index(r, c, root);
            if (view->sizeHintForIndex(i).width() > header->sectionSize(c))
                why += " \"" + i.data().toString().toStdString() + "\" under \"" + title.toStdString() + "\"";
        }
    }
    return why;
}

// At least `entries` entries listed, each with its type and date.
bool EntriesLoaded(QFileDialog *dialog, int entries)
{
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view || view->model()->rowCount(view->rootIndex()) < entries)
        return false;
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
        for (int c : {2, 3})
            if (view->model()->index(r, c, view->rootIndex()).data().toString().isEmpty())
                return false;
    return true;
}

// Where the list's entries break the order its header shows for `column`
// (size and date by the files' own, folders before files by size; type by
// the text shown); empty when they keep it.
std::string OutOfOrder(QFileDialog *dialog, int column)
{
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    const QAbstractItemModel *m = view->model();
    const QModelIndex root = view->rootIndex();
    if (view->header()->sortIndicatorSection() != column)
        return "not sorted by this column";
    const QDir folder(dialog->directory());
    auto key = [&](int r) {
        const QFileInfo entry(folder.filePath(m->index(r, 0, root).data().toString()));
        return std::tuple(column == 1 && entry.isFile(), column == 1 ? entry.size() : 0,
                          column == 2 ? m->index(r, 2, root).data().toString().toLower() : QString(),
                          column == 3 ? entry.lastModified() : QDateTime());
    };
    const bool ascending = view->header()->sortIndicatorOrder() == Qt::AscendingOrder;
    std::string why;
    for (int r = 0; r + 1 < m->rowCount(root); ++r)
        if (ascending ? key(r + 1) < key(r) : key(r) < key(r + 1))
            why += " \"" + m->index(r, 0, root).data().toString().toStdString() + "\" before \""
                   + m->index(r + 1, 0, root).data().toString().toStdString() + "\"";
    return why;
}

// A double click at `at` in `w`, through the window system.
void DoubleClickAt(QWidget *w, QPoint at)
{
    ASSERT_TRUE(testsupport::WaitUntil([&] { return userinput::WhyUnreachable(w, at).empty(); }, 5000))
        << userinput::WhyUnreachable(w, at);
    QWindow *window = w->window()->windowHandle();
    const QPoint inWindow = window->mapFromGlobal(w->mapToGlobal(at));
    QTest::mouseMove(window, inWindow);
    QTest::mouseDClick(window, Qt::LeftButton, {}, inWindow);
    QApplication::processEvents();
}

// The rectangle of entry `file` in the detail view, scrolled into sight.
QRect EntryRect(QTreeView *view, const QString &file)
{
    const QAbstractItemModel *m = view->model();
    for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
        const QModelIndex i = m->index(r, 0, view->rootIndex());
        if (i.data().toString() == file) {
            view->scrollTo(i);
            return view->visualRect(i);
        }
    }
    return {};
}

// The key as the window system hands it over: to the window with the focus
// (a window just shown may take it a moment later).
void PressKey(Qt::Key key)
{
    ASSERT_TRUE(testsupport::WaitUntil([] { return QGuiApplication::focusWindow() != nullptr; }, 5000))
        << "no window has the focus";
    QWindow *target = QGuiApplication::focusWindow();
    QTest::keyClick(target, key);
    QApplication::processEvents();
}

// Types into the dialog's name field once a person can reach it: the
// field's completion list of the last typing may still lie over it a moment.
void TypeName(QLineEdit *name, const QString &text)
{
    ASSERT_TRUE(testsupport::WaitUntil([&] { return userinput::Reachable(name); }, 5000))
        << userinput::WhyUnreachable(name, name->rect().center());
    userinput::TypeInto(name, text);
}

class HistorySaveDialog : public layoutfixture::TextSizeLayoutTest {
protected:
    void SetUp() override
    {
        // Qt keeps the dialog's folder and sizes in its own settings file:
        // this one, not the user's.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.file(QStringLiteral("config"))));
        TextSizeLayoutTest::SetUp();
        style = QApplication::style()->name();
        for (const char *cls : {"QFileDialog", "QMessageBox", "QMenu"})
            fonts.push_back({cls, QApplication::font(cls)});
        ApplyTextScaleToApplication(CurrentTextScale());

        dashboardfixture::AddProgramColumns();
        const QString id = dashboardfixture::AddIndicator({{QStringLiteral("titlu"), QStringLiteral("Tank level")}});
        SetHistoryConfig(id, true, 1);
        ASSERT_TRUE(SaveHistorySampleAt(id, QStringLiteral("Tank level"), QString(), QStringLiteral("3.5"),
                                        QStringLiteral("m"), QDateTime(QDate::currentDate(), QTime(0, 0, 30))));
        ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("exports")));
        work.writeFile(existing, "earlier export\r\n");
        // Files of several kinds and sizes, each of another day: by name, by
        // size and by date they come in three different orders.
        work.writeFile(QStringLiteral("notes.txt"), QByteArray(2500, 'n'));
        work.writeFile(QStringLiteral("readme"), QByteArray(300, 'r'));
        work.writeFile(QStringLiteral("trend.dat"), QByteArray(1500000, 't'));
        const QDateTime now = QDateTime::currentDateTime();
        for (const auto &[file, daysAgo] : {std::pair{existing, 3}, {QStringLiteral("notes.txt"), 20},
                                            {QStringLiteral("readme"), 10}, {QStringLiteral("trend.dat"), 5}}) {
            QFile f(work.file(file));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(now.addDays(-daysAgo), QFileDevice::FileModificationTime));
        }
        SetUserPrompter(&prompter);
        SetPlainMessageSink([this](const QString &text) { messages << text; });
        form = std::make_unique<TFormIstoric>();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return QApplication::activeWindow() == form.get(); }, 5000));
        layoutfixture::Settle();
    }
    void TearDown() override
    {
        form.reset();
        SetPlainMessageSink({});
        SetUserPrompter(nullptr);
        QApplication::setStyle(QStyleFactory::create(style));
        for (const auto &[cls, font] : fonts)
            QApplication::setFont(font, cls);
        TextSizeLayoutTest::TearDown();
    }
    bool Romanian() const { return QLatin1String(GetParam().language) == QLatin1String("ro"); }
    // The window as the screen shows it, title bar included.
    void Shoot(QWidget *window, const char *what) const
    {
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        // What the screen shows once the window has painted and the X server has it.
        window->repaint();
        testsupport::WaitUntil([] { return false; }, 200);
        window->screen()->grabWindow(0, window->frameGeometry().x(), window->frameGeometry().y(),
                                     window->frameGeometry().width(), window->frameGeometry().height())
            .save(QDir(dir).filePath(QStringLiteral("history-%1-%2-%3.png")
                                         .arg(QLatin1String(what), QLatin1String(GetParam().language))
                                         .arg(GetParam().scale)));
    }

    // Goes to the work folder as a person does (its path typed, Enter) and
    // shows all its files: a folder, a CSV and a text file, a file without
    // suffix and one over 1 MB.
    void OpenWorkFolderWithAllFiles(QFileDialog *dialog)
    {
        // The window manager hands the new dialog the focus when it gets to
        // it; on a busy machine that takes a while.
        ASSERT_TRUE(testsupport::WaitUntil(
            [dialog] { return QGuiApplication::focusWindow() == dialog->windowHandle(); }, 30000))
            << "the dialog never got the focus";
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        if (QDir(dialog->directory()) != QDir(work.path())) {
            TypeName(name, work.path());
            PressKey(Qt::Key_Return);
        }
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        ASSERT_NO_FATAL_FAILURE(userinput::ChooseItem(types, types->itemText(types->count() - 1)));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return EntriesLoaded(dialog, 5) && CutText(dialog).empty(); }, 10000))
            << "cut:" << CutText(dialog);
    }

    const QString existing = QStringLiteral("earlier.csv");
    testsupport::ScriptedPrompter prompter{true};
    QStringList messages;
    std::unique_ptr<TFormIstoric> form;
    QString style;
    std::vector<std::pair<const char *, QFont>> fonts;
};

TEST_P(HistorySaveDialog, SpeaksTheLanguageShowsWhatItHoldsAndCancelWritesNothing)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    if (Romanian()) {
        for (const char *source : kQtFileDialogTexts)
            EXPECT_TRUE(TranslateUiText(QString::fromUtf8(source)) != QString::fromUtf8(source))
                << "no Romanian text for \"" << source << "\"";
    }

    bool walked = false;
    testsupport::WhenModalOfType<QFileDialog>([&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        const QRect screen = dialog->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(dialog->frameGeometry())) << "the dialog runs off the screen";
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_LT(name->fontMetrics().horizontalAdvance(name->text()), name->width()) << "the proposed name is cut";
        EXPECT_EQ(dialog->windowTitle(), TranslateUiText(QStringLiteral("Save As")));

        ASSERT_NO_FATAL_FAILURE(OpenWorkFolderWithAllFiles(dialog));
        Shoot(dialog, "save-dialog");
        QStringList shown = ShownTexts(dialog);

        // Its context menu's entries (rename, delete, hidden files, new folder).
        for (const QAction *action : dialog->findChildren<QAction *>())
            shown << action->text();
        shown.removeAll(QString());

        // The question before an existing file is replaced; No keeps it.
        bool asked = false;
        testsupport::WhenModalOfType<QMessageBox>([&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            shown += ShownTexts(box);
            Shoot(box, "save-dialog-replace");
            asked = true;
            PressKey(Qt::Key_Escape);
        });
        TypeName(name, work.file(existing));
        PressKey(Qt::Key_Return);
        EXPECT_TRUE(asked) << "no question before replacing " << existing.toStdString();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return QApplication::activeModalWidget() == dialog; }, 5000));

        if (Romanian()) {
            const std::string english = EnglishAmong(shown, existing);
            EXPECT_TRUE(english.empty()) << "English in the Romanian dialog:" << english;
            const std::string cells = CellsWithWords(dialog, SystemWordsOfEntries(QDir(work.path())));
            EXPECT_TRUE(cells.empty()) << "English in the Romanian dialog's entries:" << cells;
        }
        walked = true;
        PressKey(Qt::Key_Escape);
    });
    userinput::Press(form->ButtonExport);
    EXPECT_TRUE(walked) << "the file dialog never showed";
    EXPECT_TRUE(testsupport::WaitUntil([] { return !QApplication::activeModalWidget(); }, 5000));

    // Cancelled: the earlier file as it was, nothing written beside it.
    QFile earlier(work.file(existing));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier export\r\n"));
    EXPECT_EQ(QDir(work.path()).entryList({QStringLiteral("*.csv")}, QDir::Files), QStringList{existing});
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_P(HistorySaveDialog, SortsByRealSizesAndDatesAndOpensAsBefore)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    bool walked = false;
    testsupport::WhenModalOfType<QFileDialog>([&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NO_FATAL_FAILURE(OpenWorkFolderWithAllFiles(dialog));
        auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        QHeaderView *header = view->header();

        // Each detail column's title clicked twice: one way, then the other.
        for (int column : {1, 2, 3}) {
            for (int click = 0; click < 2; ++click) {
                const Qt::SortOrder before = header->sortIndicatorOrder();
                const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
                userinput::ClickAt(header->viewport(), QPoint(x, header->height() / 2));
                EXPECT_TRUE(testsupport::WaitUntil([&] { return OutOfOrder(dialog, column).empty(); }, 5000))
                    << "column " << column << ":" << OutOfOrder(dialog, column);
                if (click == 1) {
                    EXPECT_NE(header->sortIndicatorOrder(), before) << "column " << column << " kept its order";
                }
            }
        }

        // A click on a file names it; the list view lists what the detail view does.
        QRect notes = EntryRect(view, QStringLiteral("notes.txt"));
        ASSERT_TRUE(notes.isValid());
        userinput::ClickAt(view->viewport(), notes.center());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return name->text() == QStringLiteral("notes.txt"); }, 5000))
            << name->text().toStdString();
        auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        userinput::Press(dialog->findChild<QAbstractButton *>(QStringLiteral("listModeButton")));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return list->isVisible() && !view->isVisible(); }, 5000));
        EXPECT_EQ(list->model()->rowCount(list->rootIndex()), view->model()->rowCount(view->rootIndex()));
        userinput::Press(dialog->findChild<QAbstractButton *>(QStringLiteral("detailModeButton")));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return view->isVisible() && !list->isVisible(); }, 5000));

        // A double click opens the folder; a name typed there and Enter save into it.
        const QRect folder = EntryRect(view, QStringLiteral("exports"));
        ASSERT_TRUE(folder.isValid());
        ASSERT_NO_FATAL_FAILURE(DoubleClickAt(view->viewport(), folder.center()));
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return QDir(dialog->directory()) == QDir(work.file(QStringLiteral("exports"))); }, 5000))
            << dialog->directory().path().toStdString();
        TypeName(name, QStringLiteral("levels"));
        walked = true;
        PressKey(Qt::Key_Return);
    });
    userinput::Press(form->ButtonExport);
    EXPECT_TRUE(walked) << "the file dialog never showed";
    EXPECT_TRUE(testsupport::WaitUntil([] { return !QApplication::activeModalWidget(); }, 5000));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(work.file(QStringLiteral("exports/levels.csv"))); }, 5000))
        << messages.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(TextSizes, HistorySaveDialog,
                         ::testing::Values(TextSize{"en", 100}, TextSize{"en", 175}, TextSize{"ro", 100},
                                           TextSize{"ro", 175}),
                         layoutfixture::TextSizeName);

} // namespace
