#pragma once
// Creating and deleting dashboard indicators, shared by every window that
// does it (the devices window, the indicator manager, the indicator editor):
// an indicator is its `indicator` row, its static-text row and its history
// table with its history settings. They are made together; a delete removes
// the rows and keeps the history, which is the site's record (ids come from
// AUTOINCREMENT, so a new indicator never takes over an old history).

#include "functions4all.h"

#include <QString>
#include <QStringList>

// The HTML tile template of a new indicator (attributes in single quotes).
QString NewIndicatorTemplate();

// The display order of an indicator added after all others: the largest
// stored one + 10 (10 for the first indicator, or when it cannot be read).
qlonglong NextDisplayOrder();

struct TCreateIndicatorResult {
    bool Ok = false;
    QString Id;
    QString Error; // translated, for a message box
};

// Where a new indicator takes its value from.
struct TNewIndicatorSource {
    QString Type;          // "registry" or "plan"
    QString Id;            // `registers`.`id` or `plans_all`.`id`
    QString IndicatorType; // "analog" or "text"
    // A source that no longer exists: false refuses, true still creates the
    // indicator with the placeholder title ("New indicator" / "Calculation
    // plan") and unit ("---" / none).
    bool AllowMissing = false;
};
// Creates the indicator: every column of its `indicator` row (the defaults of
// a new indicator, title and unit from its source, the next display order,
// shown), its static-text row and its history table with storage off. The
// rows are taken back when the static-text row cannot be written.
TCreateIndicatorResult CreateIndicator(const TNewIndicatorSource &source);
// The same from a field value; a missing field value is refused.
TCreateIndicatorResult CreateIndicatorFromFieldValue(const QString &registryId, const QString &indicatorType);

struct TDeleteResult {
    bool Ok = false;              // the rows are gone
    bool ConfigurationDeleted = false; // the same as Ok
    QString Error;                // the failure's reason (translated prefix + database text)
    QStringList IndicatorIds;     // indicators removed
};
// Statements that remove the indicators (whole-number ids), their static-text
// rows and the PR display scaling left without its field value.
QStringList IndicatorDeleteStatements(const QStringList &indicatorIds);
// Runs `configuration` in one transaction on "4511modbus.db3"; `indicatorIds`
// are the indicators it removes. Their history stays in "istoric.db3".
TDeleteResult RunIndicatorDelete(const QStringList &configuration, const QStringList &indicatorIds);
// Removes indicators with their static-text rows (their history stays).
TDeleteResult DeleteIndicators(const QStringList &indicatorIds);
// One indicator: true when its rows are gone; `error` holds what failed.
bool DeleteIndicator(const QString &indicatorId, QString &error);

// Runs an UPDATE of one indicator row. False with the database's message, or
// with "The indicator no longer exists." when no row matched (it was deleted
// meanwhile): a change that wrote nothing is no success.
bool UpdateOneIndicator(const QString &sql, QString &error);

// True for a whole-number id (blanks around it allowed).
bool IsIndicatorId(const QString &text);
// "'a','b'" for an IN list.
QString SqlQuotedList(const QStringList &values);
