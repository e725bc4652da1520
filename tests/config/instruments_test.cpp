// The devices window driven by its control names: defaults, the device and
// field-value editors, selecting rows, deleting, creating indicators, the
// test read against the libmodbus slave (TCP and RTU over a socat pair) and
// a silent peer, and the dashboard after the window closed.
#include "ModalStep.h"
#include "../peers/ModbusPeers.h"
#include "InstrumentsFixture.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitConfigCommands.h"
#include "UnitHistory.h"
#include "UnitPlainMessage.h"
#include "UnitSchema.h"
#include "UnitStartup.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UserInput.h"
#include "unitInstruments.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

// Texts in failure messages as text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace dashboardfixture;
using namespace instrumentsfixture;
using namespace modbuspeers;

namespace {

// Fixture for the devices window: every plain message lands in messages, every confirmation
// question lands in questions and is answered with answer, and the helpers below reach controls
// only by their object names, the way the tests name them.
class InstrumentsWindow : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        RegisterUiServices(); // the layout service, window numbers and theme start with the language
        // English is set so that the expected texts in every test below match the window's texts
        // word for word.
        InitUiLanguage(QStringLiteral("en"));
        AddProgramColumns();
        EnsureUnitsTable();
        // Messages are collected instead of shown, so a test compares the whole list of what the
        // window said, in order, and an extra message fails the comparison.
        SetPlainMessageSink([this](const QString &t) { messages << t; });
    }
    void TearDown() override
    {
        // The window goes first, while the message sink still points at this fixture's list.
        form.reset();
        SetPlainMessageSink(nullptr);
        // The opener set by a test is cleared here so no later test inherits it; without an opener
        // the edit-indicator button stays off.
        SetIndicatorEditorOpener(nullptr);
    }
    TFormInstruments &Open()
    {
        // Each call makes a fresh window and drops any earlier one, so state from a previous Open
        // never carries over.
        form = std::make_unique<TFormInstruments>();
        // Records the question and returns answer; a test sets answer to false before a click to
        // take the cancel path.
        form->Confirm = [this](const QString &q) {
            questions << q;
            return answer;
        };
        form->show();
        // Lets the work done on showing run before the test looks at the controls; a later test
        // relies on showing again to re-read the lists.
        QApplication::processEvents();
        return *form;
    }
    template <typename T>
    T *W(const char *name) const
    {
        return testsupport::FindNamed<T>(form.get(), name);
    }
    QString Text(const char *name) const { return W<QLineEdit>(name)->text(); }
    // setText puts the whole text at once; it sends no key presses, unlike the userinput helpers
    // some tests use.
    void Type(const char *name, const QString &text) const { W<QLineEdit>(name)->setText(text); }
    void Click(const char *name) const
    {
        auto *b = W<QAbstractButton>(name);
        // A disabled button fails here instead of being clicked without effect; being an ASSERT
        // inside a helper, it ends only this helper and the test goes on.
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
        QApplication::processEvents();
    }
    void Choose(const char *combo, const QString &item) const
    {
        auto *c = W<QComboBox>(combo);
        const int i = c->findText(item);
        ASSERT_GE(i, 0) << combo << " " << item.toStdString();
        // Setting the index alone does not emit activated, which Qt emits only for a user's
        // choice, so it is emitted by hand to run the window's handler as a real choice would.
        c->setCurrentIndex(i);
        emit c->activated(i);
    }
    void SelectRow(const char *grid, int row) const
    {
        auto *g = W<QTableWidget>(grid);
        ASSERT_LT(row, g->rowCount());
        // Making the row current does not on its own cover a row that is already current, so the
        // click signal follows.
        g->setCurrentCell(row, 0);
        emit g->cellClicked(row, 0); // a click on the row already current selects it again
        QApplication::processEvents();
    }
    // Returns the first row whose cell in that column shows exactly the text, or -1 when no row
    // does; empty cells have no item and are skipped.
    int RowWith(const char *grid, int column, const QString &text) const
    {
        auto *g = W<QTableWidget>(grid);
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, column) && g->item(r, column)->text() == text)
                return r;
        return -1;
    }
    // A new RTU device typed into the editor.
    void TypeRtu(const QString &name, const QString &address, const QString &port) const
    {
        // Clear first so the entry starts as a new device, not as a change of the one open.
        Click("Button_Clear");
        Choose("cbMbType", kModbusRtu);
        Type("LeNume", name);
        Type("LEaddress", address);
        // The port box is editable, so any text is taken even when it is not among the listed
        // ports.
        W<QComboBox>("cbCOMPort")->setEditText(port);
    }
    void TypeTcp(const QString &name, const QString &ip, const QString &port) const
    {
        // Same steps as for RTU, but the address is an IP or host name and the TCP port goes into
        // its own field.
        Click("Button_Clear");
        Choose("cbMbType", kModbusTcp);
        Type("LeNume", name);
        Type("LEaddress", ip);
        Type("LEport", port);
    }

    // Owned here and destroyed in TearDown or by the next Open.
    std::unique_ptr<TFormInstruments> form;
    QStringList messages, questions;
    // True by default, so confirmations are accepted unless a test says otherwise.
    bool answer = true;
};

} // namespace

TEST_F(InstrumentsWindow, NewDeviceDefaults)
{
    Open();
    EXPECT_STREQ(form->metaObject()->className(), "TFormInstruments");
    // A new device starts with the placeholder type, not with RTU or TCP.
    EXPECT_EQ(W<QComboBox>("cbMbType")->currentText(), QStringLiteral("...choose"));
    EXPECT_EQ(W<QComboBox>("cbBaudRate")->currentText(), QStringLiteral("19200"));
    EXPECT_EQ(W<QComboBox>("cbDataBits")->currentText(), QStringLiteral("8"));
    EXPECT_EQ(W<QComboBox>("cbParity")->currentText(), QStringLiteral("Even"));
    EXPECT_EQ(W<QComboBox>("cbStopBits")->currentText(), QStringLiteral("1"));
    // 1,5 stop bits is not offered; a stored device with that value therefore selects nothing
    // later.
    EXPECT_EQ(W<QComboBox>("cbStopBits")->findText(QStringLiteral("1,5")), -1);
    EXPECT_TRUE(W<QComboBox>("cbCOMPort")->isEditable());
    EXPECT_FALSE(W<QCheckBox>("rbActive")->isChecked());
    EXPECT_TRUE(Text("LEport").isEmpty());
    EXPECT_EQ(W<QPushButton>("ButtonSave")->text(), QStringLiteral("Save"));
    // With no device open, deleting, field values, indicators and the serial and port controls are
    // all off.
    for (const char *off : {"Button_delete", "UiNewRegister", "gbValueEdit", "butNewIndicator", "but_EditIndicator",
                            "but_DELIndicator", "LEport", "cbCOMPort", "PanelCom"})
        EXPECT_FALSE(W<QWidget>(off)->isEnabled()) << off;
    // The summary counts the connections, field values and indicators stored; all three are zero
    // here.
    EXPECT_EQ(W<QLabel>("UiInstrumentsSummary")->text(), QStringLiteral("0 connections | 0 field values | 0 indicators"));
    EXPECT_EQ(W<QLabel>("UiDeviceSelection")->text(), QStringLiteral("No connection selected"));
    EXPECT_EQ(W<QComboBox>("cbUnits")->currentText(), QStringLiteral("kg/m3"));
    EXPECT_EQ(W<QComboBox>("cbIndicatorType")->currentText(), QStringLiteral("analog"));
    // The window's number and its layout's controls.
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("[02] "))) << form->windowTitle().toStdString();
    // Layout controls looked up with findChild rather than W, so a missing one fails as a null
    // pointer and the loop goes on.
    for (const char *n : {"UiInstrumentsHeader", "UiInstrumentsPages", "UiConnectionLists", "UiDeviceEditorPages",
                          "UiIndicatorCreation", "ProgressBar1", "sgRTU", "sgTCP", "sgReg", "sgIndicators"})
        EXPECT_NE(form->findChild<QWidget *>(QString::fromLatin1(n)), nullptr) << n;
}

TEST_F(InstrumentsWindow, RtuAddressRuleKeepsTheEditorOnRefusal)
{
    Open();
    // 0 and 248 lie just outside 1 to 247, abc is not a number and the empty text is no address;
    // each gets the same rule.
    const char *refused[] = {"0", "248", "abc", ""};
    for (const char *a : refused) {
        messages.clear();
        TypeRtu(QStringLiteral("Pump"), QString::fromLatin1(a), QStringLiteral("/dev/ttyUSB0"));
        Click("ButtonSave");
        EXPECT_EQ(messages, QStringList{QStringLiteral(
                                "The device's Modbus address is incorrect: enter a number from 1 to 247.")})
            << a;
        EXPECT_EQ(Text("LeNume"), QStringLiteral("Pump")) << "the editor keeps what was typed";
    }
    // Both ends of the range are kept; the names differ so each saved row can be told apart.
    for (const char *a : {"1", "247"}) {
        messages.clear();
        TypeRtu(QStringLiteral("Pump ") + QLatin1String(a), QString::fromLatin1(a), QStringLiteral("/dev/ttyUSB0"));
        Click("ButtonSave");
        EXPECT_EQ(messages, QStringList{QStringLiteral("Device added to the instruments database.")});
        // The saved device is selected in its list and open.
        auto *list = W<QTableWidget>("sgRTU");
        ASSERT_GE(list->currentRow(), 0);
        // Column 8 of the RTU list holds the device id, the same id the editor shows for the
        // device it has open.
        EXPECT_EQ(list->item(list->currentRow(), 8)->text(), form->Label_Device_id->text());
        EXPECT_EQ(Text("LeNume"), QStringLiteral("Pump ") + QLatin1String(a));
    }
    messages.clear();
    // 0247 names the same address as the saved 247 on the same port, so it counts as a duplicate
    // although the name differs: the rule looks at the connection, not the name.
    TypeRtu(QStringLiteral("Pump again"), QStringLiteral("0247"), QStringLiteral("/dev/ttyUSB0"));
    Click("ButtonSave");
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Nothing was added: another device of this type already uses this connection.")});
    // Only the two devices saved above remain; the refused duplicate added no row.
    EXPECT_EQ(W<QTableWidget>("sgRTU")->rowCount(), 2);
    EXPECT_EQ(W<QLabel>("UiInstrumentsSummary")->text(), QStringLiteral("2 connections | 0 field values | 0 indicators"));
}

TEST_F(InstrumentsWindow, FailedSaveShowsItsReasonAndKeepsTheEditor)
{
    // A device stored by another window in other letters is listed and counts for the duplicate rule.
    Insert(QStringLiteral("net"), {{QStringLiteral("name"), QStringLiteral("PR 4511")},
                                   {QStringLiteral("comtype"), QStringLiteral("modbus tcp")},
                                   {QStringLiteral("ip"), QStringLiteral("10.0.0.7")},
                                   {QStringLiteral("port"), QStringLiteral("502")}});
    Open();
    // The row stored with comtype in lower case is still listed on the TCP tab.
    EXPECT_EQ(W<QTableWidget>("sgTCP")->rowCount(), 1);
    // Same IP and port as the stored device, so the duplicate rule refuses it.
    TypeTcp(QStringLiteral("Copy"), QStringLiteral("10.0.0.7"), QStringLiteral("502"));
    Click("ButtonSave");
    EXPECT_EQ(messages.value(0), QStringLiteral("Nothing was added: another device of this type already uses this connection."));
    EXPECT_EQ(Text("LeNume"), QStringLiteral("Copy"));

    // From here on every insert into net aborts with the given text, standing for any failure of
    // the store.
    DbExec(QStringLiteral("CREATE TRIGGER no_net BEFORE INSERT ON `net` BEGIN SELECT RAISE(ABORT,'disk is full'); END"));
    messages.clear();
    TypeTcp(QStringLiteral("Boiler"), QStringLiteral("10.0.0.8"), QStringLiteral("502"));
    Click("ButtonSave");
    ASSERT_EQ(messages.size(), 1);
    // The message starts with a fixed lead and carries the store's own error text after it.
    EXPECT_TRUE(messages.at(0).startsWith(QStringLiteral("The data could not be saved: ")));
    EXPECT_TRUE(messages.at(0).contains(QStringLiteral("disk is full")));
    EXPECT_EQ(Text("LeNume"), QStringLiteral("Boiler"));
    EXPECT_EQ(Text("LEaddress"), QStringLiteral("10.0.0.8"));
    // The failed save adds no row to the list.
    EXPECT_EQ(W<QTableWidget>("sgTCP")->rowCount(), 1);
}

// Typed and clicked as a person does: a wrong address is refused with the
// rule and kept for mending; a saved device shows on the tab of its type,
// selected and open.
TEST_F(InstrumentsWindow, AddressIsCheckedAndTheSavedDeviceIsShownOnItsTab)
{
    using namespace userinput;
    Open();
    auto *lists = W<QTabWidget>("UiConnectionLists");
    // The lists start on the RTU tab, index 0.
    ASSERT_EQ(lists->currentIndex(), 0);
    Press(W<QPushButton>("Button_Clear"));
    ChooseItem(W<QComboBox>("cbMbType"), kModbusTcp);
    TypeInto(W<QLineEdit>("LeNume"), QStringLiteral("PLC"));
    // 300 is above 255, so this is neither a valid IP nor a host name.
    TypeInto(W<QLineEdit>("LEaddress"), QStringLiteral("300.1.1.1"));
    TypeInto(W<QLineEdit>("LEport"), QStringLiteral("1502"));
    Press(W<QPushButton>("ButtonSave"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).startsWith(QStringLiteral("The IP address is invalid.\n\nNot an IP address or host name: 300.1.1.1\n")))
        << messages.at(0).toStdString();
    EXPECT_EQ(Text("LEaddress"), QStringLiteral("300.1.1.1"));
    EXPECT_EQ(Text("LeNume"), QStringLiteral("PLC"));
    EXPECT_EQ(Text("LEport"), QStringLiteral("1502"));
    // The refused device was not stored.
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `net`")), QStringLiteral("0"));

    messages.clear();
    // A host name passes the same check as an IP address, so only the address field is changed
    // before saving again.
    TypeInto(W<QLineEdit>("LEaddress"), QStringLiteral("plc-1.site.local"));
    Press(W<QPushButton>("ButtonSave"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Device added to the instruments database.")});
    const QString tcp = One(QStringLiteral("SELECT `id` FROM `net` WHERE `name`='PLC'"));
    ASSERT_FALSE(tcp.isEmpty());
    // After the save the lists switch to the TCP tab, where the new device is listed.
    EXPECT_EQ(lists->currentIndex(), 1);
    auto *sgTCP = W<QTableWidget>("sgTCP");
    EXPECT_TRUE(Reachable(sgTCP));
    ASSERT_GE(sgTCP->currentRow(), 0);
    // Column 3 of the TCP list holds the id, unlike column 8 in the RTU list.
    EXPECT_EQ(sgTCP->item(sgTCP->currentRow(), 3)->text(), tcp);
    EXPECT_TRUE(sgTCP->selectionModel()->isRowSelected(sgTCP->currentRow(), QModelIndex()));
    EXPECT_EQ(form->Label_Device_id->text(), tcp);
    // With a saved device open the save button reads Change, and field values can be added.
    EXPECT_EQ(W<QPushButton>("ButtonSave")->text(), QStringLiteral("Change"));
    EXPECT_TRUE(W<QPushButton>("UiNewRegister")->isEnabled());

    // An RTU device with Mark parity, chosen on the serial page, while the TCP tab shows.
    messages.clear();
    Press(W<QPushButton>("Button_Clear"));
    EXPECT_EQ(sgTCP->currentRow(), -1) << "no device stays marked while a new one is entered";
    EXPECT_TRUE(sgTCP->selectedItems().isEmpty());
    ChooseItem(W<QComboBox>("cbMbType"), kModbusRtu);
    TypeInto(W<QLineEdit>("LeNume"), QStringLiteral("Meter"));
    TypeInto(W<QLineEdit>("LEaddress"), QStringLiteral("4"));
    // The serial settings sit on the second page of the device editor, so that page is opened
    // first, as a user would.
    ClickTab(W<QTabWidget>("UiDeviceEditorPages"), 1);
    TypeInto(W<QComboBox>("cbCOMPort")->lineEdit(), QStringLiteral("/dev/ttyUSB3"));
    ChooseItem(W<QComboBox>("cbParity"), QStringLiteral("Mark"));
    Press(W<QPushButton>("ButtonSave"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Device added to the instruments database.")});
    const QString rtu = One(QStringLiteral("SELECT `id` FROM `net` WHERE `name`='Meter'"));
    EXPECT_EQ(One(QStringLiteral("SELECT `parity` FROM `net` WHERE `id`=") + SqlQuote(rtu)), QStringLiteral("Mark"));
    // Saving an RTU device brings the lists back to the RTU tab.
    EXPECT_EQ(lists->currentIndex(), 0);
    auto *sgRTU = W<QTableWidget>("sgRTU");
    ASSERT_GE(sgRTU->currentRow(), 0);
    EXPECT_EQ(sgRTU->item(sgRTU->currentRow(), 8)->text(), rtu);
    EXPECT_EQ(form->Label_Device_id->text(), rtu);

    // Saved again unchanged (Mark is offered, so nothing is asked for).
    messages.clear();
    // Saving the open device again changes it instead of adding another; the only message is the
    // change notice.
    Press(W<QPushButton>("ButtonSave"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Device data changed.")}) << messages.join('|').toStdString();
}

// "New field value" while no connection is open says which to open.
TEST_F(InstrumentsWindow, NewFieldValueWithoutAConnectionSaysWhatToSelect)
{
    using namespace userinput;
    Open();
    // The second page is the field-values page.
    ClickTab(W<QTabWidget>("UiInstrumentsPages"), 1);
    auto *button = W<QPushButton>("UiNewRegister");
    ASSERT_FALSE(button->isEnabled());
    const QString addFirst = QStringLiteral("No connection selected. Add a connection on the Connections page first; its "
                                            "field values are added here.");
    // With no device stored at all, the label says to add a connection first.
    EXPECT_EQ(W<QLabel>("UiRegisterDevice")->text(), addFirst);
    EXPECT_TRUE(Reachable(W<QLabel>("UiRegisterDevice")));
    // Clicking the disabled command still gives the same text, as a message.
    ClickOn(button);
    EXPECT_EQ(messages, QStringList{addFirst});

    // Stored behind the open window, which does not list it until shown again.
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    form->hide();
    form->show(); // shown again: the lists are read again
    QApplication::processEvents();
    messages.clear();
    ClickTab(W<QTabWidget>("UiInstrumentsPages"), 1);
    // Now that a device exists but none is selected, the text changes to say which list to select
    // it in.
    const QString select = QStringLiteral("No connection selected. Select the connection whose field values you want in "
                                          "the Modbus RTU or Modbus TCP list on the Connections page.");
    EXPECT_EQ(W<QLabel>("UiRegisterDevice")->text(), select);
    ClickOn(button);
    EXPECT_EQ(messages, QStringList{select});

    // With the connection selected the command opens an empty field value.
    messages.clear();
    ClickTab(W<QTabWidget>("UiInstrumentsPages"), 0);
    ClickTab(W<QTabWidget>("UiConnectionLists"), 1);
    // Selecting the device's row opens it in the editor, which sets the device id.
    ClickCell(W<QTableWidget>("sgTCP"), 0, 0);
    EXPECT_EQ(form->Label_Device_id->text(), dev);
    ClickTab(W<QTabWidget>("UiInstrumentsPages"), 1);
    Press(button);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_TRUE(W<QWidget>("gbValueEdit")->isEnabled());
    // The label now names the open connection by its id.
    EXPECT_TRUE(W<QLabel>("UiRegisterDevice")->text().startsWith(QStringLiteral("Connection ") + dev));
}

TEST_F(InstrumentsWindow, SelectingARowResetsTheEditorsFirst)
{
    // good is the TCP device the field value Flow belongs to.
    const QString good = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    TRtuRow oldMeter;
    oldMeter.name = QStringLiteral("Old meter");
    oldMeter.port = QStringLiteral("COM4");
    oldMeter.address = QStringLiteral("9");
    // 31250 baud and 1,5 stop bits are not offered by the editor; x and 1 are the stored
    // flow-control values.
    oldMeter.baud = QStringLiteral("31250");
    oldMeter.parity = QStringLiteral("Mark");
    oldMeter.stopBits = QStringLiteral("1,5");
    oldMeter.softFlow = QStringLiteral("x");
    oldMeter.hardFlow = QStringLiteral("1");
    const QString odd = AddRtuRow(oldMeter);
    const QString reg = AddRegister(good, QStringLiteral("Flow"));
    // 404 is given as the device id of a field value with no stored device behind it.
    const QString orphan = AddRegister(QStringLiteral("404"), QStringLiteral("Orphan"));
    Open();

    // The TCP device is opened first so that the RTU selection after it can show that no TCP field
    // stays filled.
    SelectRow("sgTCP", 0);
    EXPECT_EQ(form->Label_Device_id->text(), good);
    EXPECT_EQ(W<QPushButton>("ButtonSave")->text(), QStringLiteral("Change"));
    EXPECT_TRUE(W<QWidget>("gbValueEdit")->isEnabled());

    // A row with settings the editor does not offer selects nothing there.
    SelectRow("sgRTU", 0);
    EXPECT_EQ(form->Label_Device_id->text(), odd);
    // A stored value the combo does not offer leaves it with no selection, index -1, rather than a
    // near value.
    EXPECT_EQ(W<QComboBox>("cbBaudRate")->currentIndex(), -1);
    EXPECT_EQ(W<QComboBox>("cbStopBits")->currentIndex(), -1);
    // The stored row sets no data bits here, and the box shows 8.
    EXPECT_EQ(W<QComboBox>("cbDataBits")->currentText(), QStringLiteral("8"));
    // Mark is offered, so a stored Mark device shows it.
    EXPECT_EQ(W<QComboBox>("cbParity")->currentText(), QStringLiteral("Mark"));
    EXPECT_TRUE(Text("LEport").isEmpty()) << "nothing of the TCP device stays";
    // The stored port is offered although it is not present.
    EXPECT_EQ(W<QComboBox>("cbCOMPort")->currentText(), QStringLiteral("COM4"));
    // Only 1 checks hardware flow; the stored x leaves software flow off.
    EXPECT_FALSE(W<QCheckBox>("rbSoft")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("rbHard")->isChecked());
    messages.clear();
    Click("ButtonSave");
    // With baud and stop bits unselected the save is refused before anything is written.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Select all serial parameters first.")});
    // The stored baud rate is unchanged by the refused save.
    EXPECT_EQ(One(QStringLiteral("SELECT `baudrate` FROM `net` WHERE `id`=") + SqlQuote(odd)), QStringLiteral("31250"));

    // A field value opens its device.
    SelectRow("sgReg", RowWith("sgReg", 0, reg));
    EXPECT_EQ(form->Label_Device_id->text(), good);
    EXPECT_EQ(form->Label_Registry_id->text(), reg);
    EXPECT_EQ(Text("LEaddress"), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(Text("LEdesignation"), QStringLiteral("Flow"));
    EXPECT_TRUE(W<QPushButton>("butNewIndicator")->isEnabled());

    // A field value whose device is gone leaves nothing of the previous one.
    SelectRow("sgReg", RowWith("sgReg", 0, orphan));
    EXPECT_EQ(form->Label_Registry_id->text(), orphan);
    // Nothing of the TCP device opened before stays: no id, name, address or type.
    EXPECT_TRUE(form->Label_Device_id->text().isEmpty());
    EXPECT_TRUE(Text("LeNume").isEmpty());
    EXPECT_TRUE(Text("LEaddress").isEmpty());
    EXPECT_EQ(W<QComboBox>("cbMbType")->currentIndex(), 0);
    // The orphan cannot be saved, since it has no device, but it can be deleted.
    EXPECT_FALSE(W<QToolButton>("butSaveReg")->isEnabled());
    EXPECT_TRUE(W<QToolButton>("butDelReg")->isEnabled());
    Click("butDelReg");
    // Only Flow is left after the orphan goes.
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `registers`")), QStringLiteral("1"));
}

TEST_F(InstrumentsWindow, FieldValueEditorAndIndicatorCreation)
{
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    Open();
    SelectRow("sgTCP", 0);
    Click("UiNewRegister");
    // Quotes in the designation are stored as typed, as the query below shows.
    Type("LEdesignation", QStringLiteral("Tank \"A\""));
    Type("LEstartAdr", QStringLiteral("100"));
    Type("LERegToRead", QStringLiteral("2"));
    Choose("cbDataFormat", QStringLiteral("FLOAT"));
    W<QComboBox>("cbUnits")->setEditText(QStringLiteral("bar"));
    // A successful save of a field value says nothing.
    Click("butSaveReg");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    ASSERT_EQ(W<QTableWidget>("sgReg")->rowCount(), 1);
    const QString reg = W<QTableWidget>("sgReg")->item(0, 0)->text();
    // The new field value belongs to the open device and keeps its unit bar.
    EXPECT_EQ(One(QStringLiteral("SELECT `deviceId`||'|'||`designation`||'|'||`units` FROM `registers`")),
              dev + QStringLiteral("|Tank \"A\"|bar"));

    // ASCII CHAR asks for the unit "---".
    SelectRow("sgReg", 0);
    Choose("cbDataFormat", QStringLiteral("ASCII CHAR"));
    // Choosing ASCII CHAR sets the unit to ---.
    EXPECT_EQ(W<QComboBox>("cbUnits")->currentText(), QStringLiteral("---"));

    // Selecting the row again reloads the saved field value, so the indicator below gets the
    // stored unit bar, not the --- shown before.
    SelectRow("sgReg", 0);
    Choose("cbIndicatorType", QStringLiteral("text"));
    Click("butNewIndicator");
    ASSERT_EQ(W<QTableWidget>("sgIndicators")->rowCount(), 1);
    // The flag marks that indicators changed while the window was open.
    EXPECT_TRUE(form->IndicatorsChanged);
    const QString ind = W<QTableWidget>("sgIndicators")->item(0, 0)->text();
    // The new indicator's title is the field value's designation.
    EXPECT_EQ(W<QTableWidget>("sgIndicators")->item(0, 1)->text(), QStringLiteral("Tank \"A\""));
    EXPECT_EQ(One(QStringLiteral("SELECT `tipindicator`||'|'||`titlu`||'|'||`unit`||'|'||`linked_registry` FROM `indicator`")),
              QStringLiteral("text|Tank \"A\"|bar|") + reg);
    dasa rows;
    // Creating the indicator made its history table, and the table starts empty.
    HistorySelect(rows, QStringLiteral("SELECT COUNT(*) FROM ") + SqlIdent(HistoryTableName(ind)));
    EXPECT_EQ(TableCell(rows, 0, 0), QStringLiteral("0"));

    // The editor opens only through the indicator editor's hook.
    SelectRow("sgIndicators", 0);
    // Without an opener the edit button stays off even with a row selected.
    EXPECT_FALSE(W<QPushButton>("but_EditIndicator")->isEnabled());
    TIndicatorEditorInputs seen;
    SetIndicatorEditorOpener([&seen](QWidget *, const TIndicatorEditorInputs &in) { seen = in; });
    // Selected again after the opener is set, so the button takes the new state.
    SelectRow("sgIndicators", 0);
    Click("but_EditIndicator");
    EXPECT_EQ(seen.Id, ind);
    EXPECT_EQ(seen.Type, QStringLiteral("text"));
    EXPECT_EQ(seen.RegistryId, reg);
    // After editing the delete button is off until a row is selected again.
    EXPECT_FALSE(W<QPushButton>("but_DELIndicator")->isEnabled());

    SelectRow("sgIndicators", 0);
    // A refused confirmation deletes nothing.
    answer = false;
    Click("but_DELIndicator");
    EXPECT_EQ(W<QTableWidget>("sgIndicators")->rowCount(), 1);
    answer = true;
    SelectRow("sgIndicators", 0);
    Click("but_DELIndicator");
    EXPECT_EQ(W<QTableWidget>("sgIndicators")->rowCount(), 0);
    EXPECT_EQ(questions.last(), QStringLiteral("Are you sure?"));
}

// Resting the pointer on a cell shows the text the cell shows, translated
// where the column is drawn translated; an empty cell or the space below the
// rows shows no hint.
TEST_F(InstrumentsWindow, CellHintsAreTheShownTexts)
{
    // Romanian, so translated cell texts differ from the English source texts.
    InitUiLanguage(QStringLiteral("ro"));
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    const QString reg = AddRegister(dev, QStringLiteral("Level"));
    AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("Tank 1")}});
    // Linked to a field value 99 that does not exist, and with an empty title.
    AddIndicator({{QStringLiteral("linked_registry"), QStringLiteral("99")},
                  {QStringLiteral("tipindicator"), QStringLiteral("text")},
                  {QStringLiteral("titlu"), QString("")}});
    Open();
    // The third page is the indicator list.
    userinput::ClickTab(W<QTabWidget>("UiInstrumentsPages"), 2);
    auto *grid = W<QTableWidget>("sgIndicators");
    // The pointer rests there: the hint is asked for as the application asks
    // when the pointer has rested (synchronously, so no hint is also seen).
    const auto hintAt = [&](QPoint at) {
        // Any earlier hint is hidden and gone first, so a hint seen afterwards can only come from
        // this rest.
        QToolTip::hideText();
        EXPECT_TRUE(testsupport::WaitUntil([] { return !QToolTip::isVisible(); }, 5000));
        QTest::mouseMove(grid->viewport(), at);
        // The same help event the application sends after the pointer rests, sent at once instead
        // of after a delay.
        QHelpEvent rest(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &rest);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Aims at the centre of the cell as drawn, so the hint belongs to that cell.
    const auto hint = [&](int row, int column) { return hintAt(grid->visualItemRect(grid->item(row, column)).center()); };
    EXPECT_EQ(hint(0, 1), QStringLiteral("Level"));
    EXPECT_EQ(hint(0, 3), TranslateUiText(QStringLiteral("analog")));
    // Proves the type column really is translated in Romanian.
    EXPECT_NE(hint(0, 3), QStringLiteral("analog"));
    EXPECT_EQ(hint(0, 4), QStringLiteral("Tank 1"));
    // An indicator whose field value is missing shows a translated note in the field-value column.
    EXPECT_EQ(hint(1, 1), TranslateUiText(QStringLiteral("Missing register")));
    EXPECT_EQ(hint(1, 2), QStringLiteral("99"));
    // The empty title gives no hint at all.
    EXPECT_EQ(hint(1, 4), QString());
    const QRect last = grid->visualItemRect(grid->item(1, 0));
    // Leaves room under the last row, so the point below lands in empty space inside the grid.
    ASSERT_LT(last.bottom() + 20, grid->viewport()->height());
    EXPECT_EQ(hintAt(QPoint(last.center().x(), last.bottom() + 15)), QString());
    // Back to English after this test's Romanian.
    InitUiLanguage(QStringLiteral("en"));
}

// Deleting an indicator, a field value and a device, clicked as a person
// does: the rows go, the plans that read a field value are named, and the
// recorded history of every deleted indicator stays with its settings.
TEST_F(InstrumentsWindow, DeletesKeepTheRecordedHistory)
{
    using namespace userinput;
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    const QString keep = AddTcpDevice(QStringLiteral("Other"), QStringLiteral("10.0.0.3"));
    const QString level = AddRegister(dev, QStringLiteral("Level"));
    const QString flow = AddRegister(dev, QStringLiteral("Flow"));
    const QString kept = AddRegister(keep, QStringLiteral("Kept"));
    // Two indicators end on Flow, one on Level and one on Kept, which belongs to the device that
    // stays.
    const QString onLevel = CreateIndicatorFromFieldValue(level, QStringLiteral("analog")).Id;
    const QString onFlow = CreateIndicatorFromFieldValue(flow, QStringLiteral("analog")).Id;
    const QString alone = CreateIndicatorFromFieldValue(flow, QStringLiteral("text")).Id;
    CreateIndicatorFromFieldValue(kept, QStringLiteral("analog"));
    const QStringList deleted{alone, onFlow, onLevel};
    // Each indicator about to be deleted gets history on, every 5 minutes, and one recorded value.
    for (const QString &id : deleted) {
        SetHistoryConfig(id, true, 5);
        HistoryExec(QStringLiteral("INSERT INTO ") + SqlIdent(HistoryTableName(id))
                    + QStringLiteral("(`data`,`ora`,`valoare_masurata`) VALUES('2026-03-01','08:00:00','1.5')"));
    }
    DbExec(QStringLiteral("INSERT INTO `plans_all`(`id`,`name`) VALUES(3,'Mass')"));
    DbExec(QStringLiteral("CREATE TABLE `plan_3` (`id` INTEGER PRIMARY KEY, `ord` TEXT, `transformation` TEXT, `inputs` TEXT)"));
    // Plan 3, named Mass, takes Level as an input, so deleting its device must name that plan.
    DbExec(QStringLiteral("INSERT INTO `plan_3`(`inputs`) VALUES('FV-") + level + QStringLiteral("')"));
    Open();
    auto *pages = W<QTabWidget>("UiInstrumentsPages");

    // One indicator, from the Visual Indicators List.
    ClickTab(pages, 2);
    // The lone text indicator on Flow goes first, from the indicator list.
    ClickCell(W<QTableWidget>("sgIndicators"), RowWith("sgIndicators", 0, alone), 1);
    Press(W<QPushButton>("but_DELIndicator"));
    EXPECT_EQ(questions.last(), QStringLiteral("Are you sure?"));
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `indicator` WHERE `id`=") + SqlQuote(alone)), QStringLiteral("0"));

    // A field value with its indicator.
    ClickTab(pages, 1);
    // Deleting Flow takes its other indicator with it, since the lone one is already gone.
    ClickCell(W<QTableWidget>("sgReg"), RowWith("sgReg", 0, flow), 1);
    Press(W<QToolButton>("butDelReg"));
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `registers` WHERE `id`=") + SqlQuote(flow)), QStringLiteral("0"));
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `indicator` WHERE `id`=") + SqlQuote(onFlow)), QStringLiteral("0"));

    // The device with the rest; cancelled first.
    ClickTab(pages, 0);
    ClickTab(W<QTabWidget>("UiConnectionLists"), 1);
    // The device's row is found by its id in column 3.
    ClickCell(W<QTableWidget>("sgTCP"), RowWith("sgTCP", 3, dev), 0);
    questions.clear();
    answer = false;
    Press(W<QPushButton>("Button_delete"));
    ASSERT_EQ(questions.size(), 1);
    // The question names the plan that reads a field value of the device, as id and name.
    EXPECT_TRUE(questions.at(0).contains(QStringLiteral("3 | Mass"))) << questions.at(0).toStdString();
    // The cancelled delete removed nothing.
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `net`")), QStringLiteral("2"));
    answer = true;
    Press(W<QPushButton>("Button_delete"));
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `net`")), QStringLiteral("1"));
    // Only the other device's field value remains: Level went with its device.
    EXPECT_EQ(One(QStringLiteral("SELECT GROUP_CONCAT(`id`) FROM `registers`")), kept);
    // One indicator is left, the one on the kept field value.
    EXPECT_EQ(W<QTableWidget>("sgIndicators")->rowCount(), 1);
    EXPECT_EQ(W<QTableWidget>("sgTCP")->rowCount(), 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_TRUE(form->IndicatorsChanged);

    // History and its settings outlive the indicator: one value and the config 1|5 for each
    // deleted id.
    for (const QString &id : deleted) {
        SCOPED_TRACE(id.toStdString());
        dasa rows;
        HistorySelect(rows, QStringLiteral("SELECT `valoare_masurata` FROM ") + SqlIdent(HistoryTableName(id)));
        EXPECT_EQ(rows, (dasa{{QStringLiteral("1.5")}}));
        HistorySelect(rows, QStringLiteral("SELECT `enabled`||'|'||`sample_interval_min` FROM `istoric_config` WHERE "
                                           "`indicator_id`=") + SqlQuote(id));
        EXPECT_EQ(TableCell(rows, 0, 0), QStringLiteral("1|5"));
    }
}

// ---- test read --------------------------------------------------------------------------

class InstrumentsTestRead : public InstrumentsWindow {
protected:
    // Clicks "Test" and watches the window while the read runs.
    QString RunRead(qint64 &elapsedMs, bool &buttonOffDuringRead, bool &barShownDuringRead)
    {
        // Result flags start false for each run; the probe sets them only if it fires while a read
        // runs.
        messages.clear();
        buttonOffDuringRead = false;
        barShownDuringRead = false;
        QTimer probe;
        probe.setInterval(20);
        // The probe can fire before the click returns only if the read keeps handling events; the
        // silent-peer test depends on that for the button and bar flags.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (form->TestReadRunning) {
                buttonOffDuringRead = !W<QPushButton>("butTestReg")->isEnabled();
                barShownDuringRead = !W<QProgressBar>("ProgressBar1")->isHidden();
                // A second click while the first read runs starts nothing.
                form->butTestRegClick();
            }
        });
        probe.start();
        QElapsedTimer clock;
        clock.start();
        // Click returns only after the read has finished, so the elapsed time covers the whole
        // read.
        Click("butTestReg");
        elapsedMs = clock.elapsed();
        EXPECT_FALSE(form->TestReadRunning);
        EXPECT_TRUE(W<QProgressBar>("ProgressBar1")->isHidden());
        // A read ends with exactly one message: the value read or the error.
        EXPECT_EQ(messages.size(), 1) << messages.join('|').toStdString();
        // Returns an empty text when no message came.
        return messages.value(0);
    }
    // A saved device opened from its list; the test read then uses what is
    // on screen, saved or not.
    void OpenTcp(quint16 port)
    {
        // The stored device points at this host; the port is typed on screen only and never saved.
        AddTcpDevice(QStringLiteral("Slave"), QStringLiteral("127.0.0.1"));
        Open();
        SelectRow("sgTCP", 0);
        // Opens an empty field value for the device, so the value fields can be typed.
        Click("UiNewRegister");
        Type("LEport", QString::number(port));
    }
    void TypeValue(const QString &start, const QString &count, const QString &format)
    {
        Type("LEdesignation", QStringLiteral("Probe"));
        Type("LEstartAdr", start);
        Type("LERegToRead", count);
        Choose("cbDataFormat", format);
    }
};

TEST_F(InstrumentsTestRead, TcpSlave)
{
    SlaveProcess slave;
    QString error;
    // Register 10 holds 1234 and register 11 holds 65535.
    ASSERT_TRUE(slave.startTcp({QStringLiteral("--regs"), QStringLiteral("10=1234,11=65535")}, error))
        << error.toStdString();
    OpenTcp(slave.port());
    TypeValue(QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("UNSIGNED INTEGER"));
    qint64 ms = 0;
    bool off = false, bar = false;
    EXPECT_EQ(RunRead(ms, off, bar), QStringLiteral("1234"));
    TypeValue(QStringLiteral("11"), QStringLiteral("1"), QStringLiteral("INTEGER"));
    // 65535 read as a signed 16-bit value is -1.
    EXPECT_EQ(RunRead(ms, off, bar), QStringLiteral("-1"));
    // Reads beyond the slave's registers fail as a read error.
    TypeValue(QStringLiteral("5000"), QStringLiteral("1"), QStringLiteral("INTEGER"));
    EXPECT_EQ(RunRead(ms, off, bar), QStringLiteral("Read Error"));
    // A count the test read refuses reads nothing.
    TypeValue(QStringLiteral("10"), QStringLiteral("126"), QStringLiteral("INTEGER"));
    // Cleared by hand, since RunRead is not used for this click.
    messages.clear();
    Click("butTestReg");
    // 126 is one past the largest allowed count of 125.
    EXPECT_EQ(messages.value(0), QStringLiteral("The length must be a whole number of registers from 1 to 125."));
}

TEST_F(InstrumentsTestRead, RtuSlaveOverPtyPair)
{
    // Socat makes the linked pair of serial ports; without it the test is skipped, not failed.
    if (!SocatAvailable())
        GTEST_SKIP() << kNoSocat;
    PtyPair pty;
    QString error;
    ASSERT_TRUE(pty.start(error)) << error.toStdString();
    SlaveProcess slave;
    // The slave listens as id 7 on one end of the pair; the device row below uses the other end.
    ASSERT_TRUE(slave.startRtu(pty.b(), {QStringLiteral("--slave"), QStringLiteral("7"), QStringLiteral("--regs"),
                                         QStringLiteral("20=0x4120,21=0x0000")},
                               error))
        << error.toStdString();
    TRtuRow slaveRow;
    slaveRow.port = pty.a();
    slaveRow.address = QStringLiteral("7");
    AddRtuRow(slaveRow);
    Open();
    SelectRow("sgRTU", 0);
    EXPECT_EQ(W<QComboBox>("cbCOMPort")->currentText(), pty.a());
    Click("UiNewRegister");
    TypeValue(QStringLiteral("20"), QStringLiteral("2"), QStringLiteral("FLOAT"));
    qint64 ms = 0;
    bool off = false, bar = false;
    // 0x4120 then 0x0000 form the float 0x41200000, which is 10.0 and shows as 10.
    EXPECT_EQ(RunRead(ms, off, bar), QStringLiteral("10"));
    // The wrong slave never answers: a read error with its reason.
    ScopedValue<std::atomic<int>> timeout(TcpTimeoutMs, 600);
    // Typed only, not saved: the read uses the address on screen, and no slave 8 answers.
    Type("LEaddress", QStringLiteral("8"));
    const QString text = RunRead(ms, off, bar);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Read Error"))) << text.toStdString();
    EXPECT_LT(ms, 600 + 3000);
}

TEST_F(InstrumentsTestRead, SilentSlaveEndsWithinTheTimeOut)
{
    ScopedValue<std::atomic<int>> timeout(TcpTimeoutMs, 700);
    // Every request is answered with an empty ScriptedReply, and the read is expected to end as a
    // read error.
    ScriptedTcpPeer silent([](const QByteArray &, int) { return ScriptedReply{}; });
    OpenTcp(silent.port());
    TypeValue(QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("FLOAT"));
    qint64 ms = 0;
    bool off = false, bar = false;
    EXPECT_EQ(RunRead(ms, off, bar), QStringLiteral("Read Error"));
    // At least 600 ms against a 700 ms timeout, so the read waits almost the full timeout and does
    // not end early.
    EXPECT_GE(ms, 600);
    EXPECT_LT(ms, 700 + 3000);
    EXPECT_TRUE(off) << "the button is off while the read runs";
    EXPECT_TRUE(bar) << "the progress bar shows while the read runs";
    // The probe's repeated clicks during the read opened no second connection.
    EXPECT_EQ(silent.connections(), 1) << "no second read inside the first";
    // The button is back on after the read.
    EXPECT_TRUE(W<QPushButton>("butTestReg")->isEnabled());
}

// ---- reached from the running program -----------------------------------------------------

TEST_F(InstrumentsWindow, CommandAndStartupFormAndDashboardReload)
{
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    const QString reg = AddRegister(dev, QStringLiteral("Level T4"));
    // Messages from the main window go into the same list as the window's own.
    SetMainWindowMessageSink([this](const QString &t) { messages << t; });
    InstallConfigCommands();
    ASSERT_TRUE(HasMainWindowCommand(QStringLiteral("Instruments")));
    ASSERT_TRUE(HasStartupFormFactory(TStartupForm::Instruments));
    // Creates the window through its startup factory, which sets the global FormInstruments.
    CreateStartupForm(TStartupForm::Instruments);
    ASSERT_NE(FormInstruments, nullptr);
    // Every question is accepted, since this window does not come from Open.
    FormInstruments->Confirm = [](const QString &) { return true; };

    auto main = std::make_unique<TForm1>();
    // The global main window is set for the time of the test and reset at its end.
    Form1 = main.get();
    main->resize(1400, 900);
    main->show();
    QApplication::processEvents();
    // The dashboard starts with no indicators.
    EXPECT_TRUE(IndicatorRows.isEmpty());

    // While the window is open: create an indicator from the field value, then close.
    bool acted = false;
    // Runs while the window is shown modally from the command: it creates an indicator from the
    // first field value, then closes the window.
    testsupport::WhenModal([] { return FormInstruments; }, [&] {
        TFormInstruments *f = FormInstruments;
        if (!f || !f->isVisible())
            return;
        f->UiInstrumentsPages->setCurrentIndex(1);
        f->sgReg->setCurrentCell(0, 0);
        f->cbIndicatorType->setCurrentIndex(0);
        f->butNewIndicator->click();
        // True only if the click made exactly one indicator.
        acted = f->sgIndicators->rowCount() == 1;
        f->reject();
    });
    // Returns after the window is closed.
    main->InstrumentsClick();
    EXPECT_TRUE(acted);
    // After the window closed the dashboard holds the new indicator, titled from the field value
    // and linked to it.
    ASSERT_EQ(IndicatorRows.size(), 1);
    EXPECT_EQ(IndicatorRows.at(0).value(ir::Titlu), QStringLiteral("Level T4"));
    EXPECT_EQ(IndicatorRows.at(0).value(ir::LinkedRegistry), reg);
    EXPECT_EQ(IndicatorGauges.size(), 1);

    // The main window goes before its global pointer is cleared, and the global devices window is
    // deleted by hand.
    main.reset();
    Form1 = nullptr;
    delete FormInstruments;
    // The command, the factory and the sink are removed so no later test sees them.
    UnregisterMainWindowCommand(QStringLiteral("Instruments"));
    SetStartupFormFactory(TStartupForm::Instruments, nullptr);
    SetMainWindowMessageSink(nullptr);
}
