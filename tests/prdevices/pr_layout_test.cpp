// The PR devices window laid out at the smallest and largest text size in
// both languages, with a stored device in the editor: the editor's controls
// lie inside their group without overlapping, texts are not cut, and the
// list fills the rest of the page. With KELVANTA_SCREENSHOT_DIR set the
// window is also saved as PNG files there, once per page.
#include "LayoutFixture.h"
#include "TestSupport.h"
#include "UnitPR4179BCatalog.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unitConfiguration.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

#include <tuple>

namespace {

std::string S(const QString &s) { return s.toStdString(); }

// Parameterised over a language code and a text size, combined below as en and ro with 100 and
// 175.
class PRLayout : public ::testing::TestWithParam<std::tuple<const char *, int>> {
protected:
    void SetUp() override
    {
        // If UseTextSize fails fatally, SetUp returns before touching the database, and the test
        // body is not run.
        layoutfixture::UseTextSize(QString::fromLatin1(std::get<0>(GetParam())), std::get<1>(GetParam()));
        if (HasFatalFailure())
            return;
        InstallPr4179BCatalog();
        // Two stored devices: one active with the PR 4179B type, and one inactive with an empty
        // type.
        DbExec(QStringLiteral("INSERT INTO net(type,name,comtype,ip,port,address,baudrate,databits,parity,stopbits,"
                              "softflow,hardflow,active) VALUES('PR 4179B','Tank pressure','Modbus RTU','',"
                              "'/dev/ttyUSB0','1','19200','8','Even','1','0','0','1'),('','Flow meter','Modbus RTU',"
                              "'','/dev/ttyUSB1','7','9600','8','None','1','0','0','0')"));
    }
    void TearDown() override { layoutfixture::RestoreTextSize(); }
    static void Settle() { layoutfixture::Settle(400, 50); }
    // Nothing is written unless KELVANTA_SCREENSHOT_DIR is set. The file name joins language, text
    // size and page, for example pr-devices-ro-175-registers.png, so the four parameter sets do
    // not overwrite each other's files.
    void Save(QWidget *form, const char *page)
    {
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        form->grab().save(QDir(dir).filePath(QStringLiteral("pr-devices-%1-%2-%3.png")
                                                 .arg(QString::fromLatin1(std::get<0>(GetParam())))
                                                 .arg(std::get<1>(GetParam()))
                                                 .arg(QString::fromLatin1(page))));
    }
    testsupport::TempWorkDir work{true};
};

// Gives a widget's rectangle in the group's coordinates, so direct children can be compared with
// the group's contentsRect and with one another.
QRect InGroup(const QWidget *w, const QWidget *group)
{
    return QRect(w->mapTo(group, QPoint(0, 0)), w->size());
}

} // namespace

TEST_P(PRLayout, EditorAndListFitAtThisTextSize)
{
    TFormPRConfiguration form;
    form.show();
    Settle();
    // Selecting the first row of GridPRNetwork must make the editor group visible.
    form.GridPRNetwork->setCurrentCell(0, 0);
    Settle();
    ASSERT_FALSE(form.GroupNetworkEditor->isHidden());
    Save(&form, "network");

    QGroupBox *group = form.GroupNetworkEditor;
    const QRect client = group->contentsRect();
    QList<QWidget *> controls;
    // Only visible, named direct children are checked, and names starting with qt_ are skipped. At
    // least 20 are required so a broken lookup cannot pass with nothing to check.
    for (QWidget *w : group->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isHidden() && !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            controls << w;
    ASSERT_GE(controls.size(), 20);
    for (QWidget *w : controls) {
        const QRect r = InGroup(w, group);
        EXPECT_TRUE(client.contains(r)) << S(w->objectName()) << " lies outside its group";
        // A button narrower than its size hint is taken to cut its text.
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << S(w->objectName()) << " cuts its text";
        }
        if (auto *l = qobject_cast<QLabel *>(w)) {
            // heightForWidth returns -1 for a label whose height does not depend on width, so
            // std::max turns that case into a bound of 0.
            EXPECT_GE(l->height(), std::max(0, l->heightForWidth(l->width()))) << S(l->objectName()) << " cuts its text";
        }
        // The check compares every pair of controls, so each overlap is reported twice, once from
        // each side.
        for (QWidget *o : controls) {
            if (o != w) {
                EXPECT_FALSE(r.intersects(InGroup(o, group)))
                    << S(w->objectName()) << " overlaps " << S(o->objectName());
            }
        }
    }
    // The status line and the list follow the editor on the page.
    const int editorBottom = group->geometry().bottom();
    EXPECT_GT(form.CheckNetworkUnclassified->geometry().top(), editorBottom);
    EXPECT_GT(form.GridPRNetwork->geometry().top(), form.LabelNetworkStatus->geometry().bottom());
    // The list must be at least ControlScale(&form, 80) tall, with one pixel of slack.
    EXPECT_GE(form.GridPRNetwork->height(), ControlScale(&form, 80) - 1);
    // The device list shows its three columns whole.
    int columns = 0;
    for (int c = 0; c < form.GridDevices->columnCount(); ++c)
        columns += form.GridDevices->columnWidth(c);
    // The summed column widths must fit the viewport, so all three columns are seen without
    // scrolling.
    EXPECT_LE(columns, form.GridDevices->viewport()->width());

    form.PageDetails->setCurrentWidget(form.TabRegisters);
    // Selecting a cell in row 3 of the register grid must show LabelFunction and give MemoValues a
    // height.
    form.GridRegisters->setCurrentCell(3, 1);
    Settle();
    Save(&form, "registers");
    EXPECT_FALSE(form.LabelFunction->isHidden());
    EXPECT_GT(form.MemoValues->height(), 0);
    form.PageDetails->setCurrentWidget(form.TabDiagram);
    Settle();
    Save(&form, "diagram");
    // On the diagram page, LabelNoDiagram must be visible.
    EXPECT_FALSE(form.LabelNoDiagram->isHidden());
}

// The name generator turns each parameter pair into a test-name suffix such as ro_175.
INSTANTIATE_TEST_SUITE_P(TextSizes, PRLayout,
                         ::testing::Combine(::testing::Values("en", "ro"), ::testing::Values(100, 175)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
                         });
