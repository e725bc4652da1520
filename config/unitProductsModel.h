#pragma once
// Measured products: the stored vocabularies, numbers typed with either
// decimal separator, the derived other-fractions percentage and the checks a
// product passes before it is saved. No window here: the products window
// hands over what its editor holds.

#include <QString>
#include <QStringList>

// Stored product types, in the order they are offered.
QStringList ProductTypeWords();
// "molar", "massic", "volumic".
QStringList CompositionBasisWords();
// "peng_robinson", "legacy_ideal".
QStringList GasMethodWords();
// "legacy_table", "api_15c".
QStringList LiquidMethodWords();

// The general number format of the system: up to 15 significant digits,
// no trailing zeros, the system decimal separator.
QString GeneralNumberText(double value);
// A number typed with either decimal separator (group separators refused),
// written back in the general format; false and an empty text otherwise.
bool TryNormalizeNumber(const QString &text, QString &normalized);
// The type, trimmed and upper-cased, is "GPL".
bool IsGplType(const QString &productType);
// 100 - butane - propane in the general format (0 below 0.000001 in
// magnitude); empty when either text is no number.
QString OtherPercentText(const QString &butane, const QString &propane);
// The basis a stored text selects: "massic" for empty, "massic", "masic",
// "masice"; "volumic" for "volumic", "volumice", "vol"; "molar" otherwise.
QString CompositionBasisFor(const QString &stored);

// What the editor holds, as typed.
struct TProductInput {
    QString Name;
    QString Type;
    QString Density;
    QString Density15;
    QString Butane;
    QString Propane;
    QString Other;
    QString Basis;     // the ticked basis
    QString GasMethod; // the selected item, empty without one
    QString Isobutane;
    QString Tolerance;
    QString LiquidMethod;
};

// The texts to store after a successful validation; the LPG ones are empty
// for the other product types.
struct TProductValues {
    QString Density;
    QString Density15;
    QString Butane;
    QString Propane;
    QString Other;
    QString Basis;
    QString GasMethod;
    QString Isobutane;
    QString Tolerance;
    QString LiquidMethod;
};

// The checks before a save, in order; the first failure gives its text in
// the interface language. `currentId` is the product being edited (empty
// for a new one), so that a product may keep its own name.
bool ValidateProduct(const TProductInput &input, const QString &currentId, TProductValues &values, QString &error);
