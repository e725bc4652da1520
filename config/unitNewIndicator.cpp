/*
 * Implements the indicator editor dialog and its two helpers, a grid of sixteen basic colour
 * swatches and a font dialog with a colour picker built in. The dialog holds one
 * TIndicatorSettings in Current, and every input edit writes into it and then calls
 * updateIndicator, which rebuilds the preview from Current and scales it to the preview's size.
 * ShowSettings does the reverse, filling the widgets from Current, and the Loading flag stops the
 * edit handlers from writing half-filled values back while it runs. OpenIndicator chooses between
 * new mode and edit mode and loads stored settings for edit mode. Save and delete write only in
 * edit mode, and Changed records a successful write. Each signal handler runs through Guarded, so
 * a thrown std::exception ends up in a message box.
 */
#include "unitNewIndicator.h"

#include "UnitDashboardShell.h"
#include "UnitDashboardWidgets.h"
#include "UnitPlainMessage.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutNewIndicator.h"
#include "UnitUiTheme.h"
#include "UnitUiWidgets.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

// The editor's global instance. The destructor clears it only when it still points to the object
// being destroyed, so another dialog never clears it.
TFormNewIndicator *FormNewIndicator = nullptr;

namespace {

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *l = Make<QLabel>(parent, name);
    l->setText(text);
    return l;
}

// The icon name gets a "-small" suffix and is looked up only when an icon is given. Without one
// the button shows only its caption.
QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption, const char *icon = nullptr)
{
    auto *b = Make<QPushButton>(parent, name);
    b->setText(caption);
    if (icon)
        b->setIcon(UiIcon(QString::fromLatin1(icon) + QStringLiteral("-small")));
    return b;
}

// MakeSwatch turns on autoFillBackground, so the Window colour that PaintSwatch sets actually
// fills the frame.
QFrame *MakeSwatch(QWidget *parent, const char *name)
{
    auto *f = Make<QFrame>(parent, name);
    f->setFrameShape(QFrame::Box);
    f->setAutoFillBackground(true);
    return f;
}

void PaintSwatch(QFrame *panel, const QColor &color)
{
    // A null panel is ignored, so callers need not check first.
    if (!panel)
        return;
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, color);
    panel->setPalette(p);
}

QColor ColorOf(const QString &text, TColor def) { return IndicatorColor(text, def); }
// Same lookup as ColorOf, converted to TColor for the swatch selectors and the colour dialogs,
// which work in TColor.
TColor TColorOf(const QString &text, TColor def) { return QColorToTColor(IndicatorColor(text, def)); }

// The family a stored font name asks for ("default" and empty: the
// interface family, as on the dashboard).
QString FamilyOf(const QFont &font) { return font.families().value(0, font.family()); }

// Runs a handler from a signal: nothing escapes into the event loop.
template <typename F>
void Guarded(QWidget *owner, F &&f)
{
    // Only std::exception is caught. Its what() text is read as UTF-8 and shown as an error box,
    // and any other thrown type still propagates.
    try {
        f();
    } catch (const std::exception &e) {
        ShowPlainMessage(owner, QString::fromUtf8(e.what()), TPlainBoxKind::Error);
    }
}

// The colour dialog in the text size of the window that opens it.
bool PickAnyColor(QWidget *owner, TColor initial, TColor &chosen)
{
    QColorDialog dialog(TColorToQColor(initial), owner);
    // The dialog is forced to be non-native so that setFont can apply the opener's text size.
    dialog.setOptions(QColorDialog::DontUseNativeDialog);
    dialog.setWindowTitle(TranslateUiText(QStringLiteral("Color")));
    dialog.setFont(owner->font());
    // On cancel, or when the dialog gives no valid colour, false is returned and `chosen` is left
    // as it was.
    if (dialog.exec() != QDialog::Accepted || !dialog.selectedColor().isValid())
        return false;
    chosen = QColorToTColor(dialog.selectedColor());
    return true;
}

// The order matches BasicColors, because each swatch takes its tooltip from index i here and its
// colour from the same index there. Both lists hold sixteen entries.
const char *const kColorNames[16] = {"Black", "Maroon", "Green", "Olive", "Navy",    "Purple", "Teal",  "Silver",
                                     "Gray",  "Red",    "Lime",  "Yellow", "Blue",   "Fuchsia", "Aqua", "White"};

} // namespace

// ---- colour selector ----------------------------------------------------------------------

TColorSelector::TColorSelector(QWidget *parent) : QWidget(parent)
{
    const QVector<TColor> &basic = BasicColors();
    for (int i = 0; i < basic.size(); ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("UiSwatch") + QString::number(i));
        // The buttons are checkable but not auto-exclusive. SetSelectedColor checks them all by
        // hand, which also lets a colour outside the set leave every swatch unchecked.
        b->setCheckable(true);
        b->setAutoExclusive(false);
        b->setToolTip(TranslateUiText(QString::fromLatin1(kColorNames[i])));
        b->setAccessibleName(b->toolTip());
        const QColor c = TColorToQColor(basic.at(i));
        b->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:1px solid #94a3b8;}"
                                        "QToolButton:checked{border:3px solid #0f766e;}"
                                        "QToolButton:hover{border:2px solid #0f766e;}")
                             .arg(c.name()));
        const TColor value = basic.at(i);
        // ColorSelected is emitted only from this click handler. SetSelectedColor never emits it,
        // so a programmatic selection such as the one updateIndicator makes causes no feedback
        // loop.
        connect(b, &QToolButton::clicked, this, [this, value] {
            SetSelectedColor(value);
            emit ColorSelected(value);
        });
        swatches_ << b;
    }
}

const QVector<TColor> &TColorSelector::BasicColors()
{
    using namespace colors;
    // A function-local static, built once on first use and shared by every selector.
    static const QVector<TColor> basic = {clBlack, clMaroon, clGreen, clOlive,   clNavy, clPurple, clTeal, clSilver,
                                          clGray,  clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};
    return basic;
}

void TColorSelector::SetSelectedColor(TColor color)
{
    const QVector<TColor> &basic = BasicColors();
    // Every swatch whose colour equals `color` is checked and all others are unchecked. A colour
    // picked with "Any..." therefore shows no swatch checked.
    for (int i = 0; i < swatches_.size(); ++i)
        swatches_.at(i)->setChecked(basic.at(i) == color);
}

bool TColorSelector::SelectedColor(TColor &color) const
{
    // Returns the first checked swatch. When the current colour is not one of the sixteen, the
    // result is false and `color` is left untouched.
    for (int i = 0; i < swatches_.size(); ++i)
        if (swatches_.at(i)->isChecked()) {
            color = BasicColors().at(i);
            return true;
        }
    return false;
}

void TColorSelector::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Two rows of eight swatches filling the selector.
    const int cols = 8, rows = 2, gap = 3;
    // Example: a selector 200 px wide and 50 px tall gives swatches (200-21)/8 = 22 px wide and
    // (50-3)/2 = 23 px tall. Swatch 9 sits at column 1, row 1, so at x = 25, y = 26. The floor of
    // 4 px keeps swatches visible when the selector is very small.
    const int w = std::max(4, (width() - (cols - 1) * gap) / cols);
    const int h = std::max(4, (height() - (rows - 1) * gap) / rows);
    for (int i = 0; i < swatches_.size(); ++i)
        swatches_.at(i)->setGeometry((i % cols) * (w + gap), (i / cols) * (h + gap), w, h);
}

// ---- font dialog ---------------------------------------------------------------------------

TIndicatorFontDialog::TIndicatorFontDialog(QWidget *parent, const QFont &font, TColor color, bool withStyles)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FontDialog"));
    // Not one of the program's forms: it takes the text size of its opener.
    if (parent)
        setFont(parent->font());
    setWindowTitle(TranslateUiText(QStringLiteral("Font and color")));
    FontChooser = new QFontDialog(this);
    FontChooser->setObjectName(QStringLiteral("UiFontChooser"));
    // Qt::Widget embeds the chooser in this dialog instead of opening its own window. NoButtons
    // leaves the accept and cancel buttons to this dialog's button box.
    FontChooser->setWindowFlags(Qt::Widget);
    FontChooser->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    FontChooser->setCurrentFont(font);
    // Qt's font dialog puts family, style and size in columns 0, 2 and 4 of
    // rows 0 to 2, the effects at row 4 and the writing system at rows 5 and
    // 7 of column 0. The writing system is never asked for; styles only
    // where they are kept.
    if (auto *grid = qobject_cast<QGridLayout *>(FontChooser->layout())) {
        auto hideAt = [grid](int row, int column) {
            if (QLayoutItem *item = grid->itemAtPosition(row, column))
                if (QWidget *w = item->widget())
                    w->hide();
        };
        hideAt(5, 0);
        hideAt(7, 0);
        if (!withStyles) {
            for (int row = 0; row < 3; ++row)
                hideAt(row, 2);
            // The sample beside the effects keeps the height they gave it.
            if (QLayoutItem *effects = grid->itemAtPosition(4, 0))
                grid->setRowMinimumHeight(4, effects->sizeHint().height());
            hideAt(4, 0);
        }
    }
    // Changing window flags hides a widget in Qt, so the embedded chooser has to be shown again
    // explicitly.
    FontChooser->show();

    auto *colorBox = new QGroupBox(TranslateUiText(QStringLiteral("Color")), this);
    colorBox->setObjectName(QStringLiteral("UiFontColorBox"));
    ColorSelector = new TColorSelector(colorBox);
    ColorSelector->setObjectName(QStringLiteral("UiFontColorSelector"));
    // Leaves room for a 22 px square per swatch in the eight-by-two grid that
    // TColorSelector::resizeEvent lays out.
    ColorSelector->setMinimumSize(8 * 22, 2 * 22);
    AnyColorButton = new QPushButton(TranslateUiText(QStringLiteral("Any...")), colorBox);
    AnyColorButton->setObjectName(QStringLiteral("UiFontAnyColor"));
    ColorPreview = MakeSwatch(colorBox, "UiFontColorPreview");
    ColorPreview->setMinimumHeight(32);
    auto *cl = new QVBoxLayout(colorBox);
    cl->addWidget(ColorSelector);
    cl->addWidget(AnyColorButton);
    cl->addWidget(ColorPreview);
    cl->addStretch(1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("UiFontButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ColorSelector, &TColorSelector::ColorSelected, this, [this](TColor c) { SetColor(c); });
    // Starts from the current colour. A cancelled dialog leaves both color_ and the preview
    // unchanged.
    connect(AnyColorButton, &QPushButton::clicked, this, [this] {
        TColor c = color_;
        if (PickAnyColor(this, color_, c))
            SetColor(c);
    });

    auto *row = new QHBoxLayout;
    row->addWidget(FontChooser, 1);
    row->addWidget(colorBox);
    auto *main = new QVBoxLayout(this);
    main->addLayout(row, 1);
    main->addWidget(buttons);
    // Runs last, once the selector and preview exist. It checks the matching swatch, if there is
    // one, and paints the preview with the starting colour.
    SetColor(color);
}

// Only the chooser's current font is reported. The colour is read separately through
// SelectedColor.
QFont TIndicatorFontDialog::SelectedFont() const { return FontChooser->currentFont(); }

void TIndicatorFontDialog::SetColor(TColor color)
{
    // color_ is the value returned for the dialog's colour. The selector and the preview follow
    // it, so a swatch click and an "Any..." choice end in the same state.
    color_ = color;
    ColorSelector->SetSelectedColor(color);
    PaintSwatch(ColorPreview, TColorToQColor(color));
}

// ---- the editor ------------------------------------------------------------------------------

TFormNewIndicator::TFormNewIndicator(QWidget *parent) : QDialog(parent)
{
    // The layout is registered before any control is built. The defaults for an analog indicator
    // then fill Current, so the dialog shows a sensible preview even before OpenIndicator is
    // called.
    RegisterNewIndicatorLayout();
    setObjectName(QStringLiteral("FormNewIndicator"));
    setWindowTitle(TranslateUiText(QStringLiteral("Create New Indicator")));
    resize(1080, 680);
    BuildControls();
    KeepEnterForFields(this);
    Current = DefaultIndicatorSettings(kIndicatorAnalog);
    Inputs.Type = kIndicatorAnalog;
    Inputs.EditMode = false;
    ShowControlsForTipIndicator(kIndicatorAnalog);
    ShowSettings();
}

TFormNewIndicator::~TFormNewIndicator()
{
    if (FormNewIndicator == this)
        FormNewIndicator = nullptr;
}

void TFormNewIndicator::BuildControls()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // Preview: the dashboard's own widgets with the dashboard's defaults.
    newIndicator = Make<TDashboardGauge>(this, "newIndicator");
    // The gauge's geometry is fixed to the dashboard's defaults. Only the colours, fonts and sizes
    // derived from Current change later.
    newIndicator->setCircleStartAngle(225);
    newIndicator->setCircleEndAngle(135);
    newIndicator->setCircleMargin(0);
    newIndicator->setTickCount(11);
    newIndicator->setTickStartEndMarkSize(13);
    newIndicator->setTickStartEndMarkWidth(2);
    // The event filter sees the gauge's resize events so the preview can rescale (see
    // eventFilter).
    newIndicator->installEventFilter(this);
    // These unscaled base fonts are captured once. Each redraw starts again from them, so repeated
    // resizes never compound the scaling.
    captionBase_ = newIndicator->captionFont();
    valueBase_ = newIndicator->valueFont();
    tickBase_ = newIndicator->tickFont();
    tickBase_.setFamilies(QStringList{QStringLiteral("Arial")} + DashboardFontFamilies());
    tickBase_.setPointSize(9);
    // A child of the gauge, so the geometry set in updateIndicator is in the gauge's coordinates
    // and the label moves with it.
    StaticText = Make<QLabel>(newIndicator, "StaticText");
    StaticText->setAlignment(Qt::AlignCenter);
    StaticText->setTextFormat(Qt::PlainText);
    StaticText->setAutoFillBackground(true);
    QPalette sp = StaticText->palette();
    sp.setColor(QPalette::Window, Qt::white);
    StaticText->setPalette(sp);
    staticBase_.setFamilies(DashboardFontFamilies());
    staticBase_.setPointSize(15);
    staticBase_.setBold(true);
    IndicatorTEXT = Make<THtmlTextTile>(this, "IndicatorTEXT");

    LabeledEditLoopName = Make<TLabeledEdit>(this, "LabeledEditLoopName");
    LabeledEditLoopName->EditLabel()->setText(TranslateUiText(QStringLiteral("Title")));
    LabelCenterValue = MakeLabel(this, "LabelCenterValue", TranslateUiText(QStringLiteral("Decimal Places")));
    zecimale = Make<QComboBox>(this, "zecimale");
    zecimale->addItems(DecimalsChoices());
    ComboBoxTitlu = Make<QComboBox>(this, "ComboBoxTitlu");
    ComboBoxTitlu->addItems({QStringLiteral("Top"), QStringLiteral("Bottom")});
    ComboBoxTitlu->setToolTip(TranslateUiText(QStringLiteral("Title position")));
    ButonFontLoopName = MakeButton(this, "ButonFontLoopName", TranslateUiText(QStringLiteral("Edit Font")), "type");
    ButtonBackColor = MakeButton(this, "ButtonBackColor", TranslateUiText(QStringLiteral("Background Color")), "palette");
    PanelBackColorPreview = MakeSwatch(this, "PanelBackColorPreview");

    GroupBox1 = Make<QGroupBox>(this, "GroupBox1");
    GroupBox1->setTitle(TranslateUiText(QStringLiteral("Circle Color")));
    ColorSelectorCircle = Make<TColorSelector>(GroupBox1, "ColorSelectorCircle");
    ButtonCircleAnyColor = MakeButton(GroupBox1, "ButtonCircleAnyColor", TranslateUiText(QStringLiteral("Any...")));
    PanelCircleColorPreview = MakeSwatch(GroupBox1, "PanelCircleColorPreview");
    GroupBox2 = Make<QGroupBox>(this, "GroupBox2");
    GroupBox2->setTitle(TranslateUiText(QStringLiteral("Knob Color")));
    ColorSelectorCircle1 = Make<TColorSelector>(GroupBox2, "ColorSelectorCircle1");
    ButtonKnobAnyColor = MakeButton(GroupBox2, "ButtonKnobAnyColor", TranslateUiText(QStringLiteral("Any...")));
    PanelKnobColorPreview = MakeSwatch(GroupBox2, "PanelKnobColorPreview");

    GroupBoxEnds = Make<QGroupBox>(this, "GroupBoxEnds");
    GroupBoxEnds->setTitle(TranslateUiText(QStringLiteral("Min - Max Values Editor")));
    LabelMin = MakeLabel(GroupBoxEnds, "LabelMin", QStringLiteral("Min"));
    minval = Make<QLineEdit>(GroupBoxEnds, "minval");
    LabelMax = MakeLabel(GroupBoxEnds, "LabelMax", QStringLiteral("Max"));
    maxval = Make<QLineEdit>(GroupBoxEnds, "maxval");
    unitati = Make<QComboBox>(GroupBoxEnds, "unitati");
    unitati->setEditable(true);
    unitati->setInsertPolicy(QComboBox::NoInsert);
    ButonEditFontCenter = MakeButton(this, "ButonEditFontCenter", TranslateUiText(QStringLiteral("Edit Font Center Text")), "type");
    ButonFontValoare = MakeButton(this, "ButonFontValoare", TranslateUiText(QStringLiteral("Percent Font Editor")), "type");

    gb_valueUnit = Make<QGroupBox>(this, "gb_valueUnit");
    gb_valueUnit->setTitle(TranslateUiText(QStringLiteral("Value Unit Appearance Settings")));
    LB_topMargin = MakeLabel(gb_valueUnit, "LB_topMargin", TranslateUiText(QStringLiteral("Top Margin")));
    SpinEditEx_topMargin = Make<QSpinBox>(gb_valueUnit, "SpinEditEx_topMargin");
    SpinEditEx_topMargin->setRange(0, 1000);
    LB_tmpixels = MakeLabel(gb_valueUnit, "LB_tmpixels", TranslateUiText(QStringLiteral("pixels")));
    Bt_valueUnitFont = MakeButton(gb_valueUnit, "Bt_valueUnitFont", TranslateUiText(QStringLiteral("ValueUnit text Font Settings")), "type");
    Edit_valueUnit = Make<QLineEdit>(gb_valueUnit, "Edit_valueUnit");
    Edit_valueUnit->setText(TranslateUiText(QStringLiteral("Try Text ")));
    Edit_valueUnit->setToolTip(TranslateUiText(QStringLiteral("A sample value for the preview; it is not stored.")));
    CheckBox_visible = Make<QCheckBox>(gb_valueUnit, "CheckBox_visible");
    CheckBox_visible->setText(TranslateUiText(QStringLiteral("Visible")));

    MemoTEXTHtml = Make<QPlainTextEdit>(this, "MemoTEXTHtml");
    MemoTEXTHtml->setToolTip(TranslateUiText(QStringLiteral("Tile template: #Name, #Value and #Unit are replaced by the title, the reading and the unit.")));
    TrackBar1 = Make<QSlider>(this, "TrackBar1");
    TrackBar1->setOrientation(Qt::Horizontal);
    TrackBar1->setRange(0, 100);
    TrackBar1->setToolTip(TranslateUiText(QStringLiteral("Preview value in percent of the range")));
    Label1 = MakeLabel(this, "Label1", QString());

    // A read-only table of the edited indicator's id, address and registry. OpenIndicator fills
    // column 1 only in edit mode.
    DateIntrare = Make<QTableWidget>(this, "DateIntrare");
    DateIntrare->setColumnCount(2);
    DateIntrare->setRowCount(3);
    DateIntrare->horizontalHeader()->hide();
    DateIntrare->verticalHeader()->hide();
    DateIntrare->setEnabled(false);
    const char *keys[3] = {"id", "address", "registry"};
    for (int r = 0; r < 3; ++r)
        DateIntrare->setItem(r, 0, new QTableWidgetItem(QString::fromLatin1(keys[r])));

    ButtonDelete_ = MakeButton(this, "ButtonDelete_", TranslateUiText(QStringLiteral("Delete indicator")), "trash-2");
    SaveButton_ = MakeButton(this, "SaveButton_", TranslateUiText(QStringLiteral("Save")), "save");

    for (QLabel *l : {LabelCenterValue, LabelMin, LabelMax, LB_topMargin, LB_tmpixels, Label1})
        l->setTextFormat(Qt::PlainText);

    // Edits of the inputs go into Current and redraw the preview.
    auto edit = [this](auto &&apply) {
        return [this, apply] {
            if (Loading)
                return;
            Guarded(this, [&] {
                apply();
                updateIndicator();
            });
        };
    };
    connect(LabeledEditLoopName, &QLineEdit::textChanged, this, edit([this] { Current.Title = LabeledEditLoopName->text(); }));
    connect(ComboBoxTitlu, &QComboBox::currentIndexChanged, this, edit([this] {
                Current.TitlePosition = ComboBoxTitlu->currentIndex() == 1 ? QStringLiteral("cpBottom") : QStringLiteral("cpTop");
            }));
    // zecimaleChange checks the index range and redraws by itself, so this handler bypasses the
    // edit wrapper and only applies the Loading check.
    connect(zecimale, &QComboBox::currentIndexChanged, this, [this] {
        if (!Loading)
            Guarded(this, [this] { zecimaleChange(); });
    });
    connect(unitati, &QComboBox::currentTextChanged, this, edit([this] { Current.Unit = SelectedUnitText(); }));
    connect(minval, &QLineEdit::textChanged, this, edit([this] { Current.Min = minval->text(); }));
    connect(maxval, &QLineEdit::textChanged, this, edit([this] { Current.Max = maxval->text(); }));
    connect(MemoTEXTHtml, &QPlainTextEdit::textChanged, this, edit([this] { Current.Template = MemoTEXTHtml->toPlainText(); }));
    connect(SpinEditEx_topMargin, &QSpinBox::valueChanged, this, edit([this] { Current.StaticTop = SpinEditEx_topMargin->value(); }));
    // The sample text is never stored, so an empty setter just redraws the static-text preview.
    connect(Edit_valueUnit, &QLineEdit::textChanged, this, edit([] {}));
    connect(CheckBox_visible, &QCheckBox::toggled, this, edit([this] { Current.StaticVisible = CheckBox_visible->isChecked(); }));
    // Preview-only, with no Loading check. The slider's position is not part of Current.
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { Guarded(this, [this] { TrackBar1Change(); }); });
    // The colour selectors emit only on a user click, so no Loading check is needed. The chosen
    // colour is stored as text through ColorToString.
    connect(ColorSelectorCircle, &TColorSelector::ColorSelected, this, [this](TColor c) {
        Guarded(this, [&] {
            Current.CircleColor = ColorToString(c);
            updateIndicator();
        });
    });
    connect(ColorSelectorCircle1, &TColorSelector::ColorSelected, this, [this](TColor c) {
        Guarded(this, [&] {
            Current.KnobColor = ColorToString(c);
            updateIndicator();
        });
    });
    // Connects a button to a member handler. Every click therefore runs inside Guarded.
    auto click = [this](QPushButton *b, void (TFormNewIndicator::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { Guarded(this, [&] { (this->*handler)(); }); });
    };
    click(ButtonCircleAnyColor, &TFormNewIndicator::ButtonCircleAnyColorClick);
    click(ButtonKnobAnyColor, &TFormNewIndicator::ButtonKnobAnyColorClick);
    click(ButtonBackColor, &TFormNewIndicator::ButtonBackColorClick);
    click(ButonFontLoopName, &TFormNewIndicator::ButonFontLoopNameClick);
    click(ButonFontValoare, &TFormNewIndicator::ButonFontValoareClick);
    click(ButonEditFontCenter, &TFormNewIndicator::ButonEditFontCenterClick);
    click(Bt_valueUnitFont, &TFormNewIndicator::Bt_valueUnitFontClick);
    click(SaveButton_, &TFormNewIndicator::SaveButton_Click);
    click(ButtonDelete_, &TFormNewIndicator::ButtonDelete_Click);
}

bool TFormNewIndicator::OpenIndicator(const TIndicatorEditorInputs &inputs)
{
    // Inputs is replaced and Changed cleared before anything is loaded. The caller can read
    // Changed afterwards to learn whether this session wrote to the database.
    Inputs = inputs;
    Changed = false;
    // The trimmed type chooses the defaults and the visible controls, while Inputs.Type keeps the
    // text exactly as passed.
    const QString type = inputs.Type.trimmed();
    if (!inputs.EditMode) {
        setWindowTitle(TranslateUiText(QStringLiteral("Create New Indicator")));
        // In new mode Current is reset to the type's defaults and the delete button is hidden,
        // because there is no stored row to delete.
        Current = DefaultIndicatorSettings(type);
        ShowControlsForTipIndicator(type);
        ShowSettings();
        ButtonDelete_->hide();
        return true;
    }
    const TIndicatorLoadResult r = LoadIndicatorSettings(inputs);
    // When loading fails the error is shown and false is returned, so the caller can choose not to
    // open the dialog.
    if (!r.Ok) {
        Message(r.Error);
        return false;
    }
    setWindowTitle(TranslateUiText(QStringLiteral("Edit Indicator")));
    Current = r.Settings;
    ShowControlsForTipIndicator(type);
    DateIntrare->setItem(0, 1, new QTableWidgetItem(inputs.Id));
    DateIntrare->setItem(1, 1, new QTableWidgetItem(inputs.Address));
    DateIntrare->setItem(2, 1, new QTableWidgetItem(inputs.RegistryId));
    ShowSettings();
    ButtonDelete_->show();
    // The loader's notes list the settings it replaced with defaults. The user is told once, after
    // the widgets already show those defaults.
    if (!r.Notes.isEmpty())
        Message(TranslateUiText(QStringLiteral("Some stored settings of this indicator were missing or unreadable; defaults are shown and will be saved:"))
                + QStringLiteral("\n- ") + r.Notes.join(QStringLiteral("\n- ")));
    return true;
}

void TFormNewIndicator::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Redraws once the dialog is shown, when the widgets have their final sizes and PreviewScale
    // gives the real factor.
    Guarded(this, [this] { FormShow(); });
}

bool TFormNewIndicator::eventFilter(QObject *watched, QEvent *event)
{
    // The layout sizes the preview; the preview's fonts scale with it.
    if (watched == newIndicator && event->type() == QEvent::Resize && !Loading)
        Guarded(this, [this] { updateIndicator(); });
    return QDialog::eventFilter(watched, event);
}

void TFormNewIndicator::FormShow()
{
    TrackBar1Change();
    // Focus goes to Save, the button most likely wanted after the preview appears.
    if (SaveButton_)
        SaveButton_->setFocus();
}

void TFormNewIndicator::ShowControlsForTipIndicator(const QString &type)
{
    const bool analog = type == kIndicatorAnalog;
    const bool text = type == kIndicatorText;
    newIndicator->setVisible(analog);
    // For any type other than analog and text, only the gauge is hidden and the remaining controls
    // keep their last visibility.
    if (!analog && !text)
        return;
    // For a text indicator all of these are hidden, and GroupBoxEnds is kept with LabelMin
    // relabelled as the unit field.
    for (QWidget *w : std::initializer_list<QWidget *>{GroupBox1, GroupBox2, minval, maxval, LabelMax, ButonEditFontCenter,
                                                       TrackBar1, Label1, ButonFontValoare, ButonFontLoopName,
                                                       ComboBoxTitlu, gb_valueUnit})
        w->setVisible(analog);
    GroupBoxEnds->setVisible(true);
    GroupBoxEnds->setTitle(TranslateUiText(analog ? QStringLiteral("Min - Max Values Editor")
                                                  : QStringLiteral("Text Value Format")));
    LabelMin->setVisible(true);
    LabelMin->setText(analog ? QStringLiteral("Min") : TranslateUiText(QStringLiteral("Unit")));
    LabeledEditLoopName->setVisible(true);
    LabeledEditLoopName->setEnabled(true);
    IndicatorTEXT->setVisible(text);
    MemoTEXTHtml->setVisible(text);
    // Called after every visibility change so the layout is worked out for the controls that are
    // now shown.
    ApplyFormLayout(this);
}

void TFormNewIndicator::populateUnitati()
{
    // The list is cleared and reloaded from the `units` table on every ShowSettings call, so units
    // added elsewhere appear the next time settings are shown. No rows means an empty list.
    unitati->clear();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `unit` FROM `units`"));
    for (const dsa &r : std::as_const(rows))
        unitati->addItem(r.value(0));
}

void TFormNewIndicator::ShowSettings()
{
    // The guard's destructor resets Loading even if a setter throws, so the edit handlers cannot
    // stay blocked.
    Loading = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{Loading};
    const TIndicatorSettings &s = Current;
    LabeledEditLoopName->setText(s.Title);
    ComboBoxTitlu->setCurrentIndex(s.TitlePosition == QLatin1String("cpBottom") ? 1 : 0);
    zecimale->setCurrentIndex(s.DecimalsIndex);
    populateUnitati();
    // The stored unit, listed or not; an empty one selects nothing.
    int last = -1;
    // With duplicate unit names the last match is selected. When there is no match the index
    // becomes -1, yet setEditText still shows the stored unit in the editable field.
    for (int i = 0; i < unitati->count(); ++i)
        if (unitati->itemText(i) == s.Unit)
            last = i;
    unitati->setCurrentIndex(last);
    unitati->setEditText(s.Unit);
    minval->setText(s.Min);
    maxval->setText(s.Max);
    MemoTEXTHtml->setPlainText(s.Template);
    SpinEditEx_topMargin->setValue(s.StaticTop);
    CheckBox_visible->setChecked(s.StaticVisible);
    // Loading is cleared before the final redraw rather than by the guard at scope exit. The
    // resize filter and the edit handlers therefore work again from this point.
    done.flag = false;
    updateIndicator();
}

QString TFormNewIndicator::SelectedUnitText() const
{
    // Prefers the typed text. Example: an edit field that is blank or all spaces while item "bar"
    // is selected gives "bar"; typed " kPa " gives "kPa".
    const QString t = unitati->currentText().trimmed();
    if (t.isEmpty() && unitati->currentIndex() >= 0)
        return unitati->itemText(unitati->currentIndex()).trimmed();
    return t;
}

double TFormNewIndicator::PreviewScale() const
{
    // The scale is relative to a 300 px square. A 240×320 preview gives 240/300 = 0.8, and a
    // zero-sized gauge that is not laid out yet falls back to 1.0.
    const int side = std::min(newIndicator->width(), newIndicator->height());
    return side > 0 ? double(side) / 300.0 : 1.0;
}

void TFormNewIndicator::updateIndicator()
{
    const TIndicatorSettings &s = Current;
    const double k = PreviewScale();
    // Only fonts sized in points are scaled; a pixel-sized font reports a point size of -1 and is
    // left as it is. Example: 12 pt at k = 0.8 becomes 9.6 pt, and nothing goes below 1 pt.
    auto scaled = [k](QFont f) {
        if (f.pointSizeF() > 0)
            f.setPointSizeF(std::max(1.0, f.pointSizeF() * k));
        return f;
    };
    const QString unit = SelectedUnitText();
    TDashboardGauge *g = newIndicator;
    g->setBackgroundColor(ColorOf(s.BackColor, colors::clWhite));
    g->setCaptionText(s.Title);
    QFont f = captionBase_;
    ApplyFontName(f, s.TitleFont);
    ApplyFontSize(f, s.TitleSize);
    g->setCaptionFont(scaled(f));
    g->setCaptionColor(ColorOf(s.TitleColor, colors::clGray));
    g->setCaptionPosition(s.TitlePosition == QLatin1String("cpBottom") ? TGaugeCaptionPosition::cpBottom
                                                                       : TGaugeCaptionPosition::cpTop);
    g->setTickStartText(LimitWithUnit(s.Min, unit));
    g->setTickEndText(LimitWithUnit(s.Max, unit));
    QString center;
    // The centre text is replaced only when CenterTextAtPercent succeeds. Otherwise the gauge
    // keeps the centre text it had before.
    if (CenterTextAtPercent(s.Min, s.Max, TrackBar1->value(), unit, s.DecimalsIndex, center))
        g->setTickCenterText(center);
    const QColor tickColor = ColorOf(s.CenterColor, colors::clBlack);
    g->setTickTextColor(tickColor);
    g->setTickStrokeColor(tickColor);
    f = tickBase_;
    // The size is applied before the name here, the reverse of the order used for the other fonts.
    ApplyFontSize(f, s.CenterSize);
    ApplyFontName(f, s.CenterFont);
    g->setTickFont(scaled(f));
    g->setCircleFillColor(ColorOf(s.CircleColor, 0x00D1CE00));
    g->setValueIndicatorColor(ColorOf(s.KnobColor, 0x00D1CE00));
    f = valueBase_;
    ApplyFontName(f, s.PercentFont);
    ApplyFontSize(f, s.PercentSize);
    g->setValueFont(scaled(f));
    g->setValueColor(ColorOf(s.PercentColor, colors::clGray));
    // The dashboard draws these at its indicator scaling; here at the preview's.
    g->setCircleThickness(std::max(1, int(std::lround(16 * k))));
    g->setTickSize(std::max(1, int(std::lround(7 * k))));
    g->setValueIndicatorSize(std::max(1, int(std::lround(14 * k))));
    g->setValue(TrackBar1->value());

    QFont sf = staticBase_;
    ApplyFontName(sf, s.StaticFontName);
    ApplyFontSize(sf, s.StaticFontSize);
    sf.setBold(s.StaticBold);
    sf.setItalic(s.StaticItalic);
    sf.setStrikeOut(s.StaticStrike);
    sf.setUnderline(s.StaticUnder);
    StaticText->setFont(scaled(sf));
    QPalette sp = StaticText->palette();
    sp.setColor(QPalette::WindowText, ColorOf(s.StaticFontColor, colors::clBlack));
    StaticText->setPalette(sp);
    StaticText->setText(Edit_valueUnit->text());
    // Example at k = 0.8: the static text box is 120×38 (38.4 rounded), centred horizontally in
    // the gauge, with its top at StaticTop×0.8 px.
    const int sw = int(std::lround(150 * k)), sh = int(std::lround(48 * k));
    StaticText->setGeometry((g->width() - sw) / 2, int(std::lround(s.StaticTop * k)), sw, sh);
    StaticText->setVisible(s.StaticVisible);

    IndicatorTEXT->setBackgroundColor(ColorOf(s.BackColor, colors::clWhite));
    IndicatorTEXT->setHtmlText(TilePreviewText(s.Template, s.Title, unit));

    SetPanelColor(PanelBackColorPreview, s.BackColor);
    SetPanelColor(PanelCircleColorPreview, s.CircleColor);
    SetPanelColor(PanelKnobColorPreview, s.KnobColor);
    // Only checks a matching swatch and never emits ColorSelected, so redrawing cannot trigger the
    // colour handlers again.
    ColorSelectorCircle->SetSelectedColor(TColorOf(s.CircleColor, 0x00D1CE00));
    ColorSelectorCircle1->SetSelectedColor(TColorOf(s.KnobColor, 0x00D1CE00));
    const QString value = ValueAtPercentText(s.Min, s.Max, TrackBar1->value());
    // ValueAtPercentText returns an empty string when Min or Max cannot be read as numbers. The
    // label then shows the hint instead of a value.
    Label1->setText(value.isEmpty() ? TranslateUiText(QStringLiteral("Min and Max must be numbers.")) : value);
}

void TFormNewIndicator::SetPanelColor(QFrame *panel, const QString &colorText)
{
    // An unreadable colour paints white. The tooltip shows the stored text after TrimCtl, so the
    // user sees what is actually kept.
    const QColor c = ColorOf(colorText, colors::clWhite);
    PaintSwatch(panel, c);
    panel->setToolTip(TrimCtl(colorText));
}

void TFormNewIndicator::zecimaleChange()
{
    const int i = zecimale->currentIndex();
    // Indices outside 0..3, such as -1 for an empty combo, leave the stored decimals unchanged,
    // but the preview is still redrawn.
    if (i >= 0 && i <= 3)
        Current.DecimalsIndex = i;
    updateIndicator();
}

void TFormNewIndicator::TrackBar1Change() { updateIndicator(); }

// ---- colours and fonts --------------------------------------------------------------------

bool TFormNewIndicator::ChooseColor(TColor initial, TColor &chosen)
{
    // A PickColor hook, when set, replaces the colour dialog; EditFont does the same for the font
    // dialog in ChooseFont.
    if (PickColor)
        return PickColor(initial, chosen);
    return PickAnyColor(this, initial, chosen);
}

bool TFormNewIndicator::ChooseFont(QFont &font, TColor &color, bool withStyles)
{
    if (EditFont)
        return EditFont(font, color, withStyles);
    TIndicatorFontDialog dialog(this, font, color, withStyles);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QFont chosen = dialog.SelectedFont();
    // A family shown as a stand-in (the stored one is missing here) that the
    // user left alone keeps the stored name.
    if (chosen.family() != QFontInfo(font).family())
        font.setFamilies(QStringList{chosen.family()} + DashboardFontFamilies());
    // A chooser font without a point size (reported as 0 or less) keeps the original size. The
    // four style flags are always copied, even when the style column was hidden.
    if (chosen.pointSize() > 0)
        font.setPointSize(chosen.pointSize());
    font.setBold(chosen.bold());
    font.setItalic(chosen.italic());
    font.setStrikeOut(chosen.strikeOut());
    font.setUnderline(chosen.underline());
    color = dialog.SelectedColor();
    return true;
}

void TFormNewIndicator::EditStoredFont(QString &name, QString &size, QString &color, const QFont &base)
{
    // The editor starts from the base font with the stored name and size applied. The colour falls
    // back to black when the stored text is unreadable.
    QFont f = base;
    ApplyFontName(f, name);
    ApplyFontSize(f, size);
    TColor c = TColorOf(color, colors::clBlack);
    const QString before = FamilyOf(f);
    if (!ChooseFont(f, c, false))
        return;
    // An unchanged family keeps the stored name ("default" included).
    if (FamilyOf(f) != before)
        name = FamilyOf(f);
    // The size is always written back as a number, so an empty stored size becomes explicit once
    // the user confirms the dialog.
    size = QString::number(f.pointSize());
    color = ColorToString(c);
    updateIndicator();
}

void TFormNewIndicator::ButonFontLoopNameClick()
{
    // The title, percent and centre fonts store only name, size and colour, so they open the
    // dialog without the style column (withStyles false).
    EditStoredFont(Current.TitleFont, Current.TitleSize, Current.TitleColor, captionBase_);
}

void TFormNewIndicator::ButonFontValoareClick()
{
    EditStoredFont(Current.PercentFont, Current.PercentSize, Current.PercentColor, valueBase_);
}

void TFormNewIndicator::ButonEditFontCenterClick()
{
    EditStoredFont(Current.CenterFont, Current.CenterSize, Current.CenterColor, tickBase_);
}

void TFormNewIndicator::Bt_valueUnitFontClick()
{
    TIndicatorSettings &s = Current;
    QFont f = staticBase_;
    ApplyFontName(f, s.StaticFontName);
    ApplyFontSize(f, s.StaticFontSize);
    f.setBold(s.StaticBold);
    f.setItalic(s.StaticItalic);
    f.setStrikeOut(s.StaticStrike);
    f.setUnderline(s.StaticUnder);
    TColor c = TColorOf(s.StaticFontColor, colors::clBlack);
    const QString before = FamilyOf(f);
    // The static text also stores bold, italic, strike-out and underline, so this is the only font
    // opened with the style column.
    if (!ChooseFont(f, c, true))
        return;
    if (FamilyOf(f) != before)
        s.StaticFontName = FamilyOf(f);
    s.StaticFontSize = QString::number(f.pointSize());
    s.StaticFontColor = ColorToString(c);
    s.StaticBold = f.bold();
    s.StaticItalic = f.italic();
    s.StaticStrike = f.strikeOut();
    s.StaticUnder = f.underline();
    updateIndicator();
}

void TFormNewIndicator::ButtonCircleAnyColorClick()
{
    // The starting value is overwritten on success. On cancel Current stays as it was and nothing
    // is redrawn.
    TColor c = 0;
    if (!ChooseColor(TColorOf(Current.CircleColor, 0x00D1CE00), c))
        return;
    Current.CircleColor = ColorToString(c);
    updateIndicator();
}

void TFormNewIndicator::ButtonKnobAnyColorClick()
{
    TColor c = 0;
    if (!ChooseColor(TColorOf(Current.KnobColor, 0x00D1CE00), c))
        return;
    Current.KnobColor = ColorToString(c);
    updateIndicator();
}

void TFormNewIndicator::ButtonBackColorClick()
{
    TColor c = 0;
    if (!ChooseColor(TColorOf(Current.BackColor, colors::clWhite), c))
        return;
    Current.BackColor = ColorToString(c);
    updateIndicator();
}

// ---- save and delete ---------------------------------------------------------------------

bool TFormNewIndicator::Ask(const QString &caption, const QString &question)
{
    return ConfirmContinue(caption, question);
}

void TFormNewIndicator::Message(const QString &text) { ShowPlainMessage(this, text); }

void TFormNewIndicator::SaveButton_Click()
{
    // New mode writes nothing here. The dialog only closes as accepted, and Changed stays false.
    if (!Inputs.EditMode) {
        accept();
        return;
    }
    if (!Ask(TranslateUiText(QStringLiteral("Confirm indicator modification")),
             TranslateUiText(QStringLiteral("Save changes for indicator ID ")) + Inputs.Id + QLatin1Char('?')))
        return;
    // Writes Current for the indicator named in Inputs. Only a successful write sets Changed and
    // closes the dialog.
    const TIndicatorSaveResult r = SaveIndicatorSettings(Inputs, Current);
    if (!r.Ok) {
        ShowPlainMessage(this, r.Error, TPlainBoxKind::Error);
        return; // the editor keeps the changes
    }
    Changed = true;
    accept();
}

void TFormNewIndicator::ButtonDelete_Click()
{
    // The delete button is hidden in new mode. This check also stops a call made without a stored
    // indicator.
    if (!Inputs.EditMode)
        return;
    QString question = TranslateUiText(QStringLiteral("Delete indicator ID ")) + Inputs.Id;
    // A non-blank title is added to the question so the user can recognise the indicator.
    if (!Current.Title.trimmed().isEmpty())
        question += QStringLiteral(" (") + Current.Title.trimmed() + QLatin1Char(')');
    if (!Ask(TranslateUiText(QStringLiteral("Confirm indicator deletion")), question + QLatin1Char('?')))
        return;
    const TIndicatorDeleteResult r = DeleteEditedIndicator(Inputs.Id);
    // Not deleted: the error is shown and the dialog stays open. When the row was deleted but
    // Error is still set, that text is added below the success message.
    if (!r.Deleted) {
        ShowPlainMessage(this, r.Error, TPlainBoxKind::Error);
        return;
    }
    Changed = true;
    Message(TranslateUiText(QStringLiteral("Indicator deleted..."))
            + (r.Error.isEmpty() ? QString() : QStringLiteral("\n") + r.Error));
    accept();
}
