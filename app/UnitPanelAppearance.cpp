/*
 * Builds a fixed-layout dialog that edits the fill, colours, gradient direction and border of five
 * dashboard panels plus the centre picture. It also defines a swatch button for picking colours
 * and a value copy of a panel's own paint state. Setup stores guarded pointers to the live panels
 * and the starting fills. Each control change writes into EditFills, and RefreshPreview paints
 * both the small previews and the live panels from it, so the main window changes while the user
 * edits. Save writes EditFills to the database and marks the dialog saved; destroying it unsaved
 * reapplies InitialFills and restores the centre's exact paint state. ShowPanelAppearanceDialog
 * runs this sequence and copies EditFills back on accept.
 */
#include "UnitPanelAppearance.h"

#include "UnitPlainMessage.h"
#include "UnitUiFileDialog.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiTheme.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSpinBox>

namespace {

// Indexed by the same 0..4 edge number as the per-row arrays; used untranslated in object names
// and tooltip prefixes.
const char *const kEdgeNames[5] = {"Top", "Bottom", "Left", "Right", "Center"};

QString EdgeName(int edge) { return QString::fromLatin1(kEdgeNames[edge]); }

// Colours resolved to plain RGB (red in the low byte).
TColor PlainRgb(TColor c) { return c & 0xFFFFFF; }

} // namespace

// ---- colour button ------------------------------------------------------------

TColorButton::TColorButton(QWidget *parent) : QPushButton(parent)
{
    // The pick works on a copy, so a cancelled pick leaves the colour as it was and emits nothing.
    connect(this, &QPushButton::clicked, this, [this] {
        TColor c = color_;
        bool picked = false;
        // When the PickColor hook is set, it replaces the colour dialog.
        if (PickColor) {
            picked = PickColor(c);
        } else {
            const QColor q = QColorDialog::getColor(TColorToQColor(color_), this);
            // QColorDialog returns an invalid colour when the user cancels.
            picked = q.isValid();
            if (picked)
                c = QColorToTColor(q);
        }
        if (picked)
            SetColor(c);
    });
    UpdateSwatch();
}

void TColorButton::SetColor(TColor color)
{
    // Setting the same colour again emits nothing, so loading controls or re-picking the current
    // colour does not trigger ControlChanged.
    if (color == color_)
        return;
    color_ = color;
    UpdateSwatch();
    emit ColorChanged();
}

// The swatch size follows the button size, so it is redrawn on every resize.
void TColorButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    UpdateSwatch();
}

void TColorButton::UpdateSwatch()
{
    // The swatch fills the button but for a small rim.
    const QSize s(std::max(4, width() - 12), std::max(4, height() - 12));
    // For the 64×30 buttons below the swatch is 52×18; the max keeps at least 4×4 on very small
    // buttons.
    QPixmap pm(s);
    pm.fill(TColorToQColor(color_));
    QPainter p(&pm);
    p.setPen(QColor(120, 120, 120));
    p.drawRect(0, 0, s.width() - 1, s.height() - 1);
    p.end();
    // Disabled, the swatch is hatched: a white swatch greyed by the style
    // would still look like a colour one can pick.
    QPixmap off(s);
    off.fill(uitheme::DisabledBackground());
    QPainter q(&off);
    q.fillRect(off.rect(), QBrush(uitheme::DisabledText(), Qt::BDiagPattern));
    q.setPen(uitheme::DisabledText());
    q.drawRect(0, 0, s.width() - 1, s.height() - 1);
    q.end();
    QIcon icon(pm);
    // The style picks this pixmap while the button is disabled, as Color 2 is for non-gradient
    // rows.
    icon.addPixmap(off, QIcon::Disabled);
    setIcon(icon);
    setIconSize(s);
}

// ---- panel fill copy -----------------------------------------------------------

TPanelFillCopy TPanelFillCopy::Of(const TDashboardPanel *panel)
{
    // Without a panel the copy has white colours and default fill fields; the dialog uses it as
    // the centre placeholder until Setup.
    TPanelFillCopy c;
    if (!panel) {
        c.Color = c.FillColor = c.FillColorTo = QColor(Qt::white);
        return c;
    }
    c.Color = panel->Color;
    c.FillColor = panel->FillColor;
    c.FillColorTo = panel->FillColorTo;
    c.FillOrientation = panel->FillOrientation;
    c.Fill = panel->Fill;
    c.Texture = panel->Texture;
    c.Placement = panel->Placement;
    return c;
}

void TPanelFillCopy::ApplyTo(TDashboardPanel *panel) const
{
    if (!panel)
        return;
    panel->Color = Color;
    panel->FillColor = FillColor;
    panel->FillColorTo = FillColorTo;
    panel->FillOrientation = FillOrientation;
    panel->Fill = Fill;
    panel->Texture = Texture;
    panel->Placement = Placement;
    // Fields are plain assignments, so a repaint has to be scheduled for the panel to show them.
    panel->update();
}

// ---- the dialog -------------------------------------------------------------------

TFormPanelAppearance::TFormPanelAppearance(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormPanelAppearance"));
    setWindowTitle(TranslateUiText(QStringLiteral("Panel appearance")));
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSize(10);
    setFont(f);
    // Dialog border: the client area keeps its size.
    setFixedSize(942, 556);
    // Until Setup runs, the controls show the default fills.
    DefaultPanelFills(InitialFills);
    EditFills = InitialFills;
    SavedCenterFill = TPanelFillCopy::Of(nullptr);

    auto *panelsBox = new QGroupBox(TranslateUiText(QStringLiteral("Main window panels")), this);
    panelsBox->setObjectName(QStringLiteral("GroupPanels"));
    panelsBox->setGeometry(16, 16, 910, 324);
    const struct {
        const char *text;
        int left, width;
    } headings[] = {{"Panel", 20, 68},           {"Fill", 94, 110},
                    {"Color 1", 220, 64},        {"Color 2", 302, 64},
                    {"Gradient direction", 384, 190}, {"Border thickness (px)", 590, 140},
                    {"Preview", 746, 128}};
    // The headings' left edges line up with the x positions of the row controls built below.
    for (const auto &h : headings) {
        auto *l = new QLabel(TranslateUiText(QString::fromLatin1(h.text)), panelsBox);
        UiSetBounds(l, h.left, 20, h.width, 24);
    }
    const QStringList edgeCaptions = {TranslateUiText(QStringLiteral("Top")), TranslateUiText(QStringLiteral("Bottom")),
                                      TranslateUiText(QStringLiteral("Left")), TranslateUiText(QStringLiteral("Right")),
                                      TranslateUiText(QStringLiteral("Center"))};
    // One row per edge, 48 px apart: the top row is at y 52, the centre row (e = 4) at y 244.
    for (int e = 0; e < 5; ++e) {
        const int y = 52 + 48 * e;
        const QString name = EdgeName(e);
        auto *fill = new QComboBox(panelsBox);
        fill->setObjectName(QStringLiteral("FillMode") + name);
        UiSetBounds(fill, 94, y, 110, 30);
        fill->addItem(TranslateUiText(QStringLiteral("Solid")));
        fill->addItem(TranslateUiText(QStringLiteral("Gradient")));
        // Only the centre's combo has a third item, so fill mode index 2 can occur only on that
        // row.
        if (e == deCenter)
            fill->addItem(TranslateUiText(QStringLiteral("Image")));
        fill->setProperty("Tag", e);
        FillModeCombos[e] = fill;

        auto *label = new QLabel(edgeCaptions.at(e), panelsBox);
        UiSetBounds(label, 20, y + 6, 68, 24);
        label->setBuddy(fill);

        auto *c1 = new TColorButton(panelsBox);
        c1->setObjectName(QStringLiteral("Color1") + name);
        UiSetBounds(c1, 220, y, 64, 30);
        c1->setToolTip(name + TranslateUiText(QStringLiteral(" panel: select Color 1")));
        c1->setProperty("Tag", e);
        Color1Buttons[e] = c1;
        auto *c2 = new TColorButton(panelsBox);
        c2->setObjectName(QStringLiteral("Color2") + name);
        UiSetBounds(c2, 302, y, 64, 30);
        c2->setToolTip(name + TranslateUiText(QStringLiteral(" panel: select Color 2")));
        c2->setProperty("Tag", e);
        Color2Buttons[e] = c2;

        auto *dir = new QComboBox(panelsBox);
        dir->setObjectName(QStringLiteral("Direction") + name);
        UiSetBounds(dir, 384, y, 190, 30);
        dir->addItems({TranslateUiText(QStringLiteral("Left to right")), TranslateUiText(QStringLiteral("Right to left")),
                       TranslateUiText(QStringLiteral("Top to bottom")), TranslateUiText(QStringLiteral("Bottom to top"))});
        dir->setToolTip(TranslateUiText(QStringLiteral("Gradient direction from Color 1 to Color 2")));
        dir->setProperty("Tag", e);
        DirectionCombos[e] = dir;

        auto *spin = new QSpinBox(panelsBox);
        spin->setObjectName(QStringLiteral("BorderWidth") + name);
        UiSetBounds(spin, 590, y, 140, 30);
        spin->setRange(0, kMaxPanelBorderWidth);
        // The range matches the bound SavePanelFills checks; this value is replaced by
        // LoadControls.
        spin->setValue(1);
        spin->setToolTip(TranslateUiText(QStringLiteral("Border thickness in pixels; 0 hides the border")));
        spin->setProperty("Tag", e);
        BorderSpins[e] = spin;

        // A real dashboard panel, so the preview paints exactly as the main window's panel does.
        auto *preview = new TDashboardPanel(panelsBox);
        preview->setObjectName(QStringLiteral("Preview") + name);
        UiSetBounds(preview, 746, y, 128, 30);
        preview->setFocusPolicy(Qt::NoFocus);
        Previews[e] = preview;

        // Every control of a row funnels into ControlChanged for that row, which rereads all its
        // controls; e is captured by value per row.
        connect(fill, &QComboBox::currentIndexChanged, this, [this, e] { ControlChanged(e); });
        connect(c1, &TColorButton::ColorChanged, this, [this, e] { ControlChanged(e); });
        connect(c2, &TColorButton::ColorChanged, this, [this, e] { ControlChanged(e); });
        connect(dir, &QComboBox::currentIndexChanged, this, [this, e] { ControlChanged(e); });
        connect(spin, &QSpinBox::valueChanged, this, [this, e] { ControlChanged(e); });
    }

    auto *imageBox = new QGroupBox(TranslateUiText(QStringLiteral("Center image")), this);
    imageBox->setObjectName(QStringLiteral("GroupCenterImage"));
    imageBox->setGeometry(16, 352, 910, 140);
    auto *fileLabel = new QLabel(TranslateUiText(QStringLiteral("Image file")), imageBox);
    UiSetBounds(fileLabel, 20, 12, 120, 20);
    ImageFileEdit = new QLineEdit(imageBox);
    ImageFileEdit->setObjectName(QStringLiteral("CenterImageFile"));
    UiSetBounds(ImageFileEdit, 20, 36, 602, 28);
    // The path changes only through Choose image and Clear image, which validate and reload.
    ImageFileEdit->setReadOnly(true);
    ChooseImageButton = new QPushButton(TranslateUiText(QStringLiteral("Choose image...")), imageBox);
    ChooseImageButton->setObjectName(QStringLiteral("ChooseCenterImage"));
    UiSetBounds(ChooseImageButton, 638, 34, 126, 32);
    ClearImageButton = new QPushButton(TranslateUiText(QStringLiteral("Clear image")), imageBox);
    ClearImageButton->setObjectName(QStringLiteral("ClearCenterImage"));
    UiSetBounds(ClearImageButton, 776, 34, 110, 32);
    auto *styleLabel = new QLabel(TranslateUiText(QStringLiteral("Image style")), imageBox);
    UiSetBounds(styleLabel, 20, 78, 90, 20);
    ImageStyleCombo = new QComboBox(imageBox);
    ImageStyleCombo->setObjectName(QStringLiteral("CenterImageStyle"));
    UiSetBounds(ImageStyleCombo, 118, 74, 200, 28);
    ImageStyleCombo->addItems({TranslateUiText(QStringLiteral("Center")), TranslateUiText(QStringLiteral("Fit")),
                               TranslateUiText(QStringLiteral("Original")), TranslateUiText(QStringLiteral("Stretch")),
                               TranslateUiText(QStringLiteral("Tile"))});
    ImageStatusLabel = new QLabel(imageBox);
    ImageStatusLabel->setObjectName(QStringLiteral("CenterImageStatus"));
    UiSetBounds(ImageStatusLabel, 338, 78, 548, 20);
    connect(ChooseImageButton, &QPushButton::clicked, this, [this] { ChooseImageClick(); });
    connect(ClearImageButton, &QPushButton::clicked, this, [this] { ClearImageClick(); });
    connect(ImageStyleCombo, &QComboBox::currentIndexChanged, this, [this] { ImageStyleChange(); });

    ResetButton = new QPushButton(TranslateUiText(QStringLiteral("Restore defaults")), this);
    ResetButton->setObjectName(QStringLiteral("ResetPanels"));
    ResetButton->setGeometry(16, 512, 156, 32);
    // Only Save is the default button, so Enter presses Save (which asks before saving) and never
    // Reset or Cancel.
    ResetButton->setAutoDefault(false);
    CancelButton = new QPushButton(TranslateUiText(QStringLiteral("Cancel")), this);
    CancelButton->setObjectName(QStringLiteral("CancelPanels"));
    CancelButton->setGeometry(706, 512, 102, 32);
    CancelButton->setAutoDefault(false);
    SaveButton = new QPushButton(TranslateUiText(QStringLiteral("Save")), this);
    SaveButton->setObjectName(QStringLiteral("SavePanels"));
    SaveButton->setGeometry(824, 512, 102, 32);
    SaveButton->setDefault(true);
    connect(ResetButton, &QPushButton::clicked, this, [this] { ResetClick(); });
    // Rejecting leaves Saved false; the destructor then puts the main window's panels back.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveClick(); });

    LoadControls();
}

// After a successful save the main window keeps the edited look.
TFormPanelAppearance::~TFormPanelAppearance()
{
    if (Saved)
        return;
    // Put the main window back as it was, the centre's picture without reading it again.
    QString ignored;
    // Reapplying would read the centre picture again; the error is discarded because the centre is
    // then overwritten from the exact copy taken at Setup.
    ApplyPanelFills(ignored, Targets(), InitialFills);
    // QPointer is null if the panel was destroyed while the dialog was open, so a vanished centre
    // is skipped.
    if (TDashboardPanel *center = TargetPanels[deCenter]) {
        SavedCenterFill.ApplyTo(center);
        center->LoadedImagePath = SavedCenterImagePath;
    }
}

// Destroyed panels turn into null entries, which ApplyPanelFill ignores.
TDashboardPanels TFormPanelAppearance::Targets() const
{
    TDashboardPanels panels{};
    for (int e = 0; e < 5; ++e)
        panels[e] = TargetPanels[e].data();
    return panels;
}

void TFormPanelAppearance::Setup(const TDashboardPanels &panels, const TDashboardFills &fills,
                                 TDashboardEdge focusEdge)
{
    for (int e = 0; e < 5; ++e)
        TargetPanels[e] = panels[e];
    InitialFills = fills;
    EditFills = fills;
    // Only a given centre panel is captured; otherwise the white placeholder from the constructor
    // stays.
    if (TDashboardPanel *center = panels[deCenter]) {
        SavedCenterFill = TPanelFillCopy::Of(center);
        SavedCenterImagePath = center->LoadedImagePath;
    }
    LoadControls();
    // An edge outside top..centre leaves the focus where the dialog puts it.
    if (focusEdge >= deTop && focusEdge <= deCenter)
        FillModeCombos[focusEdge]->setFocus();
}

void TFormPanelAppearance::LoadControls()
{
    // The setters below emit change signals; without this flag ControlChanged would read
    // half-loaded rows and overwrite EditFills.
    Updating = true;
    // The guard clears Updating on every exit, including an exception.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{Updating};
    for (int e = 0; e < 5; ++e) {
        const TPanelFillSettings &s = EditFills[e];
        // Mode index: 0 solid, 1 gradient, 2 image (centre only). A centre with both Gradient and
        // ImageEnabled shows Image.
        int mode = s.Gradient ? 1 : 0;
        if (e == deCenter && s.ImageEnabled)
            mode = 2;
        FillModeCombos[e]->setCurrentIndex(mode);
        Color1Buttons[e]->SetColor(s.Color1);
        Color2Buttons[e]->SetColor(s.Color2);
        DirectionCombos[e]->setCurrentIndex(int(s.Direction));
        BorderSpins[e]->setValue(s.BorderWidth);
        // Color 2 and the direction matter only for a gradient, so they are disabled otherwise.
        const bool gradient = s.Gradient && !s.ImageEnabled;
        Color2Buttons[e]->setEnabled(gradient);
        DirectionCombos[e]->setEnabled(gradient);
    }
    ImageFileEdit->setText(EditFills[deCenter].ImageFile);
    ImageFileEdit->setToolTip(EditFills[deCenter].ImageFile);
    ImageStyleCombo->setCurrentIndex(int(EditFills[deCenter].ImageMode));
    RefreshPreview();
}

void TFormPanelAppearance::RefreshPreview()
{
    QString error;
    // The same fills go to the previews, where the error is kept, and to the live panels, where
    // the same error is ignored.
    ApplyPanelFills(error, Previews, EditFills);
    previewError_ = error;
    QString ignored;
    ApplyPanelFills(ignored, Targets(), EditFills);

    const TPanelFillSettings &center = EditFills[deCenter];
    ImageStyleCombo->setEnabled(center.ImageEnabled);
    ClearImageButton->setEnabled(!center.ImageFile.isEmpty());

    ImageStatusLabel->setToolTip(previewError_);
    QPalette pal = ImageStatusLabel->palette();
    // The colour is reset first so that a red left over from an earlier error does not stay on
    // later messages.
    pal.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    // Priority: load error, picture in use, file chosen but off, no file.
    if (!previewError_.isEmpty()) {
        ImageStatusLabel->setText(TranslateUiText(QStringLiteral("Image unavailable")));
        pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    } else if (center.ImageEnabled) {
        ImageStatusLabel->setText(TranslateUiText(QStringLiteral("Image loaded")));
    } else if (!center.ImageFile.isEmpty()) {
        ImageStatusLabel->setText(TranslateUiText(QStringLiteral("Image not in use")));
    } else {
        ImageStatusLabel->setText(TranslateUiText(QStringLiteral("No image selected")));
    }
    ImageStatusLabel->setPalette(pal);
    // Save is available only while the edits differ from the fills loaded at Setup; restoring
    // defaults that equal them disables it again.
    SaveButton->setEnabled(!SamePanelFills(EditFills, InitialFills));
}

void TFormPanelAppearance::ControlChanged(int edge)
{
    // Signals fired by LoadControls and out-of-range rows are ignored.
    if (Updating || edge < 0 || edge > 4)
        return;
    TPanelFillSettings &s = EditFills[edge];
    const int mode = FillModeCombos[edge]->currentIndex();
    s.ImageEnabled = edge == deCenter && mode == 2;
    // While Image is chosen the Gradient flag is left as it was, so switching back to another mode
    // sets it afresh.
    if (!s.ImageEnabled)
        s.Gradient = mode == 1;
    s.Color1 = PlainRgb(Color1Buttons[edge]->Color());
    s.Color2 = PlainRgb(Color2Buttons[edge]->Color());
    // An empty combo reports -1, which the clamp turns into 0.
    s.Direction = static_cast<TPanelGradientDirection>(std::clamp(DirectionCombos[edge]->currentIndex(), 0, 3));
    s.BorderWidth = BorderSpins[edge]->value();
    const bool gradient = s.Gradient && !s.ImageEnabled;
    Color2Buttons[edge]->setEnabled(gradient);
    DirectionCombos[edge]->setEnabled(gradient);
    RefreshPreview();
}

void TFormPanelAppearance::ImageStyleChange()
{
    if (Updating)
        return;
    const int index = ImageStyleCombo->currentIndex();
    // A -1 index from an empty combo leaves the stored mode unchanged.
    if (index >= 0 && index <= int(bimTile))
        EditFills[deCenter].ImageMode = static_cast<TBackgroundImageMode>(index);
    RefreshPreview();
}

void TFormPanelAppearance::ChooseImageClick()
{
    const QString start = EditFills[deCenter].ImageFile;
    QString file;
    // The hook replaces the file dialog; an empty result means cancelled, whichever way the file
    // was picked.
    if (PickImageFile) {
        file = PickImageFile(start);
    } else {
        QFileDialog dialog(this, QStringLiteral("Choose center panel image"), QFileInfo(start).absolutePath());
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.svg *.webp);;* (*)"));
        if (!start.isEmpty())
            dialog.selectFile(start);
        if (ExecUiFileDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().first();
    }
    if (file.isEmpty())
        return;
    QString error;
    // On failure EditFills is untouched and the reason is shown in a message box.
    if (!UseCenterImage(file, error))
        ShowPlainMessage(this, error, TPlainBoxKind::Error, TranslateUiText(QStringLiteral("Center image")));
}

bool TFormPanelAppearance::UseCenterImage(const QString &file, QString &error)
{
    if (!ValidateCenterImage(file, error))
        return false;
    // Stored as an absolute path, the form ApplyPanelFill compares against LoadedImagePath.
    EditFills[deCenter].ImageFile = QFileInfo(file).absoluteFilePath();
    EditFills[deCenter].ImageEnabled = true;
    // Read the picture again even when the path did not change.
    Previews[deCenter]->LoadedImagePath.clear();
    if (TDashboardPanel *center = TargetPanels[deCenter])
        center->LoadedImagePath.clear();
    // Reloading the controls switches the centre combo to Image and refreshes both previews and
    // live panels.
    LoadControls();
    return true;
}

void TFormPanelAppearance::ClearImageClick()
{
    // With ImageEnabled false the centre's mode falls back to its Gradient flag.
    EditFills[deCenter].ImageFile.clear();
    EditFills[deCenter].ImageEnabled = false;
    LoadControls();
}

void TFormPanelAppearance::ResetClick()
{
    // Only the edit copy changes; nothing reaches the database until Save.
    DefaultPanelFills(EditFills);
    LoadControls();
}

bool TFormPanelAppearance::SaveSettings(QString &error)
{
    if (!SavePanelFills(EditFills, error))
        return false;
    // The destructor reads this flag to decide whether to undo the live changes.
    Saved = true;
    return true;
}

void TFormPanelAppearance::SaveClick()
{
    // Answering No leaves the dialog open with its edits.
    if (!AskPlainYesNo(this, TranslateUiText(QStringLiteral("Save panel appearance?")),
                       TranslateUiText(QStringLiteral(
                           "Save the colors, gradients, image and borders for all main window panels?"))))
        return;
    QString error;
    if (SaveSettings(error)) {
        accept();
        return;
    }
    // The database or validation reason is appended to the fixed sentence.
    ShowPlainMessage(this, TranslateUiText(QStringLiteral("The settings were not saved. ")) + error,
                     TPlainBoxKind::Error, TranslateUiText(QStringLiteral("Panel appearance")));
}

// The dialog is deleted on both paths, so its destructor, which restores unsaved panels, runs
// before this returns. Accept is reached only through a successful save, so the copied fills match
// what was stored.
bool ShowPanelAppearanceDialog(QWidget *owner, const TDashboardPanels &panels, TDashboardFills &fills,
                               TDashboardEdge focusEdge)
{
    auto *dialog = new TFormPanelAppearance(owner);
    bool saved = false;
    try {
        dialog->Setup(panels, fills, focusEdge);
        if (owner)
            dialog->move(owner->geometry().center() - dialog->rect().center());
        if (dialog->exec() == QDialog::Accepted) {
            fills = dialog->EditFills;
            saved = true;
        }
    } catch (...) {
        delete dialog;
        throw;
    }
    delete dialog;
    return saved;
}
