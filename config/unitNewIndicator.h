#pragma once
// The indicator editor: the appearance of one dashboard indicator (an analog
// gauge or an HTML text tile) on a live preview drawn by the dashboard's own
// widgets. What it decides is in unitNewIndicatorModel.

#include "unitNewIndicatorModel.h"

#include <QDialog>
#include <QFont>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QToolButton;
class TDashboardGauge;
class THtmlTextTile;
class TLabeledEdit;

// The sixteen basic colours as swatches; a click selects one.
class TColorSelector : public QWidget {
    Q_OBJECT
public:
    explicit TColorSelector(QWidget *parent = nullptr);
    static const QVector<TColor> &BasicColors();
    // Marks the swatch of that colour; none when it is not one of them.
    void SetSelectedColor(TColor color);
    // The marked colour; false when none is.
    bool SelectedColor(TColor &color) const;
    QToolButton *Swatch(int index) const { return swatches_.value(index); }

signals:
    void ColorSelected(TColor color);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QVector<QToolButton *> swatches_;
};

// A font choice with its colour: Qt's font dialog (family, style, size,
// effects) with the colour swatches, "Any..." and a sample beside it.
class TIndicatorFontDialog : public QDialog {
    Q_OBJECT
public:
    // `withStyles` false: only family and size count (the gauge's fonts keep
    // no style), so the style and effect choices are not offered.
    TIndicatorFontDialog(QWidget *parent, const QFont &font, TColor color, bool withStyles);
    QFont SelectedFont() const;
    TColor SelectedColor() const { return color_; }
    class QFontDialog *FontChooser = nullptr;
    TColorSelector *ColorSelector = nullptr;
    QPushButton *AnyColorButton = nullptr;
    QFrame *ColorPreview = nullptr;

private:
    void SetColor(TColor color);
    TColor color_ = colors::clBlack;
};

class TFormNewIndicator : public QDialog {
    Q_OBJECT
public:
    explicit TFormNewIndicator(QWidget *parent = nullptr);
    ~TFormNewIndicator() override;

    // Takes an opener's inputs (all nine; nothing stays from an earlier
    // opener) and, in edit mode, loads the indicator. False (with the message
    // shown) when there is nothing to edit.
    bool OpenIndicator(const TIndicatorEditorInputs &inputs);
    TIndicatorEditorInputs Inputs;
    TIndicatorSettings Current;
    // The last showing saved or deleted the indicator.
    bool Changed = false;

    // ---- preview ----
    TDashboardGauge *newIndicator = nullptr;
    QLabel *StaticText = nullptr;
    THtmlTextTile *IndicatorTEXT = nullptr;

    // ---- inputs ----
    TLabeledEdit *LabeledEditLoopName = nullptr;
    QLabel *LabelCenterValue = nullptr, *Label1 = nullptr;
    QComboBox *zecimale = nullptr, *ComboBoxTitlu = nullptr, *unitati = nullptr;
    QPushButton *ButonFontLoopName = nullptr, *ButonEditFontCenter = nullptr, *ButonFontValoare = nullptr,
                *SaveButton_ = nullptr, *ButtonBackColor = nullptr, *Bt_valueUnitFont = nullptr,
                *ButtonDelete_ = nullptr;
    QFrame *PanelBackColorPreview = nullptr, *PanelCircleColorPreview = nullptr, *PanelKnobColorPreview = nullptr;
    QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBoxEnds = nullptr, *gb_valueUnit = nullptr;
    TColorSelector *ColorSelectorCircle = nullptr, *ColorSelectorCircle1 = nullptr;
    QPushButton *ButtonCircleAnyColor = nullptr, *ButtonKnobAnyColor = nullptr;
    QLabel *LabelMin = nullptr, *LabelMax = nullptr;
    QLineEdit *minval = nullptr, *maxval = nullptr;
    QLabel *LB_topMargin = nullptr, *LB_tmpixels = nullptr;
    QSpinBox *SpinEditEx_topMargin = nullptr;
    QLineEdit *Edit_valueUnit = nullptr;
    QCheckBox *CheckBox_visible = nullptr;
    QPlainTextEdit *MemoTEXTHtml = nullptr;
    QSlider *TrackBar1 = nullptr;
    QTableWidget *DateIntrare = nullptr;

    // Dialogs; tests replace them. PickColor: true with the chosen colour.
    std::function<bool(TColor initial, TColor &chosen)> PickColor;
    // EditFont: true when confirmed; `font` and `color` take the choice.
    std::function<bool(QFont &font, TColor &color, bool withStyles)> EditFont;

    // ---- handlers ----
    void FormShow();
    void ShowControlsForTipIndicator(const QString &type);
    void ShowSettings();   // the controls and the preview from Current
    void updateIndicator(); // the preview from Current and the controls
    void zecimaleChange();
    void TrackBar1Change();
    void SaveButton_Click();
    void ButtonDelete_Click();
    void ButtonCircleAnyColorClick();
    void ButtonKnobAnyColorClick();
    void ButtonBackColorClick();
    void ButonFontLoopNameClick();
    void ButonFontValoareClick();
    void ButonEditFontCenterClick();
    void Bt_valueUnitFontClick();
    QString SelectedUnitText() const;
    // The preview's scale: the gauge's side over the dashboard's 300 pixels.
    double PreviewScale() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    bool Ask(const QString &caption, const QString &question);
    void Message(const QString &text);
    bool ChooseColor(TColor initial, TColor &chosen);
    bool ChooseFont(QFont &font, TColor &color, bool withStyles);
    // Edits one of the stored fonts (name, size, colour texts) in the dialog.
    void EditStoredFont(QString &name, QString &size, QString &color, const QFont &base);
    void SetPanelColor(QFrame *panel, const QString &colorText);
    void populateUnitati();
    bool Loading = false;
    QFont captionBase_, tickBase_, valueBase_, staticBase_;
};

extern TFormNewIndicator *FormNewIndicator;
