#pragma once
// The dashboard logo: our own artwork (drawn in code, transparent
// background), and the renderer that keeps it sharp and without dark
// fringes at any size of the header's image control.

#include <QImage>
#include <QObject>
#include <QPointer>

class QLabel;

// The logo at its full size, 1660 x 528, ARGB with alpha.
QImage KelvantaLogoImage();
// The square emblem alone (window and tray icon), `size` pixels.
QImage KelvantaMarkImage(int size);

// Attached to the image control (a QLabel holding a pixmap) and owned by it.
// Keeps a premultiplied 16-bit copy of the full picture and draws a scaled
// copy into the control whenever the control changes size.
class TDashboardLogoRenderer : public QObject {
    Q_OBJECT
public:
    explicit TDashboardLogoRenderer(QLabel *image);
    ~TDashboardLogoRenderer() override;

    // The control; null once it is gone or being destroyed (its renderer is
    // then destroyed with it and must not treat it as a label any more).
    QLabel *Image() const { return qobject_cast<QLabel *>(ImageGuard.data()); }
    QPointer<QObject> ImageGuard;
    QImage Source; // RGBA64 premultiplied; null when the control held no raster picture
    int LastWidth = 0;
    int LastHeight = 0;
    bool Rendering = false;
    int RenderCount = 0; // renderings done (a skipped one does not count)

    void Render();
    // Target size for a control of the given client size (0 x 0 when none).
    static QSize TargetSize(const QSize &source, const QSize &client);
    // The exact premultiply/unpremultiply rules of one 16-bit channel.
    static quint16 Premultiply(quint16 c, quint16 a);
    static quint16 Unpremultiply(quint16 c, quint16 a);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
