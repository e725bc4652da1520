/*
 * Layout checks for the window tests. Settle runs the event loop for about 300 ms so that pending
 * layout work is done. ExpectTidy then checks a container's visible named controls. Each control
 * must lie inside the container's client size, and no two controls, each taken with its label, may
 * intersect. ExpectTidy recurses into nested layout containers, so calling it on a top-level group
 * box checks the whole tree below it.
 */
#pragma once
// Checks of the windows' workspace layouts: visible controls stay inside
// their container and apart from each other.
#include "UnitUiLayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QWidget>

#include <gtest/gtest.h>

namespace layoutfixture {

// Lets the layout service run (it lays forms out when idle).
inline void Settle()
{
    // Events are processed in slices of at most 30 ms until 300 ms have passed in total. The wait
    // lasts the full time even when no event is queued.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 30);
}

inline void ExpectTidy(QWidget *container)
{
    const QList<QWidget *> kids = UiChildControls(container);
    const QSize client = UiClientSize(container);
    // Only controls that are not hidden and have an object name are checked. Names starting with
    // qt_ belong to Qt's internal children and are skipped.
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
    // Each unordered pair is compared once, because j starts after i. For example, 4 controls give
    // 6 checks.
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j) {
            const QRect a = ControlBoundsWithLabel(shown[i]), b = ControlBoundsWithLabel(shown[j]);
            EXPECT_FALSE(a.intersects(b)) << shown[i]->objectName().toStdString() << " overlaps "
                                          << shown[j]->objectName().toStdString();
        }
    // Table widgets are not descended into, even when they count as layout containers.
    for (QWidget *c : shown)
        if (IsLayoutContainer(c) && !qobject_cast<QTableWidget *>(c))
            ExpectTidy(c);
}

} // namespace layoutfixture
