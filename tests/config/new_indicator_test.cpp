// The indicator editor driven by its control names with a scripted prompter:
// the preview follows the inputs, save and delete ask first, each opener's
// inputs replace the previous ones, and the dashboard and the devices window
// show the change after the editor closed.
#include "ModalStep.h"
#include "../app/DashboardFixture.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitConfigCommands.h"
#include "UnitDashboardWidgets.h"
#include "UnitPlainMessage.h"
#include "UnitSchema.h"
#include "UnitStartup.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitIndicatorsManagerModel.h"
#include "unitIndicatorsManager.h"
#include "unitInstruments.h"
#include "unitNewIndicator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

// Lets gtest print QString values in failure messages as quoted text instead of raw bytes. The
// tests below drive TFormNewIndicator by looking up its child widgets by object name, checking the
// preview objects and the `indicator` table after each step. The fixture redirects yes/no
// questions to a ScriptedPrompter and plain messages into a list, so each test can decide the
// answers and read what was reported. One form is kept per test and reopened, which lets a test
// see whether a later OpenIndicator call clears what an earlier one set. The last three tests
// reach the editor through the global FormNewIndicator from the dashboard, devices and manager
// windows.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace dashboardfixture;

namespace {

QString One(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0, QStringLiteral("<none>"));
}

QString Col(const QString &id, const char *column)
{
    return One(QStringLiteral("SELECT IFNULL(%1,'<null>') FROM `indicator` WHERE `id` = ").arg(SqlIdent(QString::fromLatin1(column)))
               + SqlQuote(id));
}

class IndicatorEditor : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        RegisterUiServices();
        InitUiLanguage(QStringLiteral("en"));
        // The C locale fixes the decimal point, so expected texts such as "40.00 kg/m3" do not
        // depend on the machine's locale.
        QLocale::setDefault(QLocale::c());
        AddProgramColumns();
        EnsureUnitsTable();
        SetUserPrompter(&prompter);
        // The sink captures this fixture, so TearDown must clear it before the fixture is
        // destroyed.
        SetPlainMessageSink([this](const QString &t) { messages << t; });
    }
    void TearDown() override
    {
        // The member form is released first, and then the global startup form that some tests
        // create. Prompter, sink and opener are cleared last so that no later test reaches this
        // fixture's prompter or message list.
        form.reset();
        delete FormNewIndicator;
        FormNewIndicator = nullptr;
        SetUserPrompter(nullptr);
        SetPlainMessageSink(nullptr);
        SetIndicatorEditorOpener(nullptr);
    }
    // Every input set starts in edit mode; WithoutEditModeSaveOnlyCloses turns it off itself.
    static TIndicatorEditorInputs In(const QString &id, const QString &type, const QString &registry = QString())
    {
        TIndicatorEditorInputs in;
        in.Id = id;
        in.Type = type;
        in.RegistryId = registry;
        in.EditMode = true;
        return in;
    }
    TFormNewIndicator &Open(const TIndicatorEditorInputs &in)
    {
        // The form is created on the first call only; later calls reopen the same window.
        if (!form)
            form = std::make_unique<TFormNewIndicator>();
        EXPECT_TRUE(form->OpenIndicator(in));
        form->show();
        QApplication::processEvents();
        return *form;
    }
    template <typename T>
    T *W(const char *name) const
    {
        return testsupport::FindNamed<T>(form.get(), name);
    }
    void Click(const char *name) const
    {
        auto *b = W<QAbstractButton>(name);
        // A failed ASSERT here only returns from this helper, so the test carries on; the message
        // names the button that was hidden or disabled.
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << name;
        b->click();
        QApplication::processEvents();
    }
    // setText emits textChanged at once, so preview changes can be checked without processing
    // events.
    void Type(const char *name, const QString &text) const { W<QLineEdit>(name)->setText(text); }
    TDashboardGauge *Gauge() const { return W<TDashboardGauge>("newIndicator"); }
    QColor PanelColor(const char *name) const { return W<QFrame>(name)->palette().color(QPalette::Window); }

    testsupport::ScriptedPrompter prompter{true};
    QStringList messages;
    std::unique_ptr<TFormNewIndicator> form;
};

TEST_F(IndicatorEditor, PreviewFollowsTheInputs)
{
    DbExec("INSERT INTO `units`(`unit`) VALUES('bar')");
    const QString id = AddIndicator({{"min", "0"}, {"max", "100"}, {"unit", "kg/m3"}, {"decimals", "2"},
                                     {"titlu", "Density"}, {"circlecolor", "clRed"}, {"knobcolor", "$00123456"},
                                     {"backcolor", "clSilver"}});
    Open(In(id, "analog"));
    EXPECT_EQ(form->windowTitle().contains("Edit Indicator"), true);
    EXPECT_TRUE(Gauge()->isVisible());
    EXPECT_FALSE(W<QPlainTextEdit>("MemoTEXTHtml")->isVisible());
    EXPECT_TRUE(W<QPushButton>("ButtonDelete_")->isVisible());
    EXPECT_EQ(W<QComboBox>("zecimale")->currentText(), "XX.XX");
    EXPECT_EQ(W<QComboBox>("unitati")->currentText(), "kg/m3");
    EXPECT_EQ(W<QLineEdit>("LabeledEditLoopName")->text(), "Density");
    EXPECT_EQ(Gauge()->captionText(), "Density");
    EXPECT_EQ(Gauge()->tickStartText(), "0 kg/m3");
    EXPECT_EQ(Gauge()->tickEndText(), "100 kg/m3");
    EXPECT_EQ(Gauge()->circleFillColor(), QColor(Qt::red));
    // The stored "$00123456" arrives with its low byte as red: red 0x56, green 0x34, blue 0x12.
    EXPECT_EQ(Gauge()->valueIndicatorColor(), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(Gauge()->backgroundColor(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(PanelColor("PanelCircleColorPreview"), QColor(Qt::red));
    EXPECT_EQ(PanelColor("PanelBackColorPreview"), QColor(0xC0, 0xC0, 0xC0));
    // SelectedColor reports whether the stored colour matches a swatch and writes it into this
    // variable.
    TColor selected = 0;
    ASSERT_TRUE(form->ColorSelectorCircle->SelectedColor(selected));
    EXPECT_EQ(selected, colors::clRed);
    EXPECT_FALSE(form->ColorSelectorCircle1->SelectedColor(selected)); // not one of the sixteen

    W<QSlider>("TrackBar1")->setValue(40);
    // The expectations fit the slider being read as a percentage of min..max: 40 over 0..100 shows
    // 40 here, and 40 over 0..200 shows 80 below.
    EXPECT_EQ(Gauge()->tickCenterText(), "40.00 kg/m3");
    EXPECT_EQ(W<QLabel>("Label1")->text(), "40.000");
    EXPECT_EQ(Gauge()->value(), 40);

    Type("maxval", "200");
    Type("LabeledEditLoopName", "Density 2");
    // Index 0 of the decimals list drops the fractional digits, so the centre becomes "80" rather
    // than "80.00".
    W<QComboBox>("zecimale")->setCurrentIndex(0);
    W<QComboBox>("unitati")->setEditText("t/m3");
    EXPECT_EQ(Gauge()->tickCenterText(), "80 t/m3");
    EXPECT_EQ(Gauge()->tickEndText(), "200 t/m3");
    EXPECT_EQ(Gauge()->captionText(), "Density 2");
    Type("minval", "low");
    EXPECT_EQ(Gauge()->tickStartText(), "low t/m3"); // shown as typed; the centre keeps its text
    EXPECT_EQ(Gauge()->tickCenterText(), "80 t/m3");
    Type("minval", "0");
    W<QComboBox>("ComboBoxTitlu")->setCurrentIndex(1);
    EXPECT_EQ(Gauge()->captionPosition(), TGaugeCaptionPosition::cpBottom);

    // Colours: a swatch, "Any..." and the background.
    form->ColorSelectorCircle->Swatch(12)->click(); // blue
    EXPECT_EQ(Gauge()->circleFillColor(), QColor(Qt::blue));
    EXPECT_EQ(PanelColor("PanelCircleColorPreview"), QColor(Qt::blue));
    TColor asked = 0;
    // The picker stub records the colour the dialog was opened with and always returns 0x00204080.
    // In the low-byte-red order that is red 0x80, green 0x40, blue 0x20.
    form->PickColor = [&asked](TColor initial, TColor &chosen) {
        asked = initial;
        chosen = 0x00204080;
        return true;
    };
    Click("ButtonKnobAnyColor");
    // The knob dialog starts from the stored knob colour, not from the circle colour chosen just
    // before.
    EXPECT_EQ(asked, 0x00123456);
    EXPECT_EQ(Gauge()->valueIndicatorColor(), QColor(0x80, 0x40, 0x20));
    Click("ButtonBackColor");
    EXPECT_EQ(asked, colors::clSilver);
    EXPECT_EQ(Gauge()->backgroundColor(), QColor(0x80, 0x40, 0x20));
    // The picked colour is stored in the "$00BBGGRR" text form rather than as a named colour.
    EXPECT_EQ(form->Current.BackColor, "$00204080");
    // A picker that returns false must leave the circle at the blue swatch chosen earlier.
    form->PickColor = [](TColor, TColor &) { return false; };
    Click("ButtonCircleAnyColor");
    EXPECT_EQ(form->Current.CircleColor, "clBlue");

    // The value-unit line.
    auto *line = W<QLabel>("StaticText");
    Type("Edit_valueUnit", "12.5 bar");
    EXPECT_EQ(line->text(), "12.5 bar");
    W<QSpinBox>("SpinEditEx_topMargin")->setValue(150);
    // The top margin is scaled to the preview: 150 times PreviewScale, rounded to the nearest
    // pixel.
    EXPECT_EQ(line->y(), int(std::lround(150 * form->PreviewScale())));
    W<QCheckBox>("CheckBox_visible")->setChecked(false);
    EXPECT_FALSE(line->isVisible());
    W<QCheckBox>("CheckBox_visible")->setChecked(true);
    EXPECT_TRUE(line->isVisible());
}

TEST_F(IndicatorEditor, FontsKeepTheirStoredNamesAndStyles)
{
    const QString id = AddIndicator({{"titlufont", "Arial"}, {"titlusize", "16"}, {"titlucolor", "clNavy"}});
    Open(In(id, "analog"));
    // A family this machine may lack is drawn with a stand-in but kept.
    EXPECT_EQ(Gauge()->captionFont().families().value(0), "Arial");
    // These capture what the font dialog stub was given, so the test can check the values it
    // starts from.
    QFont seen;
    TColor seenColor = 0;
    bool seenStyles = true;
    form->EditFont = [&](QFont &font, TColor &color, bool withStyles) {
        seen = font;
        seenColor = color;
        seenStyles = withStyles;
        font.setPointSize(20);
        color = colors::clRed;
        return true;
    };
    Click("ButonFontLoopName");
    // The title font dialog is opened without styles, and it starts from the stored size 16 and
    // the colour clNavy.
    EXPECT_FALSE(seenStyles);
    EXPECT_EQ(seen.pointSize(), 16);
    EXPECT_EQ(seenColor, colors::clNavy);
    // Only size and colour came back changed, so the stored family name "Arial" is kept.
    EXPECT_EQ(form->Current.TitleFont, "Arial");
    EXPECT_EQ(form->Current.TitleSize, "20");
    EXPECT_EQ(form->Current.TitleColor, "clRed");
    EXPECT_EQ(Gauge()->captionColor(), QColor(Qt::red));

    // A chosen family replaces the stored name.
    form->EditFont = [](QFont &font, TColor &, bool) {
        font.setFamilies({"DejaVu Serif"});
        return true;
    };
    Click("ButonFontValoare");
    EXPECT_EQ(form->Current.PercentFont, "DejaVu Serif");
    EXPECT_EQ(Gauge()->valueFont().families().value(0), "DejaVu Serif");

    // The value-unit line keeps its styles; the dialog starts from them.
    form->EditFont = [&](QFont &font, TColor &, bool withStyles) {
        seen = font;
        seenStyles = withStyles;
        font.setBold(true);
        return true;
    };
    Click("Bt_valueUnitFont");
    EXPECT_TRUE(seenStyles);
    // The dialog saw a non-bold font; the bold it returned is then stored and applied to the
    // label.
    EXPECT_FALSE(seen.bold());
    EXPECT_TRUE(form->Current.StaticBold);
    EXPECT_TRUE(W<QLabel>("StaticText")->font().bold());
    // After StaticBold is cleared by hand while the label is still bold, the dialog again starts
    // non-bold. So it starts from Current, not from the label's font.
    form->Current.StaticBold = false;
    Click("Bt_valueUnitFont");
    EXPECT_FALSE(seen.bold());
    // A cancelled dialog changes nothing.
    form->EditFont = [](QFont &font, TColor &, bool) {
        font.setPointSize(99);
        return false;
    };
    Click("ButonEditFontCenter");
    // The stub changed the size but returned false, so the stored centre size stays "9".
    EXPECT_EQ(form->Current.CenterSize, "9");
}

TEST_F(IndicatorEditor, TextTileShowsTheTemplate)
{
    DbExec("INSERT INTO `units`(`unit`) VALUES('m3')");
    const QString id = AddIndicator({{"tipindicator", "text"}, {"titlu", "Tank"}, {"unit", "m3"},
                                     {"htmlindicatortext", "<b>#Name</b> #Value #Unit"}, {"backcolor", "clYellow"}});
    Open(In(id, "text"));
    EXPECT_FALSE(Gauge()->isVisible());
    EXPECT_FALSE(W<QWidget>("GroupBox1")->isVisible());
    EXPECT_FALSE(W<QWidget>("gb_valueUnit")->isVisible());
    EXPECT_TRUE(W<QPlainTextEdit>("MemoTEXTHtml")->isVisible());
    // #Name and #Unit in the stored template are replaced by the title and the unit, and #Value by
    // a value text.
    auto *tile = W<THtmlTextTile>("IndicatorTEXT");
    EXPECT_TRUE(tile->isVisible());
    EXPECT_EQ(tile->htmlText(), "<b>Tank</b> -999999.99 m3");
    EXPECT_EQ(tile->backgroundColor(), QColor(Qt::yellow));
    EXPECT_EQ(W<QLabel>("LabelMin")->text(), "Unit");
    EXPECT_EQ(W<QGroupBox>("GroupBoxEnds")->title(), "Text Value Format");
    // The layout's unit caption belongs to the gauge only.
    auto *unitLabel = form->findChild<QLabel *>("UiUnitLabel");
    ASSERT_NE(unitLabel, nullptr);
    EXPECT_FALSE(unitLabel->isVisible());

    W<QPlainTextEdit>("MemoTEXTHtml")->setPlainText("<i>#Name</i>: #Value");
    Type("LabeledEditLoopName", "Tank \"B\"");
    // The quotes in the title reach the tile as typed, without HTML escaping.
    EXPECT_EQ(tile->htmlText(), "<i>Tank \"B\"</i>: -999999.99");
    Click("SaveButton_");
    // The raw template with its #-placeholders is saved, not the rendered HTML.
    EXPECT_EQ(Col(id, "htmlindicatortext"), "<i>#Name</i>: #Value");
    EXPECT_EQ(Col(id, "titlu"), "Tank \"B\"");
    EXPECT_FALSE(form->isVisible());
}

TEST_F(IndicatorEditor, SaveAsksAndWritesOnlyOnYes)
{
    const QString id = AddIndicator({{"titlu", "Old"}, {"min", "0"}, {"max", "10"}});
    AddProgramColumns();
    Open(In(id, "analog"));
    Type("LabeledEditLoopName", "New");
    Type("maxval", "20");
    // With NoneLeft false the prompter's answer is taken as a refusal, and the checks below show
    // that nothing is written.
    prompter.NoneLeft = false;
    Click("SaveButton_");
    ASSERT_EQ(prompter.Questions.size(), 1);
    // The question is title and text joined by " | ", and it names the indicator's id.
    EXPECT_TRUE(prompter.Questions[0].startsWith("Confirm indicator modification | Save changes for indicator ID " + id + "?"));
    EXPECT_EQ(Col(id, "titlu"), "Old");
    EXPECT_TRUE(form->isVisible());
    // Changed stays false after a declined save, so openers would not refresh.
    EXPECT_FALSE(form->Changed);

    // A refused save keeps the window and what was typed.
    prompter.NoneLeft = true;
    // A non-numeric max is rejected with a message; the window stays open with the typed text.
    Type("maxval", "ten");
    Click("SaveButton_");
    EXPECT_EQ(messages, QStringList{"The indicator was not saved: Min and Max must be numbers."});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(W<QLineEdit>("maxval")->text(), "ten");

    Type("maxval", "20");
    Click("SaveButton_");
    EXPECT_EQ(Col(id, "titlu"), "New");
    EXPECT_EQ(Col(id, "max"), "20");
    EXPECT_FALSE(form->isVisible());
    // Only a written save sets Changed and accepts the dialog.
    EXPECT_TRUE(form->Changed);
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(IndicatorEditor, EachOpenerReplacesEveryInput)
{
    const QString id = AddIndicator({{"registry_size", "2"}, {"datatype", "FLOAT"}, {"linked_address", "7"}});
    // This opener supplies register size, data type, address and device type. They must win over
    // the values stored in the row.
    TIndicatorEditorInputs list = In(id, "analog", "5");
    list.Address = "7";
    list.DeviceType = "PR 4179B";
    list.RegisterSize = "4";
    list.DataType = "INTEGER";
    list.DecimalsIndex = 2;
    Open(list);
    EXPECT_EQ(W<QTableWidget>("DateIntrare")->item(1, 1)->text(), "7");
    Click("SaveButton_");
    EXPECT_EQ(Col(id, "registry_size"), "4");
    EXPECT_EQ(Col(id, "datatype"), "INTEGER");

    // The row is reset so the second save shows whether the first opener's values survived.
    DbExec("UPDATE `indicator` SET `registry_size`='2',`datatype`='FLOAT' WHERE `id`=" + SqlQuote(id));
    // The second opener gives only id, type and registry; on the reused form the earlier inputs
    // must be cleared, not carried over.
    Open(In(id, "analog", "5"));
    EXPECT_TRUE(form->Inputs.RegisterSize.isEmpty());
    EXPECT_TRUE(form->Inputs.DeviceType.isEmpty());
    EXPECT_EQ(W<QTableWidget>("DateIntrare")->item(1, 1)->text(), "");
    Click("SaveButton_");
    // Without opener values the save keeps the stored size and type.
    EXPECT_EQ(Col(id, "registry_size"), "2");
    EXPECT_EQ(Col(id, "datatype"), "FLOAT");
}

TEST_F(IndicatorEditor, DeleteRemovesTheOpenedIndicatorOnly)
{
    const QString keep = AddIndicator({{"linked_registry", "5"}, {"titlu", "Keep"}});
    const QString id = AddIndicator({{"linked_registry", "5"}, {"titlu", "Gone"}});
    AddProgramColumns();
    Open(In(id, "analog", "5"));
    prompter.NoneLeft = false;
    Click("ButtonDelete_");
    EXPECT_TRUE(prompter.Questions.value(0).startsWith("Confirm indicator deletion | Delete indicator ID " + id + " (Gone)?"));
    // The refused delete left both rows in place.
    EXPECT_EQ(One("SELECT COUNT(*) FROM `indicator`"), "2");
    EXPECT_TRUE(form->isVisible());

    prompter.NoneLeft = true;
    Click("ButtonDelete_");
    EXPECT_EQ(One("SELECT GROUP_CONCAT(`id`) FROM `indicator`"), keep);
    // The deleted indicator's row in `indicatorstatictext` goes with it.
    EXPECT_EQ(One("SELECT COUNT(*) FROM `indicatorstatictext` WHERE `indicatorAlocat`=" + SqlQuote(id)), "0");
    EXPECT_EQ(messages, QStringList{"Indicator deleted..."});
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->Changed);

    // Deleted meanwhile: nothing is claimed.
    Open(In(keep, "analog", "5"));
    DbExec("DELETE FROM `indicator` WHERE `id`=" + SqlQuote(keep));
    messages.clear();
    Click("ButtonDelete_");
    EXPECT_EQ(messages, QStringList{"Nothing was deleted: The indicator no longer exists."});
    EXPECT_TRUE(form->isVisible());
}

TEST_F(IndicatorEditor, MissingRowsAreReported)
{
    // "huge" is not a number; together with the removed static-text rows this makes two problems,
    // reported in one message.
    const QString id = AddIndicator({{"percentsize", "huge"}});
    DbExec("DELETE FROM `indicatorstatictext`");
    Open(In(id, "analog"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Percent font size: \"huge\"")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("The value-unit line has no settings yet")) << messages[0].toStdString();
    Click("SaveButton_");
    // Saving creates the missing static-text row and writes the font size as "25".
    EXPECT_EQ(One("SELECT COUNT(*) FROM `indicatorstatictext` WHERE `indicatorAlocat`=" + SqlQuote(id)), "1");
    EXPECT_EQ(Col(id, "percentsize"), "25");

    // An indicator that is gone is not opened.
    messages.clear();
    // No indicator has this id, so OpenIndicator returns false and reports it.
    EXPECT_FALSE(form->OpenIndicator(In("4242", "analog")));
    EXPECT_EQ(messages, QStringList{"The indicator no longer exists."});
}

TEST_F(IndicatorEditor, WithoutEditModeSaveOnlyCloses)
{
    const QString id = AddIndicator({{"titlu", "Kept"}});
    TIndicatorEditorInputs in = In(id, "analog");
    in.EditMode = false;
    Open(in);
    EXPECT_FALSE(W<QPushButton>("ButtonDelete_")->isVisible());
    Type("LabeledEditLoopName", "Changed");
    Click("SaveButton_");
    // Outside edit mode Save asks nothing and writes nothing; it only closes the window.
    EXPECT_TRUE(prompter.Questions.isEmpty());
    EXPECT_EQ(Col(id, "titlu"), "Kept");
    EXPECT_FALSE(form->isVisible());
}

// The registered opener: made at start-up, opened modally by the dashboard's
// edit button, and the dashboard shows the saved change at once.
TEST_F(IndicatorEditor, DashboardShowsTheChangeWithoutARestart)
{
    // Installing the config commands registers the editor opener and the startup factory that
    // CreateStartupForm uses to fill FormNewIndicator.
    InstallConfigCommands();
    ASSERT_TRUE(HasIndicatorEditorOpener());
    ASSERT_TRUE(HasStartupFormFactory(TStartupForm::NewIndicator));
    CreateStartupForm(TStartupForm::NewIndicator);
    ASSERT_NE(FormNewIndicator, nullptr);

    const QString id = AddIndicator({{"titlu", "Before"}, {"circlecolor", "clRed"}});
    auto main = std::make_unique<TForm1>();
    // The global Form1 must point at the window while it exists; it is cleared after the window is
    // destroyed.
    Form1 = main.get();
    main->resize(1400, 900);
    main->show();
    QApplication::processEvents();
    ASSERT_EQ(IndicatorEditButtons.size(), 1);
    ASSERT_TRUE(IndicatorEditButtons[0]->isVisible());

    bool ran = false;
    // The script is set up before the click, because the modal editor blocks inside click() and
    // the script has to run within that loop.
    testsupport::WhenModal([] { return FormNewIndicator; }, [&] {
        ran = true;
        TFormNewIndicator *f = FormNewIndicator;
        EXPECT_TRUE(f->isModal() || f->isVisible());
        EXPECT_EQ(f->Inputs.Id, id);
        f->LabeledEditLoopName->setText("After");
        f->ColorSelectorCircle->Swatch(2)->click(); // green
        f->SaveButton_->click();
    });
    IndicatorEditButtons[0]->click();
    QApplication::processEvents();
    EXPECT_TRUE(ran);
    EXPECT_EQ(Col(id, "titlu"), "After");
    EXPECT_EQ(Col(id, "circlecolor"), "clGreen");
    ASSERT_EQ(IndicatorGauges.size(), 1);
    EXPECT_EQ(IndicatorGauges[0]->captionText(), "After");
    // clGreen maps to RGB 0, 0x80, 0, the same colour the saved circlecolor now holds.
    EXPECT_EQ(IndicatorGauges[0]->circleFillColor(), QColor(0, 0x80, 0));
    main.reset();
    Form1 = nullptr;
}

// The devices window's edit button opens the same editor.
TEST_F(IndicatorEditor, DevicesWindowOpensTheEditor)
{
    InstallConfigCommands();
    const QString reg = AddRegister(AddTcpDevice("PLC", "10.0.0.9"), "Level");
    const QString id = AddIndicator({{"titlu", "Level"}, {"linked_registry", reg}, {"tipindicator", "text"}});
    TFormInstruments devices;
    devices.show();
    QApplication::processEvents();
    auto *grid = devices.findChild<QTableWidget *>("sgIndicators");
    ASSERT_EQ(grid->rowCount(), 1);
    // setCurrentCell does not emit cellClicked, so the signal is emitted by hand for the window to
    // take up the row.
    grid->setCurrentCell(0, 0);
    emit grid->cellClicked(0, 0);
    QApplication::processEvents();
    TIndicatorEditorInputs seen;
    testsupport::WhenModal([] { return FormNewIndicator; }, [&] {
        seen = FormNewIndicator->Inputs;
        // Rejecting closes the editor without saving; only the inputs it was opened with are
        // checked.
        FormNewIndicator->reject();
    });
    devices.findChild<QPushButton *>("but_EditIndicator")->click();
    QApplication::processEvents();
    EXPECT_EQ(seen.Id, id);
    EXPECT_EQ(seen.Type, "text");
    EXPECT_EQ(seen.RegistryId, reg);
    EXPECT_TRUE(seen.EditMode);
}

// The indicator manager's edit button opens the same editor and its list
// shows what was saved.
TEST_F(IndicatorEditor, IndicatorManagerOpensTheEditorAndShowsTheChange)
{
    InstallConfigCommands();
    const QString reg = AddRegister(AddTcpDevice("PLC", "10.0.0.9"), "Level");
    const QString id = AddIndicator({{"titlu", "Level"}, {"linked_registry", reg}, {"value_source_id", reg}});
    AddProgramColumns();
    TFormIndicatorsManager manager;
    manager.show();
    QApplication::processEvents();
    auto *grid = manager.findChild<QTableWidget *>("Grid");
    ASSERT_EQ(grid->rowCount(), 1);
    // mg::Id names the manager grid's id column.
    grid->setCurrentCell(0, mg::Id);
    emit grid->cellClicked(0, mg::Id);
    QApplication::processEvents();
    TIndicatorEditorInputs seen;
    testsupport::WhenModal([] { return FormNewIndicator; }, [&] {
        seen = FormNewIndicator->Inputs;
        FormNewIndicator->LabeledEditLoopName->setText("Level north");
        FormNewIndicator->SaveButton_->click();
    });
    auto *edit = manager.findChild<QPushButton *>("ButtonEdit");
    ASSERT_TRUE(edit->isEnabled());
    edit->click();
    QApplication::processEvents();
    EXPECT_EQ(seen.Id, id);
    EXPECT_EQ(seen.RegistryId, reg);
    EXPECT_EQ(Col(id, "titlu"), "Level north");
    // After the save the manager's grid row shows the new title without being reopened.
    EXPECT_EQ(grid->item(0, mg::Title)->text(), "Level north");
}

} // namespace
