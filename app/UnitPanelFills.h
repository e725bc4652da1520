#pragma once
// The look of the main window's five panels (solid or gradient fill, border,
// the centre's background picture), its store in the application database
// and the routine that shows it on the panels.

#include "functions4all.h"

#include <QFrame>
#include <QImage>
#include <QString>
#include <array>

enum TDashboardEdge { deTop, deBottom, deLeft, deRight, deCenter };
enum TPanelGradientDirection { gdLeftToRight, gdRightToLeft, gdTopToBottom, gdBottomToTop };
enum TBackgroundImageMode { bimCenter, bimFit, bimOriginal, bimStretch, bimTile };

constexpr int kMaxPanelBorderWidth = 20;

struct TPanelFillSettings {
    bool Gradient = false;
    TColor Color1 = colors::clWhite; // RGB with red in the low byte
    TColor Color2 = colors::clWhite;
    TPanelGradientDirection Direction = gdTopToBottom;
    int BorderWidth = 1;
    bool ImageEnabled = false;
    QString ImageFile;
    TBackgroundImageMode ImageMode = bimTile;

    bool operator==(const TPanelFillSettings &) const = default;
};

using TDashboardFills = std::array<TPanelFillSettings, 5>; // indexed by TDashboardEdge

void DefaultPanelFills(TDashboardFills &fills);
bool SamePanelFills(const TDashboardFills &a, const TDashboardFills &b);
TBackgroundImageMode ParseImageMode(const QString &text);
QString ImageModeName(TBackgroundImageMode mode); // "Center", "Fit", ...
bool LoadPanelFills(TDashboardFills &fills, QString &error);
bool SavePanelFills(const TDashboardFills &fills, QString &error);
bool ValidateCenterImage(const QString &fileName, QString &error);
bool AccessPanelFills(bool write, TDashboardFills &fills, QString &error);

// A panel of the main window that draws its own fill: none, solid, a
// two-colour gradient or a picture, with a stroke (border) around it.
// PanelTop, PanelBottom, PanelLeft, PanelRight and PanelCenter are of this
// class so that ApplyPanelFill can dress them.
class TDashboardPanel : public QFrame {
    Q_OBJECT
public:
    enum FillKind { fkNone, fkSolid, fkGradient, fkTexture };
    enum TextureMode { tmCenter, tmFit, tmOriginal, tmStretch, tmTile };

    explicit TDashboardPanel(QWidget *parent = nullptr);

    QColor Color;             // the panel colour under everything
    QColor FillColor;         // solid colour and gradient start
    QColor FillColorTo;       // gradient end
    Qt::Orientation FillOrientation = Qt::Vertical; // horizontal: left->right
    FillKind Fill = fkSolid;
    QImage Texture;
    TextureMode Placement = tmTile;
    bool StrokeSolid = true;
    int StrokeWidth = 1;
    QColor StrokeColor{218, 226, 235};
    // Full path of the picture last loaded into Texture; empty: load again.
    QString LoadedImagePath;
    // How many times a picture file was read (applying twice reads once).
    int TextureLoads = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Shows one panel's settings on it; a null panel is skipped. The error text
// says why the picture could not be shown (the panel then stays solid).
void ApplyPanelFill(QString &error, TDashboardPanel *panel, const TPanelFillSettings &settings);
// Five panels in edge order; the error of the last panel that failed, or empty.
void ApplyPanelFills(QString &error, const std::array<TDashboardPanel *, 5> &panels,
                     const TDashboardFills &fills);
