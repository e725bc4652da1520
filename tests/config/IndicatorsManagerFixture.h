/*
 * Helpers for the indicator manager tests. They count rows in the main database, check tables and
 * config rows in the history database, and add plan rows and scaling rows. Count reuses
 * instrumentsfixture::One and AddPlan reuses dashboardfixture::Insert, so rows are read and
 * written the same way as in the other fixtures. ManagerDbTest sets English and adds the program's
 * columns before each test. Unlike PlansDbTest, it ensures no transformations.
 */
#pragma once
// Small helpers of the indicator manager tests: counts, history checks and
// plans stored as the plan editor stores them.
#include "InstrumentsFixture.h"
#include "TestSupport.h"
#include "UnitHistory.h"
#include "UnitUiLanguage.h"

#include <QString>

namespace indicatorsfixture {

// The table name goes through SqlIdent. The default condition 1=1 makes the count cover every row.
inline QString Count(const QString &table, const QString &where = QStringLiteral("1=1"))
{
    return instrumentsfixture::One(QStringLiteral("SELECT COUNT(*) FROM ") + SqlIdent(table) + QStringLiteral(" WHERE ")
                                   + where);
}

// The table name comes from HistoryTableName and is looked up in the history database's
// sqlite_master. Any returned row means the table exists.
inline bool HistoryTableExists(const QString &id)
{
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=")
                            + SqlQuote(HistoryTableName(id)));
    return !rows.isEmpty();
}

// Counts istoric_config rows for one indicator in the history database. The result is the text
// TableCell returns.
inline QString HistoryConfigCount(const QString &id)
{
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT COUNT(*) FROM `istoric_config` WHERE `indicator_id`=") + SqlQuote(id));
    return TableCell(rows, 0, 0);
}

// Only the name column of plans_all is written. Returns what Insert returns.
inline QString AddPlan(const QString &name)
{
    return dashboardfixture::Insert(QStringLiteral("plans_all"), {{QStringLiteral("name"), name}});
}

// CREATE TABLE IF NOT EXISTS lets this run once for each registry id in the same test. Model,
// channel, address and format are fixed, and factor, offset and mask take their defaults of 1, 0
// and 0.
inline void AddPrScaling(const QString &registryId)
{
    DbExec(QStringLiteral("CREATE TABLE IF NOT EXISTS pr_display_sources (registry_id INTEGER PRIMARY KEY,model TEXT "
                          "NOT NULL,channel INTEGER NOT NULL,address INTEGER NOT NULL,data_format TEXT NOT NULL,factor "
                          "REAL NOT NULL DEFAULT 1,offset REAL NOT NULL DEFAULT 0,mask INTEGER NOT NULL DEFAULT 0)"));
    DbExec(QStringLiteral("INSERT INTO pr_display_sources(registry_id,model,channel,address,data_format) VALUES(")
           + SqlQuote(registryId) + QStringLiteral(",'4179B',1,100,'FLOAT')"));
}

// A fresh copy of the shipped database with the program's indicator columns.
class ManagerDbTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        InitUiLanguage(QStringLiteral("en"));
        dashboardfixture::AddProgramColumns();
    }
};

} // namespace indicatorsfixture
