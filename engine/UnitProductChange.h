#pragma once
// Changing the measured product of an indicator: which products suit the
// calculation plans that feed it (density at 15 C, LPG composition), and the
// rewrite of the product inputs of the plan and of every plan nested in it.

#include "functions4all.h"

#include <QString>
#include <QStringList>
#include <QVector>

// An input item "CODE-value" cut at its first "-" when that stands at the
// second position or later: code upper-cased, value trimmed. False for items
// without "-" or starting with it.
bool SplitPlanInputItem(const QString &item, QString &code, QString &value);

// What the plan and its nested plans (through PR items) need of a product.
// Each plan is read once: `visited` ends cycles.
void CollectPlanProductNeeds(const QString &planId, QStringList &visited, bool &needsDensity, bool &needsLpg);

// Whether the product suits those needs; false with the text to show.
bool CheckProductForIndicator(const QString &productId, bool needsDensity, bool needsLpg, QString &error);

// One operation's input list with its MPD15/MPGPL items pointed at the
// product. True when an item changed; `count` grows by the items replaced and
// the plans of its PR items are appended to `nestedPlans`.
bool RewriteProductInputs(const QString &inputs, const QString &productId, QString &rewritten, int &count,
                          QStringList &nestedPlans);

// The UPDATE statements that point the plan and its nested plans at the
// product; nothing is written here. False with the error on an invalid plan id.
bool CollectPlanProductInputUpdates(const QString &planId, const QString &productId, QStringList &visited,
                                    QStringList &statements, int &count, QString &error);

// The indicator's stored product and value source.
struct TIndicatorProductSource {
    QString ProductId;  // trimmed, empty when none
    QString SourceType; // trimmed, lower case ("registry" when blank)
    QString SourceId;   // trimmed
    QString Title;      // the stored `titlu`, as stored
};
bool ReadIndicatorProductSource(const QString &indicatorId, TIndicatorProductSource &source);
// Needs of an indicator's source: only a plan with a digits-only id needs anything.
void SourceProductNeeds(const TIndicatorProductSource &source, bool &needsDensity, bool &needsLpg);

struct TProductChoice {
    QString Id;
    QString Text; // "<id> | <name>" and " | <type>" when the type is not blank
};
// Every product that suits the needs, by name then id.
QVector<TProductChoice> ListCompatibleProducts(bool needsDensity, bool needsLpg);

// The product's name, or "id " and its id when it has none or is gone.
QString ProductNameForId(const QString &productId);
// Other indicators fed by the same plan.
int CountOtherPlanIndicators(const QString &indicatorId, const QString &planId);
// The confirmation question, in the interface language.
QString QuickProductQuestion(const QString &title, const QString &oldName, const QString &newName,
                             bool planSource, int otherIndicators);

// Stores the indicator's new product and, for a plan source, the rewritten
// plan inputs, in one transaction: all or nothing. `count` is the number of
// plan inputs rewritten.
bool StoreQuickProductChange(const QString &indicatorId, const QString &productId,
                             const TIndicatorProductSource &source, int &count, QString &error);
// The status line after a stored change, in the interface language.
QString QuickProductStatus(const QString &newName, const QString &indicatorId, int count);
