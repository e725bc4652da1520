#pragma once
// Checks of the windows' workspace layouts at each text size in both
// languages: visible controls stay inside their container and apart from each
// other. With KELVANTA_SCREENSHOT_DIR set, tests also save what they check
// as PNG files there.
#include "ContrastCheck.h"
#include "TestSupport.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QFontInfo>
#include <QHeaderView>
#include <QTableWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace layoutfixture {

// Lets the layout service run (it lays forms out when idle): at least
// `forMs`, and until two of its idle passes have run since the call, so the
// last one saw every change made before it however late a busy machine runs
// it (bounded: 20 s). The service passes only after events, so an event to
// an object inside no window (which marks every form) asks for each pass.
inline void Settle(int forMs = 300, int sliceMs = 30)
{
    QElapsedTimer t;
    t.start();
    const TUiLayoutService *service = UiLayoutService();
    uint64_t tick = service ? service->LastIdleTick : 0;
    int passes = service ? 0 : 2;
    QObject nudge;
    if (service)
        QCoreApplication::postEvent(&nudge, new QEvent(QEvent::User));
    while (t.elapsed() < forMs || (passes < 2 && t.elapsed() < 20000)) {
        QApplication::processEvents(QEventLoop::AllEvents, sliceMs);
        if (service && service->LastIdleTick != tick) {
            tick = service->LastIdleTick;
            if (++passes < 2)
                QCoreApplication::postEvent(&nudge, new QEvent(QEvent::User));
        }
    }
}

// The interface in this language at this text size, until RestoreTextSize.
inline void UseTextSize(const QString &language, int scale)
{
    RegisterUiServices();
    QString err;
    ASSERT_TRUE(SaveUiPreferences(language, err, scale)) << err.toStdString();
    InitUiLanguage(QString());
}

inline void RestoreTextSize()
{
    QString err;
    SaveUiPreferences(QStringLiteral("en"), err, 100);
    InitUiLanguage(QString());
}

// `area`: the size the children must stay within; empty: the client area (a
// form larger than the screen scrolls over its workspace). `skipInside`: the
// containers whose own children are not checked.
inline void ExpectTidy(QWidget *container, QSize area = QSize(),
                       const std::function<bool(const QWidget *)> &skipInside = {}, bool inner = false)
{
    // Every text of what is checked reads at 4.5:1 (disabled controls aside).
    if (!inner)
        for (const contrastcheck::Finding &f : contrastcheck::LowContrastTexts(container))
            ADD_FAILURE() << f.what.toStdString() << " contrast " << f.ratio << " in "
                          << container->objectName().toStdString();
    const QList<QWidget *> kids = UiChildControls(container);
    const QSize client = area.isValid() ? area : UiClientSize(container);
    QList<QWidget *> shown;
    for (QWidget *c : kids)
        if (!c->isHidden() && !c->objectName().isEmpty() && !c->objectName().startsWith(QLatin1String("qt_")))
            shown << c;
    for (QWidget *c : shown) {
        const QRect r = UiBounds(c);
        EXPECT_GE(r.left(), 0) << c->objectName().toStdString();
        EXPECT_GE(r.top(), 0) << c->objectName().toStdString();
        EXPECT_LE(r.right(), client.width()) << c->objectName().toStdString() << " in "
                                             << container->objectName().toStdString();
        EXPECT_LE(r.bottom(), client.height()) << c->objectName().toStdString() << " in "
                                               << container->objectName().toStdString();
    }
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j) {
            const QRect a = ControlBoundsWithLabel(shown[i]), b = ControlBoundsWithLabel(shown[j]);
            EXPECT_FALSE(a.intersects(b)) << shown[i]->objectName().toStdString() << " overlaps "
                                          << shown[j]->objectName().toStdString();
        }
    // Column titles grow with the text size like the cells.
    for (QWidget *c : shown) {
        auto *grid = qobject_cast<QTableView *>(c);
        if (!grid)
            continue;
        EXPECT_EQ(QFontInfo(grid->horizontalHeader()->viewport()->font()).pixelSize(), QFontInfo(grid->font()).pixelSize())
            << c->objectName().toStdString() << " header";
    }
    for (QWidget *c : shown)
        if (IsLayoutContainer(c) && !qobject_cast<QTableWidget *>(c) && !(skipInside && skipInside(c)))
            ExpectTidy(c, QSize(), skipInside, true);
}

// Empty when the window has the full workspace its layout is checked at;
// otherwise why not, for GTEST_SKIP: a squeezed window is not checked, and
// the output says so instead of passing silently.
inline std::string SqueezedWorkspace(int width, int height, int needWidth, int needHeight)
{
    if (width >= needWidth && height >= needHeight)
        return {};
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize s = screen ? screen->availableSize() : QSize();
    return "the screen (" + std::to_string(s.width()) + " x " + std::to_string(s.height())
        + ") gives the workspace only " + std::to_string(width) + " x " + std::to_string(height) + " of "
        + std::to_string(needWidth) + " x " + std::to_string(needHeight) + ": placement not checked";
}

struct TextSize {
    const char *language;
    int scale;
};
inline void PrintTo(const TextSize &p, std::ostream *os) { *os << p.language << ' ' << p.scale << '%'; }
inline std::string TextSizeName(const ::testing::TestParamInfo<TextSize> &info)
{
    return std::string(info.param.language) + std::to_string(info.param.scale);
}
inline auto AllTextSizes()
{
    return ::testing::Values(TextSize{"en", 100}, TextSize{"en", 175}, TextSize{"ro", 100}, TextSize{"ro", 175},
                             TextSize{"en", 125}, TextSize{"ro", 150});
}

// A fresh shipped database with the language and text size of the parameter.
class TextSizeLayoutTest : public ::testing::TestWithParam<TextSize> {
protected:
    void SetUp() override { UseTextSize(QString::fromLatin1(GetParam().language), GetParam().scale); }
    void TearDown() override { RestoreTextSize(); }
    // "<prefix>-<what>-<language>-<scale>.png".
    void Save(QWidget *widget, const char *prefix, const char *what) const
    {
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        widget->grab().save(QDir(dir).filePath(QStringLiteral("%1-%2-%3-%4.png")
                                                   .arg(QLatin1String(prefix), QLatin1String(what),
                                                        QLatin1String(GetParam().language))
                                                   .arg(GetParam().scale)));
    }
    testsupport::TempWorkDir work{true};
};

} // namespace layoutfixture
