#pragma once
// The panel appearance dialog: fill, colours, gradient direction and border
// of the main window's five panels and the centre's picture, shown live on a
// preview per panel and on the main window; Cancel puts the panels back.

#include "UnitPanelFills.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QPushButton>

#include <array>
#include <functional>

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QSpinBox;

// A button that shows a colour swatch and picks a colour when clicked.
class TColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit TColorButton(QWidget *parent = nullptr);
    TColor Color() const { return color_; }
    // Emits ColorChanged when the colour differs.
    void SetColor(TColor color);
    // Opens the colour picker; replaced by tests.
    std::function<bool(TColor &color)> PickColor;

signals:
    void ColorChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateSwatch();
    TColor color_ = colors::clWhite;
};

using TDashboardPanels = std::array<TDashboardPanel *, 5>;

// The fill state of one panel as the panel itself holds it (picture included).
struct TPanelFillCopy {
    QColor Color, FillColor, FillColorTo;
    Qt::Orientation FillOrientation = Qt::Vertical;
    TDashboardPanel::FillKind Fill = TDashboardPanel::fkSolid;
    QImage Texture;
    TDashboardPanel::TextureMode Placement = TDashboardPanel::tmTile;
    static TPanelFillCopy Of(const TDashboardPanel *panel);
    void ApplyTo(TDashboardPanel *panel) const;
};

class TFormPanelAppearance : public QDialog {
    Q_OBJECT
public:
    explicit TFormPanelAppearance(QWidget *owner = nullptr);
    ~TFormPanelAppearance() override;

    TDashboardFills InitialFills{};
    TDashboardFills EditFills{};
    std::array<QPointer<TDashboardPanel>, 5> TargetPanels{};
    bool Updating = false;
    bool Saved = false;
    std::array<QComboBox *, 5> FillModeCombos{};
    std::array<TColorButton *, 5> Color1Buttons{};
    std::array<TColorButton *, 5> Color2Buttons{};
    std::array<QComboBox *, 5> DirectionCombos{};
    std::array<QSpinBox *, 5> BorderSpins{};
    std::array<TDashboardPanel *, 5> Previews{};
    QPushButton *SaveButton = nullptr;
    QPushButton *ResetButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ChooseImageButton = nullptr;
    QLineEdit *ImageFileEdit = nullptr;
    QComboBox *ImageStyleCombo = nullptr;
    QLabel *ImageStatusLabel = nullptr;
    QPushButton *ClearImageButton = nullptr;
    TPanelFillCopy SavedCenterFill;
    QString SavedCenterImagePath;
    // Picks the centre picture; empty: the open-picture dialog.
    std::function<QString(const QString &startFile)> PickImageFile;

    void Setup(const TDashboardPanels &panels, const TDashboardFills &fills, TDashboardEdge focusEdge);
    void LoadControls();
    void RefreshPreview();
    void ControlChanged(int edge);
    void ImageStyleChange();
    void ChooseImageClick();
    bool UseCenterImage(const QString &file, QString &error);
    void ClearImageClick();
    void ResetClick();
    void SaveClick();
    bool SaveSettings(QString &error);
    QString PreviewError() const { return previewError_; }

private:
    TDashboardPanels Targets() const;
    QString previewError_;
};

// Opens the dialog modally on `fills`; true (and the new fills) when it saved.
bool ShowPanelAppearanceDialog(QWidget *owner, const TDashboardPanels &panels, TDashboardFills &fills,
                               TDashboardEdge focusEdge);
