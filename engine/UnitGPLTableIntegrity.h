#pragma once
// One-time quarantine of the LPG density table: cells of the shipped
// `GPLdenstemp` that break its monotony are set to 0, but only while the table
// holds exactly the expected shipped content; a backup table, one audit row
// per cell and a `schema_migrations` marker are written in one transaction.

#include "UnitGPL.h"

#include <QSqlDatabase>
#include <QSqlQuery>

inline const QString kGplQuarantineMigration = QStringLiteral("gpl_density_quarantine_20261022_v1");
inline const QString kGplQuarantineBackup = QStringLiteral("GPLdenstemp_before_20261022");

struct TGplQuarantineCell {
    int row = 0;
    int col = 0;
    int reasonBits = 0; // 1 horizontal, 2 vertical
};

// "temp" for 0, "c" + index otherwise.
QString GplColumnName(int index);
QString QuarantineReasonText(int bits);
// Cells that form an adjacent violation with a positive neighbour, in
// ascending row, then column order.
QVector<TGplQuarantineCell> FindQuarantinedCells(const TGPLTable &shipped);
TGPLTable QuarantinedContent(const TGPLTable &shipped);
// Lower-case hex SHA-256 of a content's logical serialisation.
QString GplLogicalSha256(const TGPLTable &content);

// The content the table was shipped with before the quarantine. Our shipped
// database carries the final (API 15) table instead, so this is empty and the
// quarantine never applies to it.
const TGPLTable &ShippedGplTable();

// Runs the quarantine against ShippedGplTable().
void RunGPLDensityQuarantineMigration(const QString &dbFile);
// The machinery, with the expected shipped content as a parameter (tests use
// small contents). Raises std::runtime_error with the translated, wrapped
// "gpl.density.error.table_migration" text; the database is left unchanged.
void RunGPLDensityQuarantineMigration(const QString &dbFile, const TGPLTable &shipped);

// ---- shared by the table migrations ------------------------------------------
// A private connection on one file: busy time-out 15 s, a transaction started;
// rolled back unless committed, closed and removed when it goes.
class TGplMigrationConnection {
public:
    explicit TGplMigrationConnection(const QString &dbFile);
    ~TGplMigrationConnection();
    TGplMigrationConnection(const TGplMigrationConnection &) = delete;
    TGplMigrationConnection &operator=(const TGplMigrationConnection &) = delete;

    QSqlDatabase &db() { return db_; }
    // Prepares and runs sql with named values; throws with the driver's text.
    QSqlQuery Exec(const QString &sql, const QVariantMap &values = {});
    bool TableExists(const QString &name);
    void Commit();
    void Rollback();

private:
    void Close();

    QString name_;
    QSqlDatabase db_;
    bool inTransaction_ = false;
};

// PRAGMA table_info of `GPLdenstemp` is exactly temp, c1 ... c(width-1), all
// REAL, nullable, without default, not part of the key.
bool GplTableHasPlainShape(TGplMigrationConnection &conn, int width);
