/*
 * Runs a test bench dialog for a few engine calculations and device reads. Free functions parse
 * the typed text, call the engine through Calculate and return a TTestBenchOutcome: either a
 * message, or an output text plus a line for Memo2. TFormTest builds its controls at fixed
 * positions and routes every handler through Guarded, so an exception becomes a warning box.
 * ShowOutcome puts a result into a read-only field and Memo2. Each time the dialog is shown, it
 * reloads the GPL products into a combo whose items begin with the product id, which
 * SelectedGplProductId cuts back out before the first "|".
 */
#include "uniTest.h"

#include "UnitGPL.h"
#include "UnitModbusRead.h"
#include "UnitOpenMeteo.h"
#include "UnitPlainMessage.h"
#include "UnitProductsSchema.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutTestBench.h"
#include "UnitUiRenderers.h"
#include "UnitUiTheme.h"
#include "UnitUiWidgets.h"
#include "functions4all.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>
#include <exception>

// The single dialog, created by CreateFormTest on first need and reused afterwards, so Memo2 keeps
// its lines between openings.
TFormTest *FormTest = nullptr;

namespace {

// Inputs echoed in Memo2: general format, system decimal separator.
QString EchoText(double value) { return NumberLocale().toString(value, 'g', 15); }

// The exception's what() text is read as UTF-8.
QString ExceptionText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Only the message is set and the other two members stay empty, so the caller shows a warning and
// changes no field.
TTestBenchOutcome Refused(const QString &message) { return {message, {}, {}}; }

// One engine calculation: its value with `decimals` and the Memo2 line made
// with that text, or the command's error prefix with the engine's reason. A
// value that is not a finite number is not shown.
template <typename Calc, typename Line>
TTestBenchOutcome Calculate(const QString &errorPrefix, int decimals, Calc calc, Line line)
{
    // The try covers both calc() and line(), so whatever either raises becomes the prefixed
    // message instead of leaving the handler.
    try {
        const double value = calc();
        // NaN or an infinity is reported as a failure instead of being formatted, so the output
        // field never shows such a value.
        if (!std::isfinite(value))
            return {errorPrefix + TranslateUiText(QStringLiteral("The calculation gave no finite result.")), {}, {}};
        TTestBenchOutcome r;
        // The text is formatted once and reused in the Memo2 line, so the field and the log always
        // agree; decimals is 3 for density, 2 for temperature and 4 for pressure.
        r.Output = FormatFloat(value, decimals);
        r.MemoLine = line(r.Output);
        return r;
    } catch (const std::exception &e) {
        return {errorPrefix + ExceptionText(e), {}, {}};
    }
}

// The n-butane/isobutane split the product's gas model uses.
QString ButaneSplitText(const QString &method, const QString &isobutaneShare)
{
    // Only the method "peng_robinson" (case and surrounding spaces ignored) uses the stored
    // isobutane share; any other method, including an empty one, shows "50/50".
    if (method.trimmed().toLower() != QLatin1String("peng_robinson"))
        return QStringLiteral("50/50");
    double share = 0;
    // For example, a share of "30" gives "70/30". Text that does not parse, or lies outside 0 to
    // 100, gives "?" instead of a wrong split.
    if (!TryParseFloat(isobutaneShare, share) || !std::isfinite(share) || share < 0 || share > 100)
        return QStringLiteral("?");
    return EchoText(100.0 - share) + QLatin1Char('/') + EchoText(share);
}

// Sample HTML of a text tile, as an indicator's tile holds it.
const char *const kSampleTileHtml =
    "<p><br></p>\n"
    "<p align=\"center\"><font size=\"24\">Totalizator <br> Debit uzinat</font></p>\n"
    "<p></p>\n"
    "<p align=\"center\"><font size=\"30\">69452.23 m<sup>3</sup></font></p>\n"
    "<p></p>\n"
    "<p></p>";

// Results are not typed in: their fields look apart from the inputs (the
// theme keeps a colour a form set).
void ShowAsOutput(QWidget *field)
{
    // Only the Base colour changes, which is the background of a line edit or text edit.
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, uitheme::FixedCell());
    field->setPalette(pal);
}

// A designed control: its name and its bounds in its container.
template <typename W> W *Placed(W *control, const char *name, int x, int y, int width, int height)
{
    // Name and bounds are set in one call that returns the control, so creating and placing fit in
    // a single assignment.
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, width, height);
    return control;
}

// Restores the cursor when the scope ends, also when an exception unwinds it. Copying is deleted
// so that each override is restored exactly once.
struct TWaitCursor {
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

} // namespace

// ---- plain functions ------------------------------------------------------------

bool TryParseTestFloat(const QString &text, double &value) { return TryParseFloat(text, value); }

// For example, "12 | Name | ..." gives "12", and a text with no bar is returned whole, trimmed.
// Only the first bar counts, so a "|" inside a product name does no harm.
QString TextBeforePipe(const QString &text)
{
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    return (bar < 0 ? text : text.left(bar)).trimmed();
}

// The fields are checked in order, and the first one that does not parse is refused before the
// engine runs.
TTestBenchOutcome RunGplDensityTest(const QString &tiText, const QString &dens15Text,
                                    const QString &method)
{
    double ti = 0, dens15 = 0;
    if (!TryParseTestFloat(tiText, ti))
        return Refused(TranslateUiText(QStringLiteral("Ti must be a numeric value.")));
    if (!TryParseTestFloat(dens15Text, dens15))
        return Refused(TranslateUiText(QStringLiteral("dens15C must be a numeric value.")));
    return Calculate(TranslateUiText(QStringLiteral("GPL density calculation error: ")), 3,
                     [&] { return LiquidDensity(ti, dens15, method); },
                     [&](const QString &densNow) {
                         return QStringLiteral("calculDensNowGPL: Ti=") + EchoText(ti)
                                + QStringLiteral(", dens15C=") + EchoText(dens15) + QStringLiteral(", method=")
                                + method + QStringLiteral(", densNow=") + densNow;
                     });
}

// OpenMeteoTemp may raise; Calculate turns that into the prefixed message. The coordinates are
// only checked for being numbers.
TTestBenchOutcome RunOpenMeteoTest(const QString &latitudeText, const QString &longitudeText)
{
    double latitude = 0, longitude = 0;
    if (!TryParseTestFloat(latitudeText, latitude))
        return Refused(TranslateUiText(QStringLiteral("Latitudinea trebuie sa fie o valoare numerica.")));
    if (!TryParseTestFloat(longitudeText, longitude))
        return Refused(TranslateUiText(QStringLiteral("Longitudinea trebuie sa fie o valoare numerica.")));
    return Calculate(TranslateUiText(QStringLiteral("Open-Meteo temperature test error: ")), 2,
                     [&] { return OpenMeteoTemp(latitude, longitude); },
                     [&](const QString &temperature) {
                         return QStringLiteral("OpenMeteoTemp: Latitudine=") + EchoText(latitude)
                                + QStringLiteral(", Longitudine=") + EchoText(longitude)
                                + QStringLiteral(", Temperatura=") + temperature + QStringLiteral(" deg C");
                     });
}

// An empty id is refused before the temperature is parsed. The composition is not used in the
// calculation; it only appears in the Memo2 line.
TTestBenchOutcome RunGasPressureTest(const QString &productId, const QString &tempText,
                                     const QString &composition)
{
    if (productId.trimmed().isEmpty())
        return Refused(TranslateUiText(QStringLiteral("Selecteaza un produs GPL.")));
    double temperature = 0;
    if (!TryParseTestFloat(tempText, temperature))
        return Refused(TranslateUiText(QStringLiteral("Temperatura trebuie sa fie o valoare numerica.")));
    return Calculate(TranslateUiText(QStringLiteral("FazaGazPres test error: ")), 4,
                     [&] { return GasPressure(productId, temperature); },
                     [&](const QString &pressure) {
                         return QStringLiteral("FazaGazPres: ProductId=") + productId + QStringLiteral(", T=")
                                + EchoText(temperature) + QStringLiteral(" deg C, composition ") + composition
                                + QStringLiteral(", Pabs=") + pressure + QStringLiteral(" bar");
                     });
}

// Passes fixed serial settings and fixed numeric arguments to ReadModbusRtu and returns whatever
// text it writes. The tooltip on Button2 describes this read.
QString RunLegacyRtuRead(const QString &port)
{
    QString text;
    ReadModbusRtu(text, port, QStringLiteral("19200"), QStringLiteral("8"), QStringLiteral("Even"),
                  QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), 247, 17, 1,
                  QStringLiteral("INTEGER"));
    return text;
}

QStringList GplProductItems()
{
    // Makes sure the products table exists before it is queried.
    EnsureProductsTable();
    dasa rows;
    // NULL columns come back as empty text, and a blank composition_basis comes back as 'massic'.
    // Only rows whose product_type is GPL (case and spaces ignored) are listed, ordered by name
    // case-insensitively, then by id.
    DbSelect(rows, QStringLiteral(
                       "SELECT `id`, IFNULL(`name`,''), IFNULL(`butane_percent`,''), "
                       "IFNULL(`propane_percent`,''), IFNULL(NULLIF(TRIM(`composition_basis`),''),'massic'), "
                       "IFNULL(`gas_calc_method`,''), IFNULL(`butane_isobutane_percent`,'') "
                       "FROM `products` WHERE UPPER(TRIM(IFNULL(`product_type`,'')))='GPL' "
                       "ORDER BY LOWER(`name`) ASC, `id` ASC"));
    QStringList items;
    for (int i = 0; i < rows.size(); ++i) {
        auto cell = [&rows, i](int col) { return TableCell(rows, i, col); };
        // Columns: 0 id, 1 name, 2 butane, 3 propane, 4 basis, 5 method, 6 isobutane share. For
        // example: "5 | Mix | massic lichid | Butan=40% (n/i 50/50) | Propan=60%". The id must
        // come first for TextBeforePipe.
        items << cell(0) + QStringLiteral(" | ") + cell(1) + QStringLiteral(" | ") + cell(4)
                     + QStringLiteral(" lichid | Butan=") + cell(2) + QStringLiteral("% (n/i ")
                     + ButaneSplitText(cell(5), cell(6)) + QStringLiteral(") | Propan=") + cell(3)
                     + QStringLiteral("%");
    }
    return items;
}

QString GplProductComposition(const QString &productId)
{
    // No product is selected, so no query is run.
    if (productId.isEmpty())
        return QString();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`butane_percent`,''), IFNULL(`propane_percent`,''), "
                                  "IFNULL(NULLIF(TRIM(`composition_basis`),''),'massic') FROM `products` "
                                  "WHERE `id`=")
                       + SqlQuote(productId) + QStringLiteral(" LIMIT 1"));
    // The id matched no row, for example because the product was deleted since the list was
    // loaded, so the field is left empty.
    if (rows.isEmpty())
        return QString();
    // For example, "massic L: B=40% n/i; P=60%".
    return TableCell(rows, 0, 2) + QStringLiteral(" L: B=") + TableCell(rows, 0, 0)
           + QStringLiteral("% n/i; P=") + TableCell(rows, 0, 1) + QStringLiteral("%");
}

// ---- the window -----------------------------------------------------------------

void CreateFormTest()
{
    // Created without a parent, and only once.
    if (!FormTest)
        FormTest = new TFormTest;
}

void ShowFormTest()
{
    CreateFormTest();
    // Modal: returns only when the dialog closes.
    FormTest->exec();
}

TFormTest::TFormTest(QWidget *parent) : QDialog(parent)
{
    // Called before any control exists.
    RegisterTestBenchLayout();
    setObjectName(QStringLiteral("FormTest"));
    setWindowTitle(TranslateUiText(QStringLiteral("Test")));
    resize(1197, 864);
    BuildControls();
    KeepEnterForFields(this);
}

void TFormTest::BuildControls()
{
    // Every labelled edit is 23 pixels high; a read-only one is a result field and gets the output
    // colour.
    auto edit = [](QWidget *parent, const char *name, const QString &caption, const QString &text, int x,
                   int y, int w, bool readOnly) {
        auto *e = Placed(new TLabeledEdit(parent), name, x, y, w, 23);
        e->EditLabel()->setText(caption);
        e->setText(text);
        e->setReadOnly(readOnly);
        if (readOnly)
            ShowAsOutput(e);
        return e;
    };

    // Memo2 is the log: results are appended to it and never typed in.
    Memo2 = Placed(new QPlainTextEdit(this), "Memo2", 320, 41, 376, 167);
    Memo2->setReadOnly(true);
    ShowAsOutput(Memo2);
    Memo1 = Placed(new QPlainTextEdit(this), "Memo1", 134, 203, 230, 269);
    // Memo1 starts with the sample tile HTML and can be edited to try other markup.
    Memo1->setPlainText(QString::fromLatin1(kSampleTileHtml));
    // The layout gives these buttons and the group their captions.
    Button1 = Placed(new QPushButton(QStringLiteral("Button1"), this), "Button1", 437, 450, 75, 25);
    Button2 = Placed(new QPushButton(QStringLiteral("Button2"), this), "Button2", 440, 368, 75, 25);
    Button2->setToolTip(TranslateUiText(QStringLiteral("Reads holding register 17 of slave 247 on /dev/ttyS3 "
                                                       "(19200 baud, 8 data bits, even parity, 1 stop bit).")));
    GroupBox1 = Placed(new QGroupBox(QStringLiteral("GroupBox1"), this), "GroupBox1", 744, 80, 304, 320);
    // A rich-text label inside GroupBox1 renders Memo1's text as a preview.
    TMSFNCHTMLText1 = Placed(new QLabel(GroupBox1), "TMSFNCHTMLText1", 0, 0, 300, 300);
    TMSFNCHTMLText1->setTextFormat(Qt::RichText);
    TMSFNCHTMLText1->setWordWrap(true);
    TMSFNCHTMLText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TMSFNCHTMLText1->setAutoFillBackground(true);
    TMSFNCHTMLText1->setMargin(3);
    {
        QPalette pal = TMSFNCHTMLText1->palette();
        pal.setColor(QPalette::Window, Qt::white);
        TMSFNCHTMLText1->setPalette(pal);
    }
    // The preview shows the sample as a tile would.
    TMSFNCHTMLText1->setText(Memo1->toPlainText());
    // Each edit of Memo1 re-renders the preview right away.
    connect(Memo1, &QPlainTextEdit::textChanged, this,
            [this] { TMSFNCHTMLText1->setText(Memo1->toPlainText()); });

    GroupBoxGPLDensity = Placed(new QGroupBox(TranslateUiText(QStringLiteral("GPL density calculator")), this),
                                "GroupBoxGPLDensity", 32, 512, 664, 152);
    EditGPLTi = edit(GroupBoxGPLDensity, "EditGPLTi", TranslateUiText(QStringLiteral("Ti (deg C)")),
                     QStringLiteral("15"), 16, 40, 112, false);
    EditGPLDens15C = edit(GroupBoxGPLDensity, "EditGPLDens15C", TranslateUiText(QStringLiteral("dens15C")),
                          QStringLiteral("550"), 152, 40, 112, false);
    ButtonGPLCalc =
        Placed(new QPushButton(TranslateUiText(QStringLiteral("Calculate densNow")), GroupBoxGPLDensity),
               "ButtonGPLCalc", 288, 35, 136, 30);
    EditGPLDensNow = edit(GroupBoxGPLDensity, "EditGPLDensNow", TranslateUiText(QStringLiteral("densNow")),
                          QString(), 456, 40, 128, true);
    LabelGPLMethod =
        Placed(new QLabel(TranslateUiText(QStringLiteral("gpl.liquid.method.label")), GroupBoxGPLDensity),
               "LabelGPLMethod", 16, 76, 430, 18);
    ComboGPLMethod = Placed(new QComboBox(GroupBoxGPLDensity), "ComboGPLMethod", 16, 98, 430, 23);
    // The method names are sent to LiquidDensity as they stand; the renderer attached in FormShow
    // only changes how they are displayed.
    ComboGPLMethod->addItems({QStringLiteral("legacy_table"), QStringLiteral("api_15c")});
    ComboGPLMethod->setCurrentIndex(0);

    GroupBoxOpenMeteo = Placed(new QGroupBox(TranslateUiText(QStringLiteral("Open-Meteo temperature test")), this),
                               "GroupBoxOpenMeteo", 728, 512, 432, 152);
    EditMeteoLat = edit(GroupBoxOpenMeteo, "EditMeteoLat", TranslateUiText(QStringLiteral("Latitudine")),
                        QStringLiteral("44.4268"), 16, 40, 112, false);
    EditMeteoLon = edit(GroupBoxOpenMeteo, "EditMeteoLon", TranslateUiText(QStringLiteral("Longitudine")),
                        QStringLiteral("26.1025"), 144, 40, 112, false);
    ButtonOpenMeteoTemp =
        Placed(new QPushButton(TranslateUiText(QStringLiteral("Get temperature")), GroupBoxOpenMeteo),
               "ButtonOpenMeteoTemp", 272, 35, 136, 30);
    EditMeteoTemp = edit(GroupBoxOpenMeteo, "EditMeteoTemp", TranslateUiText(QStringLiteral("Temperature (deg C)")),
                         QString(), 16, 92, 112, true);

    GroupBoxFazaGazPres = Placed(
        new QGroupBox(TranslateUiText(QStringLiteral("FazaGazPres liquid-vapour pressure test")), this),
        "GroupBoxFazaGazPres", 32, 680, 1128, 152);
    LabelFazaGazProduct = Placed(new QLabel(TranslateUiText(QStringLiteral("GPL product")), GroupBoxFazaGazPres),
                                 "LabelFazaGazProduct", 16, 20, 80, 15);
    ComboFazaGazProduct = Placed(new QComboBox(GroupBoxFazaGazPres), "ComboFazaGazProduct", 16, 40, 360, 23);
    EditFazaGazTemp = edit(GroupBoxFazaGazPres, "EditFazaGazTemp", TranslateUiText(QStringLiteral("Temperatura (deg C)")),
                           QStringLiteral("15"), 400, 40, 112, false);
    ButtonFazaGazPres =
        Placed(new QPushButton(TranslateUiText(QStringLiteral("Calculate P abs")), GroupBoxFazaGazPres),
               "ButtonFazaGazPres", 536, 35, 152, 30);
    EditFazaGazPressure = edit(GroupBoxFazaGazPres, "EditFazaGazPressure",
                               TranslateUiText(QStringLiteral("P abs (bar)")), QString(), 720, 40, 144, true);
    EditFazaGazComposition = edit(GroupBoxFazaGazPres, "EditFazaGazComposition",
                                  TranslateUiText(QStringLiteral("Compozitie lichid")), QString(), 896, 40, 192, true);

    // Each handler runs inside Guarded, so an exception is shown as a message instead of escaping
    // the Qt slot.
    connect(ButtonGPLCalc, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonGPLCalcClick(); }); });
    connect(ButtonOpenMeteoTemp, &QPushButton::clicked, this,
            [this] { Guarded([this] { ButtonOpenMeteoTempClick(); }); });
    connect(ButtonFazaGazPres, &QPushButton::clicked, this,
            [this] { Guarded([this] { ButtonFazaGazPresClick(); }); });
    // This also fires for changes made in code; LoadGplProducts blocks it while it refills the
    // list.
    connect(ComboFazaGazProduct, &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { ComboFazaGazProductChange(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
}

// A std::exception shows its own text; anything else shows a generic, translated message.
template <typename F> void TFormTest::Guarded(F handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        Message(ExceptionText(e));
    } catch (...) {
        Message(TranslateUiText(QStringLiteral("Unexpected error")));
    }
}

void TFormTest::showEvent(QShowEvent *event)
{
    // Runs on every show, so the product list is reloaded each time the dialog opens. An error is
    // shown, and the dialog still opens.
    Guarded([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TFormTest::FormShow()
{
    AttachChoiceRenderer(ComboGPLMethod, QStringLiteral("gpl.liquid.method."));
    LoadGplProducts();
}

void TFormTest::Message(const QString &text) { ShowPlainMessage(this, text, TPlainBoxKind::Warning); }

void TFormTest::AddMemoLine(const QString &line) { Memo2->appendPlainText(line); }

// A refusal or failure leaves the output field and Memo2 as they were.
void TFormTest::ShowOutcome(const TTestBenchOutcome &outcome, QLineEdit *output)
{
    // A refusal or failure only shows a warning; the output field keeps its previous value and
    // nothing is logged.
    if (!outcome.Ok()) {
        Message(outcome.Message);
        return;
    }
    output->setText(outcome.Output);
    AddMemoLine(outcome.MemoLine);
}

void TFormTest::ButtonGPLCalcClick()
{
    ShowOutcome(RunGplDensityTest(EditGPLTi->text(), EditGPLDens15C->text(), ComboGPLMethod->currentText()),
                EditGPLDensNow);
}

void TFormTest::ButtonOpenMeteoTempClick()
{
    // Declared outside the inner scope so that the cursor is restored and the button enabled again
    // before ShowOutcome can open a message box.
    TTestBenchOutcome r;
    {
        // The request waits in a local event loop: the button stays off
        // until it has ended.
        ButtonOpenMeteoTemp->setEnabled(false);
        // The destructor enables the button again even if the request raises, so the button is
        // never left disabled.
        struct Enable {
            QPushButton *b;
            ~Enable() { b->setEnabled(true); }
        } enable{ButtonOpenMeteoTemp};
        // Destroyed before enable, since locals are destroyed in reverse order, so the cursor is
        // restored first.
        TWaitCursor wait;
        r = RunOpenMeteoTest(EditMeteoLat->text(), EditMeteoLon->text());
    }
    ShowOutcome(r, EditMeteoTemp);
}

void TFormTest::ButtonFazaGazPresClick()
{
    // The composition field's text is passed only to be echoed in the Memo2 line.
    ShowOutcome(RunGasPressureTest(SelectedGplProductId(), EditFazaGazTemp->text(), EditFazaGazComposition->text()),
                EditFazaGazPressure);
}

void TFormTest::ComboFazaGazProductChange() { ShowProductComposition(); }

// Appends the fixed text "7" to Memo2.
void TFormTest::Button1Click() { AddMemoLine(QString::number(7)); }

void TFormTest::Button2Click()
{
    QString text;
    {
        TWaitCursor wait;
        // Blocks until ReadModbusRtu returns; the wait cursor shows for that time.
        text = RunLegacyRtuRead(LegacyPort);
    }
    AddMemoLine(text);
}

void TFormTest::LoadGplProducts()
{
    {
        // Blocks signals so that clear, addItems and setCurrentIndex do not each trigger
        // ComboFazaGazProductChange; the composition is refreshed once afterwards.
        const QSignalBlocker quiet(ComboFazaGazProduct);
        ComboFazaGazProduct->clear();
        ComboFazaGazProduct->addItems(GplProductItems());
        // Selects the first product when there is one, otherwise -1, which SelectedGplProductId
        // reads as no product.
        ComboFazaGazProduct->setCurrentIndex(ComboFazaGazProduct->count() > 0 ? 0 : -1);
    }
    // Called explicitly because the signals were blocked while the list changed.
    ShowProductComposition();
}

void TFormTest::ShowProductComposition()
{
    EditFazaGazComposition->clear();
    // An empty id gives an empty composition.
    EditFazaGazComposition->setText(GplProductComposition(SelectedGplProductId()));
    // A narrow field still shows the whole composition on hovering.
    EditFazaGazComposition->setToolTip(EditFazaGazComposition->text());
}

QString TFormTest::SelectedGplProductId() const
{
    // With no item selected, the empty id makes RunGasPressureTest refuse and
    // GplProductComposition return nothing.
    if (ComboFazaGazProduct->currentIndex() < 0)
        return QString();
    return TextBeforePipe(ComboFazaGazProduct->currentText());
}
