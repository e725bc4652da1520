/*
 * Builds and lays out a dashboard frame around a main window: a sidebar of painted commands
 * mirroring the window's menu actions, a header with title, summary and acquisition state, a page
 * bar, a scrolling content viewport and a bottom status line. TDashboardShell creates these
 * widgets as children of the form and re-runs UpdateLayout only when a signature of size, scale,
 * language, texts and menu state has changed. SetPageInfo and SetAcquisitionState supply the texts
 * that the layout measures. Each TDashboardCommand routes its clicks and arrow keys back to the
 * shell, which triggers the matching QAction and then returns the selection to the home entry.
 * Other code reaches the shell through the hooks registered in InstallDashboardShellHooks, which
 * find it by its object name.
 */
#include "UnitDashboardShell.h"

#include "UnitUiLanguage.h"
#include "UnitUiUsability.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

// A line edit selects its whole text when Tab reaches it; the status detail
// is only read, so its text stays unselected on entry.
class TStatusDetailEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // Runs the base handler first and clears the selection only afterwards, so the detail text
    // keeps focus but shows no highlight.
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        deselect();
    }
};

// Fixed palette of the shell; the tile border, active and hover backgrounds and accent are shared
// by commands, tiles and status texts.
const QColor kTileBorder(218, 226, 235);
const QColor kActiveBack(220, 242, 242);
const QColor kHoverBack(235, 239, 244);
const QColor kAccent(0, 139, 143);
const QColor kCommandText(36, 48, 64);
const QColor kShellPanel(249, 250, 252);
const QColor kViewportBack(245, 247, 250);
const QColor kSummaryText(90, 104, 121);
const QColor kPausedText(161, 98, 7);
const QColor kTealText(0, 128, 128);

int RoundHalfEven(double x) { return static_cast<int>(std::nearbyint(x)); }

// Sets both Window and Base roles so that frames, scroll areas and line edits all pick up the
// colour, and turns on auto-fill so the palette is actually painted.
void SetBackground(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Sets both WindowText and Text so the colour applies to labels and to line edits alike.
void SetTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

// Borderless frame filled with a solid colour, used for the sidebar, its brand and bottom sections
// and the status bar.
QFrame *MakePanel(QWidget *parent, const QString &name, const QColor &color)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::NoFrame);
    SetBackground(panel, color);
    return panel;
}

// Labels stay transparent so the panel colour shows through, and use plain text so menu captions
// or translations containing markup characters are shown literally.
QLabel *MakeLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    label->setTextFormat(Qt::PlainText);
    return label;
}

int TextWidth(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

int TextHeight(const QFont &font) { return QFontMetrics(font).height(); }

// Measures word-wrapped text inside a very tall box, so only the width limits the result; a width
// of zero or less is raised to 1 so the measurement still wraps.
int WrappedHeight(const QFont &font, const QString &text, int width)
{
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text)
        .height();
}

} // namespace

// Sends the custom navigation-layout event synchronously to the form, so its handler has run
// before this returns; a null form is ignored.
void SendUiNavigationLayout(QWidget *form)
{
    if (!form)
        return;
    QEvent event(UiNavigationLayoutEventType());
    QCoreApplication::sendEvent(form, &event);
}

// Prefers an explicit positive UiPixelsPerInch property on the form, then the form's logical
// vertical DPI, and falls back to 96 when the form is null or both values are unusable.
int FormPixelsPerInch(const QWidget *form)
{
    if (form) {
        const QVariant v = form->property("UiPixelsPerInch");
        if (v.isValid() && v.toInt() > 0)
            return v.toInt();
        const int dpi = form->logicalDpiY();
        if (dpi > 0)
            return dpi;
    }
    return 96;
}

// Text scales below 100 percent are treated as 100, so icons never shrink below their base size;
// e.g. ppi 144 at scale 100 gives 22 * 1.5 = 33, and ppi 96 at scale 90 gives 22, never less than
// 20.
int DashboardCommandIconSize(int ppi, int textScale)
{
    return std::max(20, RoundHalfEven(22.0 * ppi / 96.0 * std::max(100, textScale) / 100.0));
}

// Scales a 96-ppi design value to the given ppi, never below 1; e.g. 10 at 120 ppi is 12.5, which
// rounds to 12.
int ScaleByPpi(int v, int ppi) { return std::max(1, RoundHalfEven(double(v) * ppi / 96.0)); }

QStringList DashboardFontFamilies()
{
    return {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("Sans Serif")};
}

// Pixel size is the design height scaled by ppi and then by the text-scale percentage; e.g. height
// 14 at 96 ppi and scale 125 gives 17.5, which rounds to 18.
QFont DashboardFont(int height, int ppi, int textScale)
{
    QFont font;
    font.setFamilies(DashboardFontFamilies());
    font.setPixelSize(std::max(1, RoundHalfEven(textScale * (ppi * double(height) / 96.0) / 100.0)));
    return font;
}

void CopyCanvasFont(QFont &destination, const QFont &source) { destination = source; }

// Maps a menu action's object name to an icon file name under img/ui; any name not listed gets the
// gauge icon.
QString DashboardIconName(const QString &menuItemName)
{
    static const QHash<QString, QString> icons = {
        {QStringLiteral("Instruments"), QStringLiteral("gauge")},
        {QStringLiteral("Transformations"), QStringLiteral("square-function")},
        {QStringLiteral("Calculations"), QStringLiteral("list-ordered")},
        {QStringLiteral("Indicators"), QStringLiteral("panels-top-left")},
        {QStringLiteral("Products"), QStringLiteral("flask-conical")},
        {QStringLiteral("Istoric"), QStringLiteral("history")},
        {QStringLiteral("EmailServers"), QStringLiteral("mail")},
        {QStringLiteral("PR"), QStringLiteral("cpu")},
        {QStringLiteral("ModbusTester"), QStringLiteral("cable")},
        {QStringLiteral("Options"), QStringLiteral("settings-2")},
        {QStringLiteral("Info"), QStringLiteral("info")},
        {QStringLiteral("Test"), QStringLiteral("bug")},
        {QStringLiteral("Updates"), QStringLiteral("download")},
        {QStringLiteral("MenuItemHelp"), QStringLiteral("circle-help")},
        {QStringLiteral("MenuItemExit"), QStringLiteral("log-out")},
    };
    return icons.value(menuItemName, QStringLiteral("gauge"));
}

// ---- TDashboardCommand ----------------------------------------------------

TDashboardCommand::TDashboardCommand(QWidget *parent) : QWidget(parent)
{
    // The command paints its whole rectangle itself in paintEvent, so Qt is told not to clear the
    // background first; hover tracking is enabled so enter and leave events arrive.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

TDashboardCommand::~TDashboardCommand() = default;

// Tries the img/ui folder next to the executable first, then the same relative path from the
// working directory; if neither file exists or loading fails, the previous icon is kept.
void TDashboardCommand::LoadIcon(const QString &name)
{
    QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/img/ui/") + name
                   + QStringLiteral(".png");
    if (!QFile::exists(path))
        path = QStringLiteral("img/ui/") + name + QStringLiteral(".png");
    if (QFile::exists(path)) {
        QPixmap pm;
        if (pm.load(path))
            Icon = pm;
    }
    update();
}

// The setters repaint only when the value actually changes, so repeated layout passes do not cause
// needless updates.
void TDashboardCommand::SetActive(bool value)
{
    if (value == Active)
        return;
    Active = value;
    update();
}

void TDashboardCommand::SetCompact(bool value)
{
    if (value == Compact)
        return;
    Compact = value;
    update();
}

void TDashboardCommand::SetCaption(const QString &text)
{
    if (text == caption_)
        return;
    caption_ = text;
    update();
}

// Refuses to emit while the command is disabled or hidden, or while its linked menu action is
// disabled or invisible, so keyboard and mouse activation obey the same rules as the menu.
void TDashboardCommand::Click()
{
    if (!isEnabled() || isHidden())
        return;
    if (MenuItem && (!MenuItem->isEnabled() || !MenuItem->isVisible()))
        return;
    emit clicked(this);
}

// Paints the parent's background over the full rectangle first, because the opaque-paint flag
// leaves the area uncleared and the rounded corners would otherwise show stale pixels.
void TDashboardCommand::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QWidget *par = parentWidget();
    const QColor parentColor = par ? par->palette().color(par->backgroundRole())
                                   : palette().color(backgroundRole());
    p.fillRect(rect(), parentColor);

    // Active takes precedence over hover and focus when choosing the background.
    QColor back = parentColor;
    if (Active)
        back = kActiveBack;
    else if (Hover || hasFocus())
        back = kHoverBack;
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, back);
    }
    // A 2-pixel accent bar on the left edge, inset 6 pixels from top and bottom, marks the active
    // command.
    if (Active)
        p.fillRect(QRect(QPoint(0, 6), QPoint(2, height() - 7)), kAccent);

    QFont f;
    CopyCanvasFont(f, font());
    p.setFont(f);
    p.setPen(isEnabled() ? kCommandText : palette().color(QPalette::Disabled, QPalette::WindowText));

    const int ppi = FormPixelsPerInch(window());
    // Icon size follows ppi and text scale but is clamped to 4 pixels less than the height and
    // width, and to at least 1.
    const int iconSize =
        std::max(1, std::min({DashboardCommandIconSize(ppi, CurrentTextScale()), height() - 4, width() - 4}));
    int margin = std::max(10, RoundHalfEven(12.0 * ppi / 96.0));
    // In compact mode the margin is recomputed to centre the icon horizontally, and the caption is
    // not drawn.
    if (Compact)
        margin = (width() - iconSize) / 2;
    if (!Icon.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRect(margin, (height() - iconSize) / 2, iconSize, iconSize), Icon);
    }
    if (!Compact) {
        // Text starts one margin past the icon and is clipped so a long caption cannot overflow
        // into the right margin.
        const QRect textRect(QPoint(2 * margin + iconSize, 0), QPoint(width() - margin - 1, height() - 1));
        p.save();
        p.setClipRect(textRect);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
        p.restore();
    }
    // The focus ring is drawn after everything else, inset so it sits inside the rounded
    // background.
    if (hasFocus()) {
        QPen pen(kAccent);
        pen.setWidth(1);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect().adjusted(3, 3, -4, -4)), 6, 6);
    }
}

void TDashboardCommand::enterEvent(QEnterEvent *event)
{
    Hover = true;
    update();
    QWidget::enterEvent(event);
}

void TDashboardCommand::leaveEvent(QEvent *event)
{
    Hover = false;
    update();
    QWidget::leaveEvent(event);
}

void TDashboardCommand::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void TDashboardCommand::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

// Only Shift, Control and Alt are kept, so keypad or other modifier bits do not block plain Enter
// or Space. The shell's handler gets the first chance; Enter, Return or Space without modifiers
// then activate the command.
void TDashboardCommand::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (OnKeyDown && OnKeyDown(this, event->key(), mods)) {
        event->accept();
        return;
    }
    if (mods == Qt::NoModifier
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space)) {
        event->accept();
        Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Activates only when the left button is released inside the widget, so pressing and dragging off
// the command cancels the click.
void TDashboardCommand::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        Click();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- TDashboardTile -------------------------------------------------------

TDashboardTile::TDashboardTile(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    SetColor(Qt::white);
}

void TDashboardTile::SetColor(const QColor &color) { SetBackground(this, color); }

// The frame paints its background first, then a 1-pixel border is drawn inside the widget's edges.
void TDashboardTile::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setPen(QPen(kTileBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, width() - 1, height() - 1);
}

// ---- TDashboardShell ------------------------------------------------------

TDashboardShell::TDashboardShell(QWidget *form, QMenu *menu, QWidget *header, QWidget *pageBar,
                                 QWidget *content, QWidget *logo)
    : QObject(form), Form(form), Menu(menu), Header(header), PageBar(pageBar), Content(content),
      Logo(logo)
{
    // FindDashboardShell looks up the shell by this exact name among the form's direct children;
    // the QObject parent set above makes it one.
    setObjectName(QStringLiteral("UiDashboardShell"));

    // Every command gets the same key handler and click connection; hook is used only inside this
    // constructor, so capturing keyHandler by reference is limited to this scope.
    auto keyHandler = [this](TDashboardCommand *c, int key, Qt::KeyboardModifiers m) {
        return CommandKeyDown(c, key, m);
    };
    auto hook = [&](TDashboardCommand *c) {
        c->OnKeyDown = keyHandler;
        connect(c, &TDashboardCommand::clicked, this, &TDashboardShell::CommandClick);
    };

    Sidebar = MakePanel(form, QStringLiteral("UiSidebar"), kShellPanel);
    BrandPanel = MakePanel(Sidebar, QStringLiteral("UiBrandPanel"), kShellPanel);
    BottomNavigation = MakePanel(Sidebar, QStringLiteral("UiBottomNavigation"), kShellPanel);
    BrandLabel = MakeLabel(BrandPanel, QStringLiteral("UiBrand"));
    BrandLabel->setText(QStringLiteral("BRILO"));
    SetTextColor(BrandLabel, kCommandText);

    // The toggle bypasses CommandClick and only flips the navigation width; it has the key handler
    // so arrows and Escape work from it too.
    ToggleCommand = new TDashboardCommand(BrandPanel);
    ToggleCommand->setObjectName(QStringLiteral("UiNavigationToggle"));
    ToggleCommand->LoadIcon(QStringLiteral("panel-left-close"));
    ToggleCommand->OnKeyDown = keyHandler;
    connect(ToggleCommand, &TDashboardCommand::clicked, this, [this] { ToggleNavigation(); });

    NavigationScroll = new QScrollArea(Sidebar);
    NavigationScroll->setObjectName(QStringLiteral("UiNavigationScroll"));
    NavigationScroll->setFrameShape(QFrame::NoFrame);
    NavigationScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The inner widget is sized by UpdateLayout itself, so the scroll area must not resize it.
    NavigationScroll->setWidgetResizable(false);
    SetBackground(NavigationScroll, kShellPanel);
    navInner_ = new QWidget;
    navInner_->setObjectName(QStringLiteral("UiNavigationScrollContent"));
    SetBackground(navInner_, kShellPanel);
    NavigationScroll->setWidget(navInner_);
    SetBackground(NavigationScroll->viewport(), kShellPanel);

    HomeCommand = new TDashboardCommand(navInner_);
    HomeCommand->setObjectName(QStringLiteral("UiDashboardHome"));
    HomeCommand->LoadIcon(QStringLiteral("house"));
    // Home starts selected; it has no menu action, which is how CommandClick recognises it.
    HomeCommand->Active = true;
    hook(HomeCommand);

    // Each non-separator menu action becomes a command in menu order, and that order is also the
    // arrow-key order. Help and Exit are placed in the bottom panel, outside the scrolling list.
    const QList<QAction *> items = menu ? menu->actions() : QList<QAction *>();
    for (QAction *item : items) {
        if (item->isSeparator())
            continue;
        const QString name = item->objectName();
        const bool bottom = name == QLatin1String("MenuItemHelp") || name == QLatin1String("MenuItemExit");
        auto *cmd = new TDashboardCommand(bottom ? static_cast<QWidget *>(BottomNavigation) : navInner_);
        cmd->setObjectName(QStringLiteral("UiCommand") + name);
        cmd->LoadIcon(DashboardIconName(name));
        cmd->MenuItem = item;
        hook(cmd);
        Commands.append(cmd);
    }

    if (header) {
        TitleLabel = MakeLabel(header, QStringLiteral("UiDashboardTitle"));
        SummaryLabel = MakeLabel(header, QStringLiteral("UiDashboardSummary"));
        ReadStateLabel = MakeLabel(header, QStringLiteral("UiDashboardReadState"));
        ReadStateLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
    if (pageBar) {
        PageLabel = MakeLabel(pageBar, QStringLiteral("UiDashboardPage"));
        PageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    // The viewport keeps the content widget at its own size, so larger content scrolls instead of
    // being squeezed.
    Viewport = new QScrollArea(form);
    Viewport->setObjectName(QStringLiteral("UiDashboardViewport"));
    Viewport->setFrameShape(QFrame::NoFrame);
    Viewport->setWidgetResizable(false);
    SetBackground(Viewport, kViewportBack);
    SetBackground(Viewport->viewport(), kViewportBack);
    if (content)
        Viewport->setWidget(content);

    StatusPanel = MakePanel(form, QStringLiteral("UiDashboardStatus"), Qt::white);
    // A read-only line edit instead of a label lets keyboard users focus the status detail and
    // scroll through long text.
    AcquisitionDetail = new TStatusDetailEdit(StatusPanel);
    AcquisitionDetail->setObjectName(QStringLiteral("UiAcquisitionDetail"));
    AcquisitionDetail->setFrame(false);
    AcquisitionDetail->setReadOnly(true);
    AcquisitionDetail->setFocusPolicy(Qt::StrongFocus);
    SetBackground(AcquisitionDetail, Qt::white);
    ClockLabel = MakeLabel(StatusPanel, QStringLiteral("UiDashboardClock"));
    ClockLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The empty-state card wears the same border as the indicator tiles.
    EmptyPanel = new TDashboardTile(content ? content : form);
    EmptyPanel->setObjectName(QStringLiteral("UiDashboardEmpty"));
    EmptyTitleLabel = MakeLabel(EmptyPanel, QStringLiteral("UiDashboardEmptyTitle"));
    EmptyTitleLabel->setAlignment(Qt::AlignCenter);
    SetTextColor(EmptyTitleLabel, kCommandText);
    EmptyCommand = new TDashboardCommand(EmptyPanel);
    EmptyCommand->setObjectName(QStringLiteral("UiDashboardEmptyCommand"));
    EmptyCommand->LoadIcon(QStringLiteral("panels-top-left"));
    // The empty-state command shares the action whose object name is Indicators; if several match,
    // the last one wins, and without one it stays hidden.
    for (TDashboardCommand *c : std::as_const(Commands))
        if (c->MenuItem && c->MenuItem->objectName() == QLatin1String("Indicators"))
            EmptyCommand->MenuItem = c->MenuItem;
    hook(EmptyCommand);

    // Builds the first layout immediately, so the shell is usable as soon as it is constructed.
    UpdateLayout();
}

int TDashboardShell::Ppi() const { return FormPixelsPerInch(Form); }

int TDashboardShell::ScaleValue(int v) const { return ScaleByPpi(v, Ppi()); }

int TDashboardShell::NavigationWidth() const { return Sidebar ? Sidebar->width() : 0; }

QSize TDashboardShell::ViewportClientSize() const
{
    if (!Viewport)
        return {0, 0};
    return Viewport->size();
}

// A missing form or a UiDestroying property on it stops layout work while the window is being torn
// down.
bool TDashboardShell::FormDestroying() const
{
    return !Form || Form->property("UiDestroying").toBool();
}

// Collects every input the layout depends on: form size, ppi, text scale, language, the user's
// toggle choices, the summary and page texts, and each menu action's text, visibility and enabled
// state. The parts are joined with a single separator character, so any change in one of them
// yields a different signature.
QString TDashboardShell::BuildSignature() const
{
    QStringList parts;
    parts << QString::number(Form->width()) << QString::number(Form->height())
          << QString::number(Ppi()) << QString::number(CurrentTextScale()) << CurrentLanguageCode()
          << QString::number(CollapsedByUser) << QString::number(ExpandedByUser)
          << (SummaryLabel ? SummaryLabel->text() : QString())
          << (PageLabel ? PageLabel->text() : QString());
    if (Menu)
        for (QAction *a : Menu->actions())
            parts << a->text() << QString::number(a->isVisible()) << QString::number(a->isEnabled());
    return parts.join(QChar(0x1F));
}

// When the list is taller than the visible area, the vertical scroll bar takes its style width out
// of the sidebar; the result is never below 1.
int TDashboardShell::ScrollClientWidth(int navWidth, int contentHeight) const
{
    const int viewH = NavigationScroll->height();
    if (contentHeight > viewH)
        return std::max(1, navWidth - NavigationScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    return navWidth;
}

void TDashboardShell::UpdateLayout()
{
    // A nested call made while a layout is running returns at once, and an unchanged signature
    // skips all work.
    if (InLayout || FormDestroying())
        return;
    const QString signature = BuildSignature();
    if (signature == LayoutSignature)
        return;
    InLayout = true;
    // Resets InLayout on every exit from this function, including one by an exception.
    struct Clear {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{InLayout};

    const int ppi = Ppi();
    const int T = CurrentTextScale();
    auto S = [&](int v) { return ScaleByPpi(v, ppi); };
    const int cw = Form->width();
    const int ch = Form->height();

    QFont sidebarFont = DashboardFont(14, ppi, T);
    const int pad = S(10);
    const int rowHeight = std::max(TextHeight(sidebarFont) + S(18), S(40));

    const QString dashboardText = TranslateUiText(QStringLiteral("Dashboard"));
    HomeCommand->setFont(sidebarFont);
    HomeCommand->SetCaption(dashboardText);
    HomeCommand->setToolTip(dashboardText);
    int widest = TextWidth(sidebarFont, dashboardText);
    for (TDashboardCommand *c : std::as_const(Commands)) {
        c->setFont(sidebarFont);
        const QString cap = c->MenuItem->text();
        c->SetCaption(cap);
        c->setToolTip(cap);
        c->setVisible(c->MenuItem->isVisible());
        c->setEnabled(c->MenuItem->isEnabled());
        widest = std::max(widest, TextWidth(sidebarFont, cap));
    }

    // Compact when the user collapsed the sidebar, or automatically below 1080 scaled pixels
    // unless the user expanded it; e.g. at 96 ppi a 1000-pixel form is compact until the toggle is
    // used.
    Compact = CollapsedByUser || (cw < S(1080) && !ExpandedByUser);
    // The expanded width fits the widest caption plus room for the icon and margins, with a floor
    // of 238 scaled pixels; e.g. at 96 ppi a 150-pixel caption gives 262.
    const int navWidth = Compact ? S(76) : std::max(widest + S(112), S(238));
    const int navHeight = std::max(1, ch);
    Sidebar->setGeometry(0, 0, navWidth, navHeight);
    BrandPanel->setGeometry(0, 0, navWidth, S(66));

    QFont brandFont = DashboardFont(17, ppi, T);
    brandFont.setBold(true);
    BrandLabel->setFont(brandFont);
    BrandLabel->setVisible(!Compact);
    BrandLabel->setGeometry(S(22), S(18), std::max(1, navWidth - S(80)), rowHeight);

    ToggleCommand->SetCompact(true);
    ToggleCommand->setFont(sidebarFont);
    ToggleCommand->setGeometry(navWidth - S(54), S(12), S(42), S(42));
    const QString toggleHint = Compact ? TranslateUiText(QStringLiteral("Expand navigation"))
                                       : TranslateUiText(QStringLiteral("Collapse navigation"));
    ToggleCommand->setToolTip(toggleHint);
    ToggleCommand->SetCaption(toggleHint);

    // Bottom panel height counts only visible Help and Exit rows, each row plus a 4-pixel gap, on
    // top of one padding.
    int bottomHeight = pad;
    for (TDashboardCommand *c : std::as_const(Commands))
        if (c->parentWidget() == BottomNavigation && c->MenuItem->isVisible())
            bottomHeight += S(4) + rowHeight;
    BottomNavigation->setGeometry(0, navHeight - bottomHeight, navWidth, bottomHeight);
    const int brandHeight = BrandPanel->height();
    NavigationScroll->setGeometry(0, brandHeight, navWidth,
                                  std::max(0, navHeight - brandHeight - bottomHeight));

    // The scroll position is reset while the list is rebuilt and restored afterwards, clamped to
    // the new list height, so a list that became shorter is not left scrolled past its end.
    const int remembered = NavigationScroll->verticalScrollBar()->value();
    NavigationScroll->verticalScrollBar()->setValue(0);

    // Content height decides whether the scroll bar takes room.
    int contentY = pad + S(4) + rowHeight;
    for (TDashboardCommand *c : std::as_const(Commands))
        if (c->parentWidget() != BottomNavigation && c->MenuItem->isVisible())
            contentY += S(4) + rowHeight;
    const int clientWidth = ScrollClientWidth(navWidth, contentY + pad);

    int y = pad;
    HomeCommand->SetCompact(Compact);
    HomeCommand->setGeometry(pad, y, std::max(1, clientWidth - 2 * pad), rowHeight);
    y += S(4) + rowHeight;
    int bottomY = pad;
    for (TDashboardCommand *c : std::as_const(Commands)) {
        c->SetCompact(Compact);
        if (!c->MenuItem->isVisible())
            continue;
        // Bottom commands use the full sidebar width because no scroll bar appears beside them;
        // the others use the client width left next to the scroll bar.
        if (c->parentWidget() == BottomNavigation) {
            c->setGeometry(pad, bottomY, std::max(1, navWidth - 2 * pad), rowHeight);
            bottomY += S(4) + rowHeight;
        } else {
            c->setGeometry(pad, y, std::max(1, clientWidth - 2 * pad), rowHeight);
            y += S(4) + rowHeight;
        }
    }
    navInner_->resize(clientWidth, y + pad);
    NavigationScroll->verticalScrollBar()->setValue(
        std::min(remembered, std::max(0, y - NavigationScroll->height())));

    if (TitleLabel) {
        QFont titleFont = DashboardFont(20, ppi, T);
        titleFont.setBold(true);
        TitleLabel->setFont(titleFont);
        TitleLabel->setText(dashboardText);
        SetTextColor(TitleLabel, kCommandText);
        QFont summaryFont = DashboardFont(12, ppi, T);
        SummaryLabel->setFont(summaryFont);
        SetTextColor(SummaryLabel, kSummaryText);
        ReadStateLabel->setFont(summaryFont);
        ReadStateLabel->setWordWrap(true);
        SetTextColor(ReadStateLabel, PausedState ? kPausedText : kTealText);
    }
    // The small font is applied to the page label and status bar even when the header is absent.
    QFont summaryFont = DashboardFont(12, ppi, T);
    if (PageLabel) {
        PageLabel->setFont(summaryFont);
        SetTextColor(PageLabel, kSummaryText);
    }
    AcquisitionDetail->setFont(summaryFont);
    SetTextColor(AcquisitionDetail, kCommandText);
    ClockLabel->setFont(summaryFont);
    SetTextColor(ClockLabel, kSummaryText);

    const int smallHeight = TextHeight(summaryFont) + S(2);
    StatusHeight = std::max(smallHeight + S(14), S(52));
    const int statusWidth = std::max(1, cw - navWidth);
    StatusPanel->setGeometry(navWidth, navHeight - StatusHeight, statusWidth, StatusHeight);
    // The clock width is measured from a fixed sample date-and-time string plus slack, so the
    // clock does not shift as its digits change.
    const int clockWidth = TextWidth(summaryFont, QStringLiteral("31.12.2026 23:59:59")) + S(12);
    AcquisitionDetail->setGeometry(S(16), S(6), std::max(statusWidth - clockWidth - S(32), S(40)),
                                   smallHeight);
    ClockLabel->setGeometry(statusWidth - clockWidth - S(12), S(6), clockWidth,
                            AcquisitionDetail->height());

    // The page bar is at least one row tall plus padding; it grows when the page caption wraps
    // within its width limit of a third of the content width, or at least 60 scaled pixels.
    PageBarHeight = std::max(rowHeight + S(12), S(48));
    if (PageLabel) {
        const QString pageCaption = PageLabel->text();
        const int pageWidth = std::min(TextWidth(summaryFont, pageCaption) + S(12),
                                       std::max((cw - navWidth) / 3, S(60)));
        const int measured = pageCaption.isEmpty() ? 0 : WrappedHeight(summaryFont, pageCaption, pageWidth);
        PageBarHeight = std::max(PageBarHeight, measured + S(12));
        PageLabel->setWordWrap(true);
        PageLabel->setGeometry(S(16), 0, std::max(1, pageWidth), PageBarHeight);
    }

    if (Header) {
        // The header's width tracks the content area, and its height is computed by LayoutHeader.
        Header->resize(std::max(1, cw - navWidth), Header->height());
        LayoutHeader();
    }

    QFont emptyTitleFont = sidebarFont;
    emptyTitleFont.setBold(true);
    EmptyTitleLabel->setText(TranslateUiText(QStringLiteral("No visible indicators")));
    EmptyTitleLabel->setFont(emptyTitleFont);
    EmptyCommand->setFont(sidebarFont);
    if (EmptyCommand->MenuItem)
        EmptyCommand->SetCaption(EmptyCommand->MenuItem->text());
    // Offered only while the indicator manager can be opened.
    EmptyCommand->setVisible(EmptyCommand->MenuItem && EmptyCommand->MenuItem->isVisible());
    EmptyCommand->setToolTip(EmptyCommand->Caption());
    const int emptyWidth = std::max(TextWidth(emptyTitleFont, EmptyTitleLabel->text()) + S(48), S(250));
    // The card fits the title and one command row; both the width and the height have scaled
    // floors.
    const int emptyHeight = std::max(2 * rowHeight + S(76), S(148));
    EmptyPanel->setGeometry(S(24), S(24), emptyWidth, emptyHeight);
    EmptyTitleLabel->setGeometry(S(12), S(24), emptyWidth - S(24), rowHeight);
    EmptyCommand->setGeometry(S(20), EmptyTitleLabel->y() + EmptyTitleLabel->height() + S(12),
                              emptyWidth - S(40), rowHeight);
    // The card shows only while no indicator is visible; SetPageInfo updates the same visibility
    // between layouts.
    EmptyPanel->setVisible(VisibleCount == 0);

    // Stored last, so a pass that ended early is repeated by the next call.
    LayoutSignature = signature;
}

// Requires the header labels created in the constructor; UpdateLayout calls this only when a
// header exists.
void TDashboardShell::LayoutHeader()
{
    const int m = ScaleValue(16);
    auto S = [this](int v) { return ScaleValue(v); };
    const int hw = Header->width();
    // The logo takes up to a quarter of the header width, at most 210 scaled pixels, and is hidden
    // below 500; e.g. at 96 ppi an 800-pixel header gives a 200-pixel logo and 800 - 200 - 48 =
    // 552 for text.
    int logoWidth = std::min(hw / 4, S(210));
    const bool logoVisible = hw >= S(500);
    if (!logoVisible)
        logoWidth = 0;
    const int textWidth = std::max(hw - logoWidth - 3 * m, S(100));
    const QFont titleFont = TitleLabel->font();
    const QFont summaryFont = SummaryLabel->font();
    const QFont stateFont = ReadStateLabel->font();
    const int titleHeight = WrappedHeight(titleFont, TitleLabel->text(), textWidth);
    const int lineHeight = TextHeight(summaryFont);
    // The state label is sized for the widest of the three possible states, so it does not move
    // when the acquisition state changes.
    const QStringList states = {TranslateUiText(QStringLiteral("Acquisition paused")),
                                TranslateUiText(QStringLiteral("Reading MODBUS")),
                                TranslateUiText(QStringLiteral("Waiting for next read"))};
    int stateWidth = 0;
    for (const QString &s : states)
        stateWidth = std::max(stateWidth, TextWidth(stateFont, s) + m);
    const int stateLineHeight = TextHeight(stateFont);

    HeaderHeight = std::max(titleHeight + lineHeight + 2 * m + S(4), S(72));
    TitleLabel->setWordWrap(true);
    TitleLabel->setGeometry(m, m, textWidth, titleHeight);
    SummaryLabel->setGeometry(m, m + titleHeight + S(4), textWidth, lineHeight);
    // If the summary and the state fit on one line, the state sits right-aligned beside the
    // summary and the summary is narrowed. Otherwise the state wraps on its own line below and the
    // header grows by its tallest wrapped form.
    if (textWidth >= TextWidth(summaryFont, SummaryLabel->text()) + stateWidth + m) {
        ReadStateLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
        ReadStateLabel->setGeometry(hw - logoWidth - stateWidth - 2 * m, m + titleHeight + S(4),
                                    stateWidth, stateLineHeight);
        SummaryLabel->resize(textWidth - stateWidth - m, lineHeight);
    } else {
        int stateHeight = stateLineHeight;
        for (const QString &s : states)
            stateHeight = std::max(stateHeight, WrappedHeight(stateFont, s, textWidth));
        ReadStateLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        ReadStateLabel->setGeometry(m, HeaderHeight - m, textWidth, stateHeight);
        HeaderHeight += stateHeight + S(8);
    }
    if (Logo) {
        // Removes any earlier width cap so setGeometry can give the logo its computed width; a
        // zero width with the logo hidden is allowed.
        Logo->setMaximumWidth(QWIDGETSIZE_MAX);
        Logo->setVisible(logoVisible);
        Logo->setGeometry(hw - logoWidth - m, 0, std::max(0, logoWidth), HeaderHeight);
    }
}

// Reading takes precedence over paused, so PausedState is set only when paused and not reading;
// the state text chooses the colour of the state label.
void TDashboardShell::SetAcquisitionState(const QString &statusText, const QString &clockText,
                                          bool paused, bool reading)
{
    PausedState = paused && !reading;
    ClockLabel->setText(clockText);
    QString state;
    if (reading)
        state = TranslateUiText(QStringLiteral("Reading MODBUS"));
    else if (paused)
        state = TranslateUiText(QStringLiteral("Acquisition paused"));
    else
        state = TranslateUiText(QStringLiteral("Waiting for next read"));
    // An empty status text falls back to the state text. The detail is rewritten and scrolled back
    // to its start only when it changes, so a reader's position is not reset on every cycle.
    const QString detail = statusText.isEmpty() ? state : statusText;
    if (AcquisitionDetail->text() != detail) {
        AcquisitionDetail->setText(detail);
        AcquisitionDetail->setCursorPosition(0);
    }
    AcquisitionDetail->setToolTip(detail);
    if (ReadStateLabel && ReadStateLabel->text() != state) {
        ReadStateLabel->setText(state);
        SetTextColor(ReadStateLabel, PausedState ? kPausedText : kTealText);
    }
}

// The summary and page texts change the layout signature, so the next UpdateLayout call
// re-measures them.
void TDashboardShell::SetPageInfo(int visibleCount, int pageIndex, int pageCount)
{
    VisibleCount = visibleCount;
    PageIndex = pageIndex;
    PageCount = pageCount;
    if (SummaryLabel)
        SummaryLabel->setText(TranslateUiText(QStringLiteral("%d visible indicators"))
                                  .replace(QStringLiteral("%d"), QString::number(visibleCount)));
    if (PageLabel) {
        if (pageCount >= 1) {
            // The two %d markers are replaced one at a time, first with the 1-based page and then
            // with the count, so a translation with only one marker still works; e.g. index 0 of 3
            // gives Page 1 of 3. A count below 1 clears the label.
            QString text = TranslateUiText(QStringLiteral("Page %d of %d"));
            const int first = text.indexOf(QStringLiteral("%d"));
            if (first >= 0)
                text.replace(first, 2, QString::number(pageIndex + 1));
            const int second = text.indexOf(QStringLiteral("%d"));
            if (second >= 0)
                text.replace(second, 2, QString::number(pageCount));
            PageLabel->setText(text);
        } else {
            PageLabel->setText(QString());
        }
        const int barWidth = PageBar ? PageBar->width() : 0;
        // Resizes the page label at once to the same width rule UpdateLayout uses, keeping its
        // current height until the next layout.
        PageLabel->resize(std::min(TextWidth(PageLabel->font(), PageLabel->text()) + ScaleValue(12),
                                   std::max(barWidth / 3, ScaleValue(60))),
                          PageLabel->height());
    }
    EmptyPanel->setVisible(visibleCount == 0);
}

void TDashboardShell::FocusHomeCommand()
{
    NavigationScroll->ensureWidgetVisible(HomeCommand, 0, 0);
    HomeCommand->setFocus(Qt::ShortcutFocusReason);
}

// Flips to the opposite of the current width mode and records it as the user's choice, which
// overrides the automatic width rule from then on; the form is then told that the navigation size
// changed.
void TDashboardShell::ToggleNavigation()
{
    CollapsedByUser = !Compact;
    ExpandedByUser = Compact;
    UpdateLayout();
    SendUiNavigationLayout(Form);
}

void TDashboardShell::CommandClick(TDashboardCommand *sender)
{
    if (!sender)
        return;
    // A command without a menu action acts as Home: it selects Home and scrolls the content to the
    // top.
    if (!sender->MenuItem) {
        HomeCommand->SetActive(true);
        Viewport->verticalScrollBar()->setValue(0);
        return;
    }
    QAction *item = sender->MenuItem;
    if (!item->isVisible() || !item->isEnabled())
        return;
    // The pressed command is shown as active while its action runs; afterwards the selection
    // always returns to Home.
    HomeCommand->SetActive(false);
    sender->SetActive(true);
    // The action's handler may close the form or delete the shell, so both are guarded and checked
    // before any member is touched again.
    QPointer<QWidget> form = Form;
    QPointer<TDashboardShell> self = this;
    try {
        item->trigger();
    } catch (...) {
        // The handlers report their own failures; the selection is restored.
    }
    if (!form || !self || FormDestroying())
        return;
    HomeCommand->SetActive(true);
    for (TDashboardCommand *c : std::as_const(Commands))
        c->SetActive(false);
    EmptyCommand->SetActive(false);
    UpdateLayout();
}

// Any Shift, Control or Alt modifier leaves the key unhandled, so the command's own handling
// applies. Escape takes focus out of the sidebar and gives it to the form.
bool TDashboardShell::CommandKeyDown(TDashboardCommand *sender, int key, Qt::KeyboardModifiers shift)
{
    if (shift != Qt::NoModifier)
        return false;
    if (key == Qt::Key_Escape) {
        if (QWidget *focused = Form->focusWidget())
            focused->clearFocus();
        Form->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (key != Qt::Key_Home && key != Qt::Key_End && key != Qt::Key_Left && key != Qt::Key_Up
        && key != Qt::Key_Right && key != Qt::Key_Down)
        return false;
    // Home and the empty-state command are not in Commands, so indexOf gives -1 for them and Down
    // moves to the first command. The Home key starts at -2 with step +1 and so lands on index -1,
    // the Home command; End starts past the last index with step -1.
    int position = Commands.indexOf(sender);
    if (key == Qt::Key_Home)
        position = -2;
    else if (key == Qt::Key_End)
        position = Commands.size();
    const int step = (key == Qt::Key_Home || key == Qt::Key_Right || key == Qt::Key_Down) ? 1 : -1;
    TDashboardCommand *target = nullptr;
    // Skips hidden or disabled commands; any step out of range lands on Home, which ends the loop,
    // so it cannot run forever and never wraps around. E.g. Up on the first command reaches -1 and
    // lands on Home.
    for (;;) {
        position += step;
        target = (position >= 0 && position < Commands.size()) ? Commands[position] : HomeCommand;
        if (target == HomeCommand)
            break;
        if (target->MenuItem && target->MenuItem->isVisible() && target->MenuItem->isEnabled())
            break;
    }
    // Only commands inside the scrolling list are scrolled into view; bottom commands are always
    // visible.
    if (target->parentWidget() == navInner_)
        NavigationScroll->ensureWidgetVisible(target, 0, 0);
    target->setFocus(Qt::TabFocusReason);
    return true;
}

// Returns null for a null form or one without a shell, and callers treat that as having no
// dashboard.
TDashboardShell *FindDashboardShell(QWidget *form)
{
    if (!form)
        return nullptr;
    return form->findChild<TDashboardShell *>(QStringLiteral("UiDashboardShell"),
                                              Qt::FindDirectChildrenOnly);
}

// Each hook looks the shell up again on every call, so a form without a shell gets no-ops, a false
// lookup result or default-constructed sizes.
void InstallDashboardShellHooks()
{
    TDashboardShellHooks hooks;
    hooks.FindDashboardShell = [](QWidget *form) { return FindDashboardShell(form) != nullptr; };
    hooks.UpdateLayout = [](QWidget *form) {
        if (TDashboardShell *shell = FindDashboardShell(form))
            shell->UpdateLayout();
    };
    hooks.Sizes = [](QWidget *form) {
        TShellSizes sizes;
        if (TDashboardShell *shell = FindDashboardShell(form)) {
            sizes.SidebarWidth = shell->NavigationWidth();
            sizes.HeaderHeight = shell->HeaderHeight;
            sizes.PageBarHeight = shell->PageBarHeight;
            sizes.StatusHeight = shell->StatusHeight;
        }
        return sizes;
    };
    hooks.FocusHomeCommand = [](QWidget *form) {
        if (TDashboardShell *shell = FindDashboardShell(form))
            shell->FocusHomeCommand();
    };
    hooks.NavigationLayout = [](QWidget *form) { SendUiNavigationLayout(form); };
    SetDashboardShellHooks(std::move(hooks));
}
