#pragma once
// Window chrome and keys shared by every window: F1 opens the help on the
// window's topic, Esc closes the window (where allowed and not busy), F10 on
// the main window jumps to the navigation, a close footer on the windows
// that lack a Close button, and the main window's menu in the interface font.

#include <QObject>
#include <QProxyStyle>
#include <QString>

#include <functional>

class QAbstractButton;
class QFont;
class QKeyEvent;
class QWidget;

// The main window's navigation shell, reached only through these hooks (the
// main window fills them in; unset hooks mean "no shell").
struct TShellSizes {
    int SidebarWidth = 0;
    int HeaderHeight = 0;
    int PageBarHeight = 0;
    int StatusHeight = 0;
    bool operator==(const TShellSizes &o) const = default;
};
struct TDashboardShellHooks {
    std::function<bool(QWidget *form)> FindDashboardShell; // the form has a shell
    std::function<void(QWidget *form)> UpdateLayout;       // TDashboardShell.UpdateLayout
    std::function<TShellSizes(QWidget *form)> Sizes;       // after UpdateLayout
    std::function<void(QWidget *form)> FocusHomeCommand;
    std::function<void(QWidget *form)> NavigationLayout;   // window message 1513
};
void SetDashboardShellHooks(TDashboardShellHooks hooks);
bool HasDashboardShell(QWidget *form);

// F1 hands the window number here; tests replace the help window.
void SetHelpPresenter(std::function<void(int windowNumber)> presenter);

class TUsabilityService : public QObject {
    Q_OBJECT
public:
    // The application key-down handler: true when the key was consumed.
    bool ApplicationKeyDown(QWidget *form, int key, Qt::KeyboardModifiers shift);
    void CloseOwnerForm(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const QEvent *lastEvent_ = nullptr;
    quint64 lastStamp_ = 0;
    // An Esc offered as a shortcut while a popup was open: its key press
    // belongs to that popup, even when the popup closed on the offer.
    bool popupEscPending_ = false;
    quint64 popupEscStamp_ = 0;
};

void StartUsabilityService();
void StopUsabilityService();
TUsabilityService *UsabilityService();

void EnsureWindowChrome(QWidget *form);
void RefreshDashboardShell(QWidget *form);
QAbstractButton *FindCloseButton(QWidget *form);
bool CloseWindowByEsc(QWidget *form);
// True while a long operation shows the hourglass.
bool HourglassShown();

// Menu font height: round(CurrentTextScale x (ppi x 14 / 96) / 100).
int MenuFontPixels(int textScale, int ppi);
QFont MenuFont(const QWidget *menuOwner);
// Size of a menu item for a caption in a font (measure-item handler).
QSize MeasureMenuItem(const QString &caption, const QFont &font);

// Draws the main window's menu bar and menus in the interface font.
class TUiMenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
};
