#pragma once
// What the indicator manager decides, kept apart from its window: the rows
// of its grid in display order, the source lists, value-source changes,
// visibility and moves with their renumbering. Every value reaches SQL
// through SqlQuote; every write reports its failure.

#include "UnitMainWindowHooks.h"
#include "functions4all.h"

#include <QString>
#include <QStringList>
#include <QVector>

inline const QString kSourceRegistry = QStringLiteral("registry");
inline const QString kSourcePlan = QStringLiteral("plan");

// One indicator as the manager lists it.
struct TManagedIndicator {
    QString Id;
    QString Visible;    // "Yes" or "No" (stored word, shown translated)
    QString SourceType; // kSourceRegistry or kSourcePlan
    QString SourceId;
    QString PlanName;
    QString TipIndicator, Title, LinkedRegistry, Device, Designation, DataFormat, Unit;
};
// Grid columns.
namespace mg {
enum : int { Order = 0, Visible, Id, Source, Type, Title, Registry, Device, Measured, Data, Unit, Count };
}
QStringList ManagerGridHeaders(); // translated, but "ID"

// Every indicator in display order (display order, then id), after the
// schema upkeep that numbers them 10, 20, 30 ...
QVector<TManagedIndicator> LoadManagedIndicators();
// The same rows as read, before the source kind picks the columns shown:
// visible, id, source type, source id, plan name, type, title, register,
// device name, designation, data format, unit.
dasa ManagedIndicatorRows();
// The 11 cells of a grid row; `position` is 1 for the first indicator.
QStringList ManagedIndicatorCells(const TManagedIndicator &indicator, int position);
// Column 3: "Register <id>" (translated word) or "Plan <id> | <plan name>".
QString SourceDisplayText(const TManagedIndicator &indicator);

// "registry" unless the trimmed text is "plan" in any letter case.
QString NormalizedSourceType(const QString &text);
// Items of the source list: "id | device | designation | start s | len n |
// format | unit" for registers, "id | name" for plans; none for another type.
QStringList LoadSourceItems(const QString &sourceType);
// The stored source of an indicator; false when it does not exist.
bool ReadIndicatorSource(const QString &indicatorId, QString &sourceType, QString &sourceId);
// True when a complete selection differs from the stored source.
bool SourceSelectionDiffers(const QString &storedType, const QString &storedId, const QString &selectedType,
                            const QString &selectedId);

// Writes a value source: a register sets `linked_registry` to it, a plan
// empties it. False with the database's message, or when the indicator is
// gone (no row changed).
bool ApplyIndicatorSource(const QString &indicatorId, const QString &sourceType, const QString &sourceId,
                          QString &error);
// Shows (1) or hides (0) an indicator on the dashboard; false as above.
bool SetIndicatorVisible(const QString &indicatorId, bool visible, QString &error);

// The stored display order; false when missing or not a whole number.
bool ReadDisplayOrder(const QString &indicatorId, qlonglong &order);
enum class TMoveStatus { Moved, InvalidOrder, Missing, Failed };
// Swaps the places of two indicators and numbers the whole list 10, 20, 30
// ... again, all in one transaction. Refused (InvalidOrder) when either
// stored display order is not a whole number.
TMoveStatus SwapIndicatorOrder(const QString &indicatorId, const QString &otherId, QString &error);

// The manager's inputs of the indicator editor: the indicator, its type and
// register, edit mode. Of the editor's other inputs the manager supplies the
// decimals choice kManagerDecimalsIndex ("XX.XX") and leaves the address,
// device type, register size and data type unset.
inline constexpr int kManagerDecimalsIndex = 2;
TIndicatorEditorInputs IndicatorEditorInputsForManager(const QString &indicatorId, const QString &indicatorType,
                                                       const QString &registryId);
