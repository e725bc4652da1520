#pragma once
// The main window's navigation shell: sidebar commands, header, page label,
// status line with clock, and the empty-state card; plus the bordered tile
// that carries each indicator.

#include <QEvent>
#include <QFrame>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;

// Sent synchronously to the main window when the shell's navigation width or
// one of its heights changed: the window lays out its panels and pages again.
constexpr int kUiNavigationLayoutMessage = 1513;
inline QEvent::Type UiNavigationLayoutEventType()
{
    return static_cast<QEvent::Type>(QEvent::User + kUiNavigationLayoutMessage);
}
void SendUiNavigationLayout(QWidget *form);

// Pixels per inch of a form: its logical DPI, or the integer property
// "UiPixelsPerInch" when set (tests lay out at other densities with it).
int FormPixelsPerInch(const QWidget *form);
// max(1, round(v * ppi / 96)).
int ScaleByPpi(int v, int ppi);
// A font of the interface family whose pixel height is
// round(T * (ppi * h / 96) / 100), T the interface text size in percent.
QFont DashboardFont(int height, int ppi, int textScale);
// The interface family with Linux fallbacks.
QStringList DashboardFontFamilies();

// Destination takes every font property of the source.
void CopyCanvasFont(QFont &destination, const QFont &source);
// Side of a sidebar command's icon: it grows with the pixel density and the
// interface text size, like the command's text.
int DashboardCommandIconSize(int ppi, int textScale);
// Icon name of a main-menu item, by its object name.
QString DashboardIconName(const QString &menuItemName);

class TDashboardCommand : public QWidget {
    Q_OBJECT
public:
    explicit TDashboardCommand(QWidget *parent = nullptr);
    ~TDashboardCommand() override;

    QAction *MenuItem = nullptr; // none for Home, the toggle and some empty states
    QPixmap Icon;
    bool Hover = false;
    bool Active = false;
    bool Compact = false;

    void LoadIcon(const QString &name);
    void SetActive(bool value);
    void SetCompact(bool value);
    QString Caption() const { return caption_; }
    void SetCaption(const QString &text);
    // Runs the click when the command and its menu item may be used.
    void Click();
    // Keyboard navigation of the shell; true when it consumed the key.
    std::function<bool(TDashboardCommand *, int key, Qt::KeyboardModifiers)> OnKeyDown;

signals:
    void clicked(TDashboardCommand *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString caption_;
};

// The bordered panel of one indicator.
class TDashboardTile : public QFrame {
    Q_OBJECT
public:
    explicit TDashboardTile(QWidget *parent = nullptr);
    QString Caption;
    void SetColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TDashboardShell : public QObject {
    Q_OBJECT
public:
    // The owner form's panels: header, page bar, indicator content and logo.
    TDashboardShell(QWidget *form, QMenu *menu, QWidget *header, QWidget *pageBar,
                    QWidget *content, QWidget *logo);

    int ScaleValue(int v) const;
    int Ppi() const;

    void UpdateLayout();
    void SetAcquisitionState(const QString &statusText, const QString &clockText, bool paused,
                             bool reading);
    void SetPageInfo(int visibleCount, int pageIndex, int pageCount);
    void FocusHomeCommand();
    void ToggleNavigation();
    void CommandClick(TDashboardCommand *sender);
    bool CommandKeyDown(TDashboardCommand *sender, int key, Qt::KeyboardModifiers shift);
    // Navigation width (the sidebar's).
    int NavigationWidth() const;
    // Client size of the viewport as the content panel sees it.
    QSize ViewportClientSize() const;

    QWidget *Form = nullptr;
    QMenu *Menu = nullptr;
    QFrame *Sidebar = nullptr;
    QFrame *BrandPanel = nullptr;
    QFrame *BottomNavigation = nullptr;
    QFrame *StatusPanel = nullptr;
    QScrollArea *NavigationScroll = nullptr;
    QScrollArea *Viewport = nullptr;
    QLabel *BrandLabel = nullptr;
    QLabel *TitleLabel = nullptr;
    QLabel *SummaryLabel = nullptr;
    QLabel *ReadStateLabel = nullptr;
    QLabel *ClockLabel = nullptr;
    QLabel *PageLabel = nullptr;
    QLineEdit *AcquisitionDetail = nullptr;
    TDashboardCommand *HomeCommand = nullptr;
    TDashboardCommand *ToggleCommand = nullptr;
    TDashboardCommand *EmptyCommand = nullptr;
    QFrame *EmptyPanel = nullptr;
    QLabel *EmptyTitleLabel = nullptr;
    QVector<TDashboardCommand *> Commands;
    QWidget *Header = nullptr;
    QWidget *PageBar = nullptr;
    QWidget *Content = nullptr;
    QWidget *Logo = nullptr;
    QString LayoutSignature;
    bool Compact = false;
    bool CollapsedByUser = false;
    bool ExpandedByUser = false;
    bool InLayout = false;
    bool PausedState = false;
    int VisibleCount = 0;
    int PageIndex = 0;
    int PageCount = 0;
    int HeaderHeight = 0;
    int PageBarHeight = 0;
    int StatusHeight = 0;

private:
    QString BuildSignature() const;
    void LayoutHeader();
    int ScrollClientWidth(int navWidth, int contentHeight) const;
    bool FormDestroying() const;
    QWidget *navInner_ = nullptr; // the scroll box's content
};

// The shell of a form, or none.
TDashboardShell *FindDashboardShell(QWidget *form);
// Gives the window chrome its way to the shell (idempotent).
void InstallDashboardShellHooks();
