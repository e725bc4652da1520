#pragma once
// The calculation test bench: the engine's LPG liquid density, Open-Meteo
// outdoor temperature and LPG equilibrium pressure run by hand on typed
// inputs, a one-shot RTU read with fixed settings, an output check and an
// HTML sample. The commands call the same engine routines as the read cycle;
// what they decide lives in the plain functions below.

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TLabeledEdit;

// The fixed port of the legacy read: the fourth serial port.
inline const QString kLegacyRtuPort = QStringLiteral("/dev/ttyS3");

// Trimmed text parsed with the system's number format, else with "," read
// as "."; false for anything else (empty text, letters, group separators).
bool TryParseTestFloat(const QString &text, double &value);
// The trimmed text before the first "|", the whole trimmed text without one.
QString TextBeforePipe(const QString &text);

// The outcome of one calculation: a message for a message box (then nothing
// else changes), or the output field's text and the line for Memo2.
struct TTestBenchOutcome {
    QString Message;
    QString Output;
    QString MemoLine;
    bool Ok() const { return Message.isEmpty(); }
};

// Liquid LPG density at Ti from the density at 15 C by `method`
// ("legacy_table" or "api_15c"), kg/m3 with 3 decimals.
TTestBenchOutcome RunGplDensityTest(const QString &tiText, const QString &dens15Text,
                                    const QString &method);
// Current outdoor temperature through the engine's cache, C with 2 decimals.
TTestBenchOutcome RunOpenMeteoTest(const QString &latitudeText, const QString &longitudeText);
// Absolute equilibrium pressure of a measured product, bar with 4 decimals;
// `composition` is what the composition field shows, for the Memo2 line.
TTestBenchOutcome RunGasPressureTest(const QString &productId, const QString &tempText,
                                     const QString &composition);
// The legacy read's value text, or "Read Error".
QString RunLegacyRtuRead(const QString &port);

// The items of the product list: one per LPG product, by name.
QStringList GplProductItems();
// The composition field's text for a product; empty when there is none.
QString GplProductComposition(const QString &productId);

class TFormTest : public QDialog {
    Q_OBJECT
public:
    explicit TFormTest(QWidget *parent = nullptr);

    QPlainTextEdit *Memo2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *TMSFNCHTMLText1 = nullptr;

    QGroupBox *GroupBoxGPLDensity = nullptr;
    TLabeledEdit *EditGPLTi = nullptr;
    TLabeledEdit *EditGPLDens15C = nullptr;
    QPushButton *ButtonGPLCalc = nullptr;
    TLabeledEdit *EditGPLDensNow = nullptr;
    QLabel *LabelGPLMethod = nullptr;
    QComboBox *ComboGPLMethod = nullptr;

    QGroupBox *GroupBoxOpenMeteo = nullptr;
    TLabeledEdit *EditMeteoLat = nullptr;
    TLabeledEdit *EditMeteoLon = nullptr;
    QPushButton *ButtonOpenMeteoTemp = nullptr;
    TLabeledEdit *EditMeteoTemp = nullptr;

    QGroupBox *GroupBoxFazaGazPres = nullptr;
    QLabel *LabelFazaGazProduct = nullptr;
    QComboBox *ComboFazaGazProduct = nullptr;
    TLabeledEdit *EditFazaGazTemp = nullptr;
    QPushButton *ButtonFazaGazPres = nullptr;
    TLabeledEdit *EditFazaGazPressure = nullptr;
    TLabeledEdit *EditFazaGazComposition = nullptr;

    // The serial device of the legacy read (tests point it elsewhere).
    QString LegacyPort = kLegacyRtuPort;

    void FormShow();
    void ButtonGPLCalcClick();
    void ButtonOpenMeteoTempClick();
    void ButtonFazaGazPresClick();
    void ComboFazaGazProductChange();
    void Button1Click();
    void Button2Click();

    void LoadGplProducts();
    void ShowProductComposition();
    QString SelectedGplProductId() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    void Message(const QString &text);
    void AddMemoLine(const QString &line);
    void ShowOutcome(const TTestBenchOutcome &outcome, QLineEdit *output);
    // Runs a handler; whatever escapes it is shown, never thrown into Qt.
    template <typename F> void Guarded(F handler);
};

extern TFormTest *FormTest;
// The start-up creates the bench; the main window's command shows it modally.
void CreateFormTest();
void ShowFormTest();
