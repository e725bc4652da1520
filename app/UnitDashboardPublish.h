#pragma once
// Shared by the main window's units: the dashboard's tiles and pages and the
// per-cycle publishing of readings (UnitDashboardPublish.cpp), and the
// window itself (Unit1.cpp).

#include "Unit1.h"
#include "UnitReadingMarkers.h"

#include <QString>
#include <QVector>

namespace dashboard {

inline const QString kAnalog = QStringLiteral("analog");
inline const QString kText = QStringLiteral("text");

// Strict whole number, as the stored sizes must be.
inline bool TryWholeNumber(const QString &text, int &value)
{
    bool ok = false;
    const int v = TrimCtl(text).toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

template <typename T>
void FreeAll(QVector<T *> &widgets)
{
    for (T *w : std::as_const(widgets))
        delete w;
    widgets.clear();
}

} // namespace dashboard

// A message box of the main window, or the sink that replaces it.
void ShowMainWindowMessage(QWidget *window, const QString &text);
