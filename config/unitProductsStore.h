#pragma once
// Measured products in the database: the lists the products window shows,
// saving and deleting a product and assigning products to indicators.
// Every text reaches SQL quoted; every write reports its failure.

#include "unitProductsModel.h"

#include <QString>
#include <QStringList>
#include <QVector>

// A product as read, with the substitutes for missing values ("massic",
// "legacy_ideal", "5", "legacy_table"; "Solid" for a missing type when one
// product is read for the editor).
struct TProductRecord : TProductValues {
    QString Id;
    QString Name;
    QString Type;
};

// Every product, by lower-cased name, then id.
QVector<TProductRecord> ListProducts();
// False when there is no such product.
bool ReadProduct(const QString &id, TProductRecord &record);
// "id | name | type" per product, by lower-cased name, then id.
QStringList ProductChoiceItems();

// One row of the indicator list: the indicator, its value source and product.
struct TIndicatorAssignment {
    QString Id;
    QString Title;
    QString Type;
    QString Source;      // "Plan <id> | <name>" or "Register <id> | <designation>"
    QString ProductName; // empty when none or when the product is gone
    QString ProductId;   // as stored, empty when none
};
// Every indicator in display order; or only the one indicator, or only the
// indicators whose product is the given one (the rows a change of that
// indicator or product can alter).
enum class TAssignmentRows { All, OfIndicator, OfProduct };
QVector<TIndicatorAssignment> ListIndicatorAssignments(TAssignmentRows which = TAssignmentRows::All,
                                                       const QString &id = QString());

// Inserts (empty `id`) or updates the product; `id` then names the saved
// row. The values come from ValidateProduct; for the other product types
// the LPG columns are written empty. False with the translated reason.
bool SaveProduct(const QString &name, const QString &type, const TProductValues &values, QString &id,
                 QString &error);

// What a product is used by: indicators that have it, calculation plans
// ("id | name") whose inputs read it ("MPD15-<id>", "MPGPL-<id>").
struct TProductUsage {
    int Indicators = 0;
    QStringList Plans;
};
TProductUsage ProductUsage(const QString &id);
// Clears the product of its indicators and deletes it, all or nothing.
bool DeleteProduct(const QString &id, QString &error);

// Sets or clears (empty product id) the product of an indicator.
bool SetIndicatorProduct(const QString &indicatorId, const QString &productId, QString &error);
