// The main window's notification-area icon, hiding and restoring, the hand
// over from a later start and the exit rules.
#include "Unit1.h"

#include "UnitUiLanguage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>

namespace {

QString ExitRefusalText()
{
    return TranslateUiText(QStringLiteral("The application cannot exit while a MODBUS read is still running. "
                                          "Please try again when the current read finishes."));
}

// Clears a flag on every way out.
struct TFlagGuard {
    bool &flag;
    explicit TFlagGuard(bool &f) : flag(f) { flag = true; }
    ~TFlagGuard() { flag = false; }
};

} // namespace

QIcon ProgramIcon()
{
    // Made on each call (twice per run): a static pixmap would outlive the
    // application object.
    QIcon result;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x0b, 0x5e, 0x6b));
            p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
            // The gauge mark of the splash: an arc and a needle.
            const qreal w = qMax<qreal>(1.5, size / 9.0);
            const QRectF arc(size * 0.2, size * 0.2, size * 0.6, size * 0.6);
            p.setPen(QPen(QColor(0x2e, 0xd1, 0xc4), w, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(arc, -45 * 16, 270 * 16);
            p.setPen(QPen(QColor(0xf2, 0xf5, 0xf7), w, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(arc.center(), arc.center() + QPointF(-size * 0.2, -size * 0.2));
        }
        result.addPixmap(pm);
    }
    return result;
}

void TForm1::SetupTrayIcon()
{
    if (TrayIcon1)
        return;
    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setIcon(windowIcon().isNull() ? ProgramIcon() : windowIcon());
    TrayIcon1->setToolTip(
        TranslateUiText(QStringLiteral("BRILO Kelvanta still running... Left-click to open, right-click to exit.")));
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    QAction *open = TrayMenu->addAction(TranslateUiText(QStringLiteral("Open")));
    open->setObjectName(QStringLiteral("TrayMenuOpen"));
    connect(open, &QAction::triggered, this, [this] { RestoreFromTray(); });
    QAction *exit = TrayMenu->addAction(TranslateUiText(QStringLiteral("Exit")));
    exit->setObjectName(QStringLiteral("TrayMenuExit"));
    connect(exit, &QAction::triggered, this, [this] {
        try {
            ConfirmTrayExit();
        } catch (const std::exception &e) {
            ShowMessage(QString::fromUtf8(e.what()));
        }
    });
    TrayIcon1->setContextMenu(TrayMenu);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        try {
            if (reason == QSystemTrayIcon::Trigger)
                RestoreFromTray();
            else
                TrayIconMouseUp(reason);
        } catch (const std::exception &e) {
            ShowMessage(QString::fromUtf8(e.what()));
        }
    });
    // In the notification area from the start, also while the window shows.
    if (Tray.Available && Tray.Available())
        TrayIcon1->show();
}

bool TForm1::HideToTray()
{
    if (!Tray.Show || !Tray.Show()) {
        ShowMessage(TranslateUiText(QStringLiteral(
            "The notification icon could not be displayed. BRILO Kelvanta remains open. Please try again.")));
        return false;
    }
    if (CloseQuickProductPopup)
        CloseQuickProductPopup();
    hide();
    if (Tray.Balloon)
        Tray.Balloon(QStringLiteral("BRILO Kelvanta"), TranslateUiText(QStringLiteral("BRILO Kelvanta still running...")),
                     5000);
    return true;
}

void TForm1::RestoreFromTray()
{
    TFlagGuard restoring(RestoringFromTray);
    // A maximised window stays maximised; only the minimised flag goes.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TForm1::OtherInstanceStarted(int, const QStringList &)
{
    if (ExitRequested || ShutdownDone || QuitRequested || QCoreApplication::closingDown())
        return;
    if (QWidget *modal = QApplication::activeModalWidget()) {
        // An editor is open: it comes forward, the main window stays as it is.
        if (modal->isVisible()) {
            if (modal->windowState() & Qt::WindowMinimized)
                modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
            modal->raise();
            modal->activateWindow();
        }
        return;
    }
    if (ShownOnce)
        RestoreFromTray();
}

void TForm1::TrayIconMouseUp(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Context)
        return;
    // Where the notification area pops the menu up itself, its Exit item asks
    // the same question; asking here too would put up two.
    if (TrayMenu && TrayMenu->isVisible())
        return;
    ConfirmTrayExit();
}

bool TForm1::AskExitConfirmation()
{
    if (ExitConfirmationOpen || ExitRequested || ShutdownDone || QCoreApplication::closingDown())
        return false;
    TFlagGuard open(ExitConfirmationOpen);
    if (!AskQuestion(TranslateUiText(QStringLiteral("Exit BRILO Kelvanta")),
                     TranslateUiText(QStringLiteral(
                         "Exit BRILO Kelvanta? Automatic readings and local history storage will stop."))))
        return false;
    ExitRequested = true;
    return true;
}

void TForm1::ConfirmTrayExit()
{
    if (!AskExitConfirmation())
        return;
    try {
        close();
    } catch (...) {
        ExitRequested = false;
        throw;
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    try {
        FormClose(event);
    } catch (const std::exception &e) {
        ExitRequested = false;
        event->ignore();
        ShowMessage(QString::fromUtf8(e.what()));
    }
}

void TForm1::FormClose(QCloseEvent *event)
{
    if (!ExitRequested) {
        event->ignore();
        if (Tray.Available && Tray.Available()) {
            HideToTray();
            return;
        }
        // No notification area: hiding would leave no way back to the
        // window, so closing asks the exit question instead.
        if (!AskExitConfirmation())
            return;
    }
    const bool timerWasOn = Timer1->isActive();
    Timer1->stop();
    if (!WaitForModbusThreadToStop(CommandWaitLimitMs)) {
        event->ignore();
        ExitRequested = false;
        if (timerWasOn)
            Timer1->start();
        ShowMessage(ExitRefusalText());
        return;
    }
    RunShutdownSteps();
    event->accept();
    // Windows hidden in the tray do not end the application by closing, so
    // the end is asked for explicitly.
    if (QuitApplication)
        QuitApplication();
}

void TForm1::RunShutdownSteps()
{
    Timer1->stop();
    if (ShutdownDone)
        return;
    ShutdownDone = true;
    TimerUpTime->stop();
    if (TrayIcon1)
        TrayIcon1->hide();
    JoinReadCycleThread(2000);
}

void TForm1::QuitAfterReadCycle()
{
    if (ShutdownDone || QuitRequested)
        return;
    QuitRequested = true;
    Timer1->stop();
    FinishQuitAfterReadCycle();
}

void TForm1::FinishQuitAfterReadCycle()
{
    // Every read is bounded, so the running cycle ends by itself; its results
    // are still shown and stored before the program ends.
    if (ThreadRunning) {
        QTimer::singleShot(50, this, [this] { FinishQuitAfterReadCycle(); });
        return;
    }
    RunShutdownSteps();
    if (QuitApplication)
        QuitApplication();
}
