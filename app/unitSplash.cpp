/*
 * Draws the start-up picture at run time and shows it in a fixed 600 x 600 window centred on its
 * screen. ShowPainted waits until the window system has exposed the window, then forces a paint,
 * so the picture is visible before start-up work that pumps no events.
 */
#include "unitSplash.h"

#include "UnitUiLanguage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThread>
#include <QWindow>

TFormSplash::TFormSplash(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FormSplash"));
    setWindowTitle(TranslateUiText(QStringLiteral("Starting BRILO Kelvanta")));
    setFixedSize(600, 600);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 600, 600);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(SplashPicture());
}

QPixmap TFormSplash::SplashPicture()
{
    QPixmap pm(600, 600);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, 600);
    bg.setColorAt(0, QColor(0x12, 0x2b, 0x3a));
    bg.setColorAt(1, QColor(0x0b, 0x5e, 0x6b));
    p.fillRect(pm.rect(), bg);
    // A gauge arc as the mark: 270 degrees, the value arc at two thirds.
    const QRectF arc(175, 120, 250, 250);
    p.setPen(QPen(QColor(255, 255, 255, 60), 18, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, zero at three o'clock and counterclockwise: the track
    // runs from -45 to 225 degrees, leaving the bottom quarter open.
    p.drawArc(arc, -45 * 16, 270 * 16);
    p.setPen(QPen(QColor(0x2e, 0xd1, 0xc4), 18, Qt::SolidLine, Qt::RoundCap));
    // The value arc starts at 45 degrees and sweeps 180 of the track's 270 degrees to its
    // lower-left end.
    p.drawArc(arc, 45 * 16, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xf5, 0xf7));
    p.drawEllipse(arc.center(), 14, 14);
    p.setPen(QPen(QColor(0xf2, 0xf5, 0xf7), 6, Qt::SolidLine, Qt::RoundCap));
    // The needle points up and left, about 99 pixels long (70 times the square root of two).
    p.drawLine(arc.center(), arc.center() + QPointF(-70, -70));
    QFont f = p.font();
    f.setPixelSize(54);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0xf2, 0xf5, 0xf7));
    p.drawText(QRectF(0, 400, 600, 70), Qt::AlignCenter, QStringLiteral("BRILO Kelvanta"));
    f.setPixelSize(20);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(0xb8, 0xd8, 0xdc));
    p.drawText(QRectF(0, 470, 600, 40), Qt::AlignCenter,
               TranslateUiText(QStringLiteral("Measurement and monitoring")));
    return pm;
}

void TFormSplash::ShowPainted(int limitMs)
{
    show();
    QElapsedTimer waited;
    waited.start();
    const QWindow *w = windowHandle();
    // Pumps events in slices of at most 20 ms, skipping user input, until the window is exposed or
    // the limit passes; with no native window handle it does not wait.
    while (w && !w->isExposed() && waited.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    // repaint paints at once instead of queueing, and the last pass delivers the events still
    // pending.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFormSplash::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
    // Holds the thread for 100 ms on each showing, after centring.
    QThread::msleep(100);
}
