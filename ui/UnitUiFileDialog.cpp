#include "UnitUiFileDialog.h"

#include "UnitUiLanguage.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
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

void FitColumns(QFileDialog &dialog)
{
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view || !view->header())
        return;
    QHeaderView *header = view->header();
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        // The name column keeps Qt's generous width unless its title needs more.
        int needed = header->sectionSizeHint(c);
        if (c > 0)
            needed = std::max(needed, static_cast<QAbstractItemView *>(view)->sizeHintForColumn(c));
        if (header->sectionSize(c) < needed)
            header->resizeSection(c, needed);
    }
}

// Fits the dialog when it first shows (Qt has laid out its widgets and
// restored the sizes it keeps) and again whenever a folder's entries are in.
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
        if (watched == dialog_ && event->type() == QEvent::Show) {
            // Qt makes its model with its widgets, which may come late.
            auto *model = dialog_->findChild<QFileSystemModel *>();
            if (model && model != model_) {
                model_ = model;
                connect(model, &QFileSystemModel::directoryLoaded, this, [this] { Later(); });
            }
            Later();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // After the events in hand: the rows and their sizes are laid out first.
    void Later()
    {
        QTimer::singleShot(0, this, [this] {
            if (dialog_ && dialog_->isVisible())
                FitUiFileDialog(*dialog_);
        });
    }
    QPointer<QFileDialog> dialog_;
    QFileSystemModel *model_ = nullptr;
};

} // namespace

void FitUiFileDialog(QFileDialog &dialog)
{
    FitPlaces(dialog);
    FitColumns(dialog);
}

int ExecUiFileDialog(QFileDialog &dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!dialog.findChild<QObject *>(QStringLiteral("UiFileDialogFitter"), Qt::FindDirectChildrenOnly))
        new TUiFileDialogFitter(&dialog);

    const int scale = std::max(CurrentTextScale(), 100);
    QSize size(kBaseWidth * scale / 100, kBaseHeight * scale / 100);
    size = size.expandedTo(dialog.sizeHint());
    QScreen *screen = dialog.parentWidget() ? dialog.parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
    return dialog.exec();
}
