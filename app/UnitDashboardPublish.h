#pragma once
// Shared by the main window's units: the dashboard's tiles and pages and the
// per-cycle publishing of readings (UnitDashboardPublish.cpp), and the
// window itself (Unit1.cpp).

#include "Unit1.h"

#include <QString>
#include <QVector>

namespace dashboard {

inline const QString kAnalog = QStringLiteral("analog");
inline const QString kText = QStringLiteral("text");
inline const QString kPending = QStringLiteral("Pending");

inline QString Cell(const dsa &row, int col) { return col >= 0 && col < row.size() ? row.at(col) : QString(); }

// Strict whole number, as the stored sizes must be.
inline bool TryWholeNumber(const QString &text, int &value)
{
    bool ok = false;
    const int v = TrimCtl(text).toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

// A text tile's template with its placeholders filled (all occurrences,
// case-sensitive, in this order).
inline QString FillTemplate(const dsa &row, const QString &value, const QString &unit, bool combined,
                            const QString &combinedText)
{
    QString html = Cell(row, ir::HtmlIndicatorText);
    html.replace(QLatin1Char('\''), QLatin1Char('"'));
    html.replace(QStringLiteral("#Name"), Cell(row, ir::Titlu), Qt::CaseSensitive);
    if (combined)
        html.replace(QStringLiteral("#Value #Unit"), combinedText, Qt::CaseSensitive);
    html.replace(QStringLiteral("#Value"), value, Qt::CaseSensitive);
    html.replace(QStringLiteral("#Unit"), unit, Qt::CaseSensitive);
    return html;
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
