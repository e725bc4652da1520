/*
 * A help window: a searchable list of topics on the left, and the chosen topic's title and text on
 * the right. Topics come from a fixed key list, and each key's title and body are the translated
 * texts "help.<key>.title" and "help.<key>.body". Typing in the search field rebuilds the list
 * from the matching topics and selects the first one. Selecting a row shows its topic. LayoutHelp
 * places every widget by hand, scaled from a 13-pixel font height, and runs again on each resize
 * and after each rebuild, because the wrapped topic heights change. ShowHelp opens the window
 * modally at the topic for a window number.
 */
#include "UnitUiHelp.h"

#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiWidgets.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextCursor>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// Draws one topic: tinted when selected, text wrapped with an inner margin.
class TTopicDelegate : public QStyledItemDelegate {
public:
    // ItemHeight is set by LayoutHelp and returned by sizeHint, so every row gets the same height.
    TTopicDelegate(TFormHelp *form) : QStyledItemDelegate(form), form_(form) {}
    int ItemHeight = 20;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A row outside the list draws nothing.
        if (index.row() < 0 || index.row() >= form_->Topics->count())
            return;
        p->save();
        p->setFont(form_->Topics->font());
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, selected ? QColor(220, 242, 242) : QColor(255, 255, 255));
        p->setPen(QColor(36, 48, 64));
        // The inset grows with the font: a 13-pixel font gives 4, and a 26-pixel font gives
        // RoundHalfEven(8.0) = 8. It never falls below 4.
        const int inset = std::max(4, RoundHalfEven(FormFontHeight(form_) * 4.0 / 13.0));
        p->drawText(option.rect.adjusted(inset, inset, -inset, -inset), Qt::TextWordWrap,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(1, ItemHeight);
    }

private:
    TFormHelp *form_;
};

} // namespace

// The order here is the order of the list. It is also the order the search keeps.
const QStringList &HelpTopicKeys()
{
    static const QStringList keys = {
        QStringLiteral("overview"),    QStringLiteral("quickstart"), QStringLiteral("instruments"),
        QStringLiteral("products"),    QStringLiteral("transformations"), QStringLiteral("plans"),
        QStringLiteral("indicators"),  QStringLiteral("history"),    QStringLiteral("pr"),
        QStringLiteral("email"),       QStringLiteral("options"),    QStringLiteral("updates"),
        QStringLiteral("troubleshooting")};
    return keys;
}

QString HelpTopicOfWindow(int n)
{
    switch (n) {
    case 2:
    case 11:
        return QStringLiteral("instruments");
    case 3:
        return QStringLiteral("transformations");
    case 4:
        return QStringLiteral("plans");
    case 5:
    case 6:
        return QStringLiteral("indicators");
    case 7:
        return QStringLiteral("products");
    case 8:
        return QStringLiteral("history");
    case 9:
        return QStringLiteral("email");
    case 10:
    case 27:
    case 28:
        return QStringLiteral("pr");
    case 12:
    case 13:
        return QStringLiteral("options");
    case 18:
        return QStringLiteral("updates");
    // Any number without a topic of its own opens the overview.
    default:
        return QStringLiteral("overview");
    }
}

TFormHelp::TFormHelp(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormHelp"));
    setWindowTitle(TranslateUiText(QStringLiteral("Help")));
    resize(1000, 680);

    SearchLabel = new QLabel(TranslateUiText(QStringLiteral("Search help")), this);
    SearchLabel->setObjectName(QStringLiteral("SearchLabel"));
    SearchEdit = new QLineEdit(this);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    Topics = new QListWidget(this);
    Topics->setObjectName(QStringLiteral("Topics"));
    Topics->setItemDelegate(new TTopicDelegate(this));
    Topics->setUniformItemSizes(true);
    Topics->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Topics->setWordWrap(true);
    TopicTitle = new QLabel(this);
    TopicTitle->setObjectName(QStringLiteral("TopicTitle"));
    TopicTitle->setWordWrap(true);
    TopicTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont tf = TopicTitle->font();
    tf.setBold(true);
    TopicTitle->setFont(tf);
    Content = new QPlainTextEdit(this);
    Content->setObjectName(QStringLiteral("Content"));
    Content->setReadOnly(true);
    Content->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Content->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // wrapped text
    ButtonClose = new QPushButton(TranslateUiText(QStringLiteral("Close")), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));

    connect(SearchEdit, &QLineEdit::textChanged, this, [this] { RefreshTopics(); });
    connect(Topics, &QListWidget::itemClicked, this, [this] { ShowSelectedTopic(); });
    connect(Topics, &QListWidget::currentRowChanged, this, [this] { ShowSelectedTopic(); });
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::close);
    // Enter in the search field keeps the window and the search.
    KeepEnterForFields(this);
    RefreshTopics();
    LayoutHelp();
}

TFormHelp::~TFormHelp() { MarkBeingDestroyed(this); }

int TFormHelp::H(int v) const
{
    // Scales a size meant for a 13-pixel font, and never shrinks it below that. With a 16-pixel
    // font, H(16) = RoundHalfEven(19.69) = 20. The result is at least 1.
    return std::max(1, RoundHalfEven(double(v) * std::max(13, FormFontHeight(this)) / 13.0));
}

void TFormHelp::ShowTopic(int windowNumber)
{
    const QString key = HelpTopicOfWindow(windowNumber);
    // Clearing a non-empty search rebuilds the list through textChanged. If the search was already
    // empty, the list already holds every topic. Either way, ShownKeys lists all keys before the
    // lookup.
    SearchEdit->clear();
    const int at = int(ShownKeys.indexOf(key));
    if (at >= 0)
        Topics->setCurrentRow(at);
    // Called directly because setCurrentRow on the row already current sends no currentRowChanged.
    ShowSelectedTopic();
}

void TFormHelp::RefreshTopics()
{
    {
        // Blocked so that clear and setCurrentRow do not call ShowSelectedTopic while ShownKeys is
        // only half built. The topic is shown once the blocker's scope ends.
        const QSignalBlocker block(Topics);
        Topics->clear();
        ShownKeys.clear();
        QString query = SearchEdit->text();
        // Blanks and control characters at both ends do not count.
        while (!query.isEmpty() && query.front() <= QLatin1Char(' '))
            query.remove(0, 1);
        while (!query.isEmpty() && query.back() <= QLatin1Char(' '))
            query.chop(1);
        query = query.toLower();
        for (const QString &key : HelpTopicKeys()) {
            const QString title = TranslateUiText(QStringLiteral("help.") + key + QStringLiteral(".title"));
            const QString body = TranslateUiText(QStringLiteral("help.") + key + QStringLiteral(".body"));
            // A topic matches when its title, a space, then its body contains the query, with case
            // ignored.
            if (query.isEmpty() || (title + QLatin1Char(' ') + body).toLower().contains(query)) {
                Topics->addItem(title);
                ShownKeys << key;
            }
        }
        if (Topics->count() > 0)
            Topics->setCurrentRow(0);
    }
    ShowSelectedTopic();
    LayoutHelp();
}

void TFormHelp::ShowSelectedTopic()
{
    const int row = Topics->currentRow();
    // An empty list leaves the current row at -1, which leads here.
    if (row < 0 || row >= ShownKeys.size()) {
        TopicTitle->setText(TranslateUiText(QStringLiteral("No help topics found.")));
        Content->clear();
        return;
    }
    const QString key = ShownKeys.at(row);
    TopicTitle->setText(TranslateUiText(QStringLiteral("help.") + key + QStringLiteral(".title")));
    Content->setPlainText(TranslateUiText(QStringLiteral("help.") + key + QStringLiteral(".body")));
    // Puts the caret at the start, so a new topic opens at its top and not where the last one was
    // scrolled.
    Content->moveCursor(QTextCursor::Start);
}

void TFormHelp::LayoutHelp()
{
    // The constructor resizes the window before any widget exists. ButtonClose is made last, so
    // layout waits until it exists.
    if (!ButtonClose)
        return;
    const QSize cs = UiClientSize(this);
    const int cw = cs.width(), ch = cs.height();
    const int M = H(16), G = H(8), R = H(32);
    // The list takes 280 scaled pixels, or a third of the width if that is narrower. In a
    // 1000-wide window at a 13-pixel font, 1000 / 3 = 333, so it gets 280.
    const int L = std::min(H(280), cw / 3);
    // F is the top of the Close button's row.
    const int F = ch - R - M;
    UiSetBounds(SearchLabel, M, M, L, R);
    UiSetBounds(SearchEdit, M, M + R, L, R);
    // The list starts at M + 2R + G and is F - M - 2R - 2G tall. At a 13-pixel font it starts at
    // 88 and ends at F - 8, leaving a gap of G above the button.
    UiSetBounds(Topics, M, M + 2 * R + G, L, std::max(R, F - M - 2 * R - 2 * G));
    const QFontMetrics fm(font());
    int itemH = fm.height() + G;
    // The width the delegate wraps in, less room for a vertical scroll bar.
    const int wrapW = std::max(1, L - G - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 4);
    // The list uses uniform item sizes, so every row takes the height of the tallest wrapped title
    // plus G.
    for (int i = 0; i < Topics->count(); ++i)
        itemH = std::max(itemH, int(MeasureWrappedText(fm, Topics->item(i)->text(), wrapW).height) + G);
    // The list is laid out again only when the height really changes.
    if (auto *d = dynamic_cast<TTopicDelegate *>(Topics->itemDelegate()); d && d->ItemHeight != itemH) {
        d->ItemHeight = itemH;
        Topics->doItemsLayout();
    }
    UiSetBounds(TopicTitle, 2 * M + L, M, cw - 3 * M - L, 2 * R);
    UiSetBounds(Content, 2 * M + L, M + 2 * R + G, cw - 3 * M - L, std::max(R, F - M - 2 * R - 2 * G));
    // At least H(110) wide, or wider so a longer translated caption fits with H(48) to spare.
    const int B = std::max(H(110), QFontMetrics(font()).horizontalAdvance(ButtonClose->text()) + H(48));
    UiSetBounds(ButtonClose, cw - M - B, F, B, R);
}

void TFormHelp::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    LayoutHelp();
}

void ShowHelp(int windowNumber)
{
    // The window has no parent. It is deleted when exec returns.
    std::unique_ptr<TFormHelp> form(new TFormHelp(nullptr));
    form->ShowTopic(windowNumber);
    form->exec();
}
