#include "UnitUiFileDialog.h"

#include "UnitUiLanguage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {

// The dialog's size at 100 % text; it grows with the text size.
constexpr int kBaseWidth = 760;
constexpr int kBaseHeight = 460;

void FitPlaces(QFileDialog &dialog)
{
    auto *places = dialog.findChild<QListView *>(QStringLiteral("sidebar"));
    auto *splitter = dialog.findChild<QSplitter *>(QStringLiteral("splitter"));
    if (!places || !splitter || splitter->count() < 2 || splitter->indexOf(places) != 0)
        return;
    const int scrollBar = places->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, places);
    // Room for a vertical scroll bar too: more places may come while it is open.
    const int needed = places->sizeHintForColumn(0) + 2 * places->frameWidth() + scrollBar;
    QList<int> sizes = splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (sizes.value(0) >= needed || total <= 0)
        return;
    const int width = std::min(needed, total / 2);
    sizes[0] = width;
    sizes[1] = total - width;
    splitter->setSizes(sizes);
}

// The widest entry of a column among the folder's first entries (a folder of
// thousands costs no more than its first screens).
int EntriesWidth(const QTreeView *view, int column)
{
    const QAbstractItemModel *model = view->model();
    const QModelIndex root = view->rootIndex();
    const int rows = std::min(model->rowCount(root), 1000);
    int width = 0;
    for (int r = 0; r < rows; ++r)
        width = std::max(width, view->sizeHintForIndex(model->index(r, column, root)).width());
    return width;
}

void FitColumns(QFileDialog &dialog)
{
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view || !view->header() || view->header()->count() == 0)
        return;
    QHeaderView *header = view->header();
    // The other columns as wide as their titles and entries at this text
    // size (Qt restores sizes kept from any earlier one); the name column
    // takes what is left.
    int others = 0;
    for (int c = 1; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const int needed = std::max(header->sectionSizeHint(c), EntriesWidth(view, c));
        // A stretched last column is as wide as what is left, not what it needs.
        const bool stretched = header->stretchLastSection() && header->visualIndex(c) == header->count() - 1;
        if (header->sectionSize(c) != needed && !stretched)
            header->resizeSection(c, needed);
        others += needed;
    }
    // Every column in sight: the name column gives way (down to its title).
    const int name = std::max(header->sectionSizeHint(0), view->viewport()->width() - others);
    if (!header->isSectionHidden(0) && header->sectionSize(0) != name)
        header->resizeSection(0, name);
}

// The places list and the detail columns of a shown dialog sized to what
// they hold at its font; the name column takes the width left.
void FitUiFileDialog(QFileDialog &dialog)
{
    FitPlaces(dialog);
    FitColumns(dialog);
}

// Fits the dialog when it first shows (Qt has laid out its widgets and
// restored the sizes it keeps) and whenever its file list repaints: entries,
// their details coming in later, or another folder, all show that way.
class TUiFileDialogFitter final : public QObject {
public:
    explicit TUiFileDialogFitter(QFileDialog *dialog) : QObject(dialog), dialog_(dialog)
    {
        setObjectName(QStringLiteral("UiFileDialogFitter"));
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched == viewport_) {
            Later();
        } else if (watched == dialog_ && event->type() == QEvent::Show) {
            // Qt makes its views with its widgets, which may come late.
            auto *view = watched->findChild<QTreeView *>(QStringLiteral("treeView"));
            if (view && view->viewport() != viewport_) {
                viewport_ = view->viewport();
                viewport_->installEventFilter(this);
            }
            Later();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // After the events in hand, once for all of them; a fit that changes
    // nothing repaints nothing, so this settles.
    void Later()
    {
        if (pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            auto *dialog = qobject_cast<QFileDialog *>(dialog_.data());
            if (dialog && dialog->isVisible())
                FitUiFileDialog(*dialog);
        });
    }
    // Held as a plain object: the filter still sees events while the dialog
    // is torn down, when it is a QFileDialog no more.
    QPointer<QObject> dialog_;
    QPointer<QWidget> viewport_;
    bool pending_ = false;
};

// A file's type by its name's suffix, in the interface language (Qt takes
// the MIME database's comment, in the system's). Sorting by type sorts
// these texts, so the list stays in the order it shows.
class TUiFileTypes final : public QFileIconProvider {
public:
    QString type(const QFileInfo &info) const override
    {
        if (!info.isFile() || info.isRoot())
            return QFileIconProvider::type(info);
        const QString suffix = info.suffix();
        if (suffix.isEmpty())
            return TranslateUiText(QStringLiteral("File"));
        return TranslateUiText(QStringLiteral("%1 file")).arg(suffix.toUpper());
    }
};

// The entries' sizes and dates as the program writes numbers and dates,
// with no word of the system's language; sorting still goes to the file
// model, by the real size and date.
class TUiFileEntries final : public QIdentityProxyModel {
public:
    explicit TUiFileEntries(QObject *parent) : QIdentityProxyModel(parent) {}

    QVariant data(const QModelIndex &index, int role) const override
    {
        const QVariant shown = QIdentityProxyModel::data(index, role);
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // An empty text is a folder's size or a detail not known yet.
        if (role != Qt::DisplayRole || !files || shown.toString().isEmpty())
            return shown;
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case 1:
            return SizeText(files->size(source));
        case 3:
            return QLocale::c().toString(files->lastModified(source), QStringLiteral("yyyy-MM-dd hh:mm"));
        default:
            return shown;
        }
    }

    // The dialog's file model asks it; the model, an older child of the
    // dialog, is deleted before this.
    TUiFileTypes types;

private:
    // As Qt writes them (binary units, two decimals), in the program's
    // number format: the default locale's decimal separator, no grouping.
    static QString SizeText(qint64 bytes)
    {
        static const char *const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
        if (bytes < 1024)
            return TranslateUiText(QStringLiteral("%1 bytes")).arg(bytes);
        int power = 0;
        double value = double(bytes);
        while (value >= 1024 && power < 6) {
            value /= 1024;
            ++power;
        }
        QLocale numbers;
        numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
        return numbers.toString(value, 'f', 2) + QLatin1Char(' ') + QLatin1String(kUnits[power - 1]);
    }
};

void ShowEntriesInInterfaceLanguage(QFileDialog &dialog)
{
    if (dynamic_cast<TUiFileEntries *>(dialog.proxyModel()))
        return;
    auto *files = dialog.findChild<QFileSystemModel *>(QString(), Qt::FindDirectChildrenOnly);
    if (!files)
        return;
    auto *entries = new TUiFileEntries(&dialog);
    // Qt sets a new model's header back to its defaults: keep the column
    // sizes, order and sorting it restored.
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    const QByteArray header = view ? view->header()->saveState() : QByteArray();
    dialog.setProxyModel(entries);
    if (view)
        view->header()->restoreState(header);
    dialog.setIconProvider(&entries->types);
    // Entries listed already took their type from Qt's provider.
    QEvent retype(QEvent::LanguageChange);
    QCoreApplication::sendEvent(files, &retype);
}

} // namespace

int ExecUiFileDialog(QFileDialog &dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!dialog.findChild<QObject *>(QStringLiteral("UiFileDialogFitter"), Qt::FindDirectChildrenOnly))
        new TUiFileDialogFitter(&dialog);
    ShowEntriesInInterfaceLanguage(dialog);

    const int scale = std::max(CurrentTextScale(), 100);
    QSize size(kBaseWidth * scale / 100, kBaseHeight * scale / 100);
    size = size.expandedTo(dialog.sizeHint());
    QScreen *screen = dialog.parentWidget() ? dialog.parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
    return dialog.exec();
}
