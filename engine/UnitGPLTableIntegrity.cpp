/*
 * Quarantines out-of-order cells of the density table `GPLdenstemp` and provides the connection
 * and shape checks that the table migrations share. FindQuarantinedCells flags each positive data
 * cell that breaks strict growth along its row, or non-decrease down its column, against a
 * positive neighbour. QuarantinedContent sets the flagged cells to 0.
 * RunGPLDensityQuarantineMigration writes this change only while the stored table equals the
 * expected shipped content exactly; a table already equal to the quarantined content, or equal to
 * neither, is left untouched without error. TGplMigrationConnection opens a private connection
 * with a transaction already begun, so each migration must call Commit, and anything left
 * uncommitted rolls back when the connection is destroyed.
 */
#include "UnitGPLTableIntegrity.h"

#include "UnitUiLanguage.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace {

// These strings are written to the audit `reason` column, joined by ';' when a cell breaks both
// rules.
const QString kQuarantineReasonH = QStringLiteral("horizontal_nonincreasing_adjacent");
const QString kQuarantineReasonV = QStringLiteral("vertical_decrease_adjacent");

// The key is translated here, and the caller's handler then wraps the text in
// "gpl.density.error.table_migration".
[[noreturn]] void RaiseKey(const char *key)
{
    throw std::runtime_error(TranslateUiText(QString::fromLatin1(key)).toStdString());
}

// Reads a stored value as a number; false for NULL or text that is none.
bool CellNumber(const QVariant &v, double &out)
{
    // NULL, non-numeric text, NaN and infinities all fail, so such a cell makes the table match
    // neither expected content.
    if (v.isNull())
        return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    out = d;
    return true;
}

} // namespace

// ---- shared machinery ----------------------------------------------------------

TGplMigrationConnection::TGplMigrationConnection(const QString &dbFile)
{
    // The atomic counter gives every connection a distinct name in the process, so closing one
    // never removes another's registered connection.
    static std::atomic<int> counter{0};
    name_ = QStringLiteral("gpl_table_migration_%1").arg(++counter);
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    // The path is made absolute when the connection is built, so later changes of the working
    // directory do not matter.
    db_.setDatabaseName(QFileInfo(dbFile).absoluteFilePath());
    try {
        if (!db_.open())
            throw std::runtime_error(db_.lastError().text().toStdString());
        // SQLite waits up to 15 s for another connection's lock before this connection's
        // statements fail as busy.
        Exec(QStringLiteral("PRAGMA busy_timeout=15000"));
        if (!db_.transaction())
            throw std::runtime_error(db_.lastError().text().toStdString());
        inTransaction_ = true;
    } catch (...) {
        Close();
        throw;
    }
}

void TGplMigrationConnection::Close()
{
    if (inTransaction_)
        db_.rollback();
    inTransaction_ = false;
    db_.close();
    // db_ is emptied before removeDatabase, because Qt treats a connection as still in use while a
    // QSqlDatabase copy of it exists.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

TGplMigrationConnection::~TGplMigrationConnection()
{
    Close();
}

QSqlQuery TGplMigrationConnection::Exec(const QString &sql, const QVariantMap &values)
{
    QSqlQuery q(db_);
    if (!q.prepare(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
    // Keys are given without the colon, which is added here. For example, {"name", x} binds
    // `:name` in the SQL.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        q.bindValue(QLatin1Char(':') + it.key(), it.value());
    // Every prepare or exec error throws, and callers rely on that to abandon the whole
    // transaction.
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
    return q;
}

bool TGplMigrationConnection::TableExists(const QString &name)
{
    QSqlQuery q = Exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=:table_name"),
                       {{QStringLiteral("table_name"), name}});
    return q.next();
}

void TGplMigrationConnection::Commit()
{
    // After a failed commit, inTransaction_ stays true, so Close still rolls back.
    if (!db_.commit())
        throw std::runtime_error(db_.lastError().text().toStdString());
    inTransaction_ = false;
}

void TGplMigrationConnection::Rollback()
{
    if (inTransaction_)
        db_.rollback();
    inTransaction_ = false;
}

bool GplTableHasPlainShape(TGplMigrationConnection &conn, int width)
{
    QSqlQuery q = conn.Exec(QStringLiteral("PRAGMA table_info(`GPLdenstemp`)"));
    int index = 0;
    while (q.next()) {
        // A column beyond the expected count fails at once.
        if (index >= width)
            return false;
        const QSqlRecord rec = q.record();
        // The type compares without case, so "real" passes, but the name must match exactly. A NOT
        // NULL column, a default value or a key column each break the shape.
        if (rec.value(QStringLiteral("name")).toString() != GplColumnName(index)
            || rec.value(QStringLiteral("type")).toString().toUpper() != QLatin1String("REAL")
            || rec.value(QStringLiteral("notnull")).toInt() != 0
            || !rec.value(QStringLiteral("dflt_value")).isNull()
            || rec.value(QStringLiteral("pk")).toInt() != 0)
            return false;
        ++index;
    }
    // Too few columns fail. A missing table yields no rows, so any width above 0 fails.
    return index == width;
}

QString GplColumnName(int index)
{
    // For example, 0 gives "temp" and 3 gives "c3".
    return index == 0 ? QStringLiteral("temp") : QStringLiteral("c%1").arg(index);
}

// Bits 3 give both reasons joined by ';'; bits 0 give an empty string.
QString QuarantineReasonText(int bits)
{
    QStringList parts;
    if (bits & 1)
        parts << kQuarantineReasonH;
    if (bits & 2)
        parts << kQuarantineReasonV;
    return parts.join(QLatin1Char(';'));
}

QVector<TGplQuarantineCell> FindQuarantinedCells(const TGPLTable &shipped)
{
    QVector<TGplQuarantineCell> cells;
    const int rows = shipped.size();
    // Row 0 is the header and column 0 the temperature, so both are skipped. A row shorter than
    // the header is scanned only to its own width.
    for (int r = 1; r < rows; ++r) {
        const QVector<double> &row = shipped.at(r);
        const int width = row.size();
        for (int c = 1; c < width; ++c) {
            const double v = row.at(c);
            // Zero, negative and NaN cells count as empty: they are never flagged and never serve
            // as neighbours.
            if (!(v > 0))
                continue;
            int bits = 0;
            // Along a row, values must strictly increase. For a row [t, 500, 500, 510], both c1
            // and c2 are flagged, since each fails against the other.
            if (c > 1 && row.at(c - 1) > 0 && !(v > row.at(c - 1)))
                bits |= 1;
            if (c + 1 < width && row.at(c + 1) > 0 && !(row.at(c + 1) > v))
                bits |= 1;
            // Down a column, equal values are allowed, but a decrease flags both cells. For
            // example, 520 above 519 flags each of them. The check starts at r > 1 because row 0
            // is the header.
            if (r > 1 && c < shipped.at(r - 1).size()) {
                const double above = shipped.at(r - 1).at(c);
                if (above > 0 && v < above)
                    bits |= 2;
            }
            if (r + 1 < rows && c < shipped.at(r + 1).size()) {
                const double below = shipped.at(r + 1).at(c);
                if (below > 0 && below < v)
                    bits |= 2;
            }
            if (bits)
                cells.append({r, c, bits});
        }
    }
    return cells;
}

TGPLTable QuarantinedContent(const TGPLTable &shipped)
{
    // The cells are found on the original content, so zeroing one cell does not change which
    // others are flagged.
    TGPLTable out = shipped;
    for (const TGplQuarantineCell &cell : FindQuarantinedCells(shipped))
        out[cell.row][cell.col] = 0.0;
    return out;
}

// Each value is written with 17 significant digits, so distinct doubles give distinct text. The
// hash therefore depends on every value, on the row order and on each row's length.
QString GplLogicalSha256(const TGPLTable &content)
{
    QByteArray text;
    for (const QVector<double> &row : content) {
        QStringList cells;
        for (double v : row)
            cells << QString::number(v, 'g', 17);
        text += cells.join(QLatin1Char(',')).toUtf8();
        text += '\n';
    }
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

const TGPLTable &ShippedGplTable()
{
    static const TGPLTable empty;
    return empty;
}

void RunGPLDensityQuarantineMigration(const QString &dbFile)
{
    RunGPLDensityQuarantineMigration(dbFile, ShippedGplTable());
}

void RunGPLDensityQuarantineMigration(const QString &dbFile, const TGPLTable &shipped)
{
    if (!QFileInfo::exists(dbFile))
        return;
    // Without an expected content nothing can match.
    if (shipped.isEmpty() || shipped.at(0).size() < 2)
        return;
    const int rowCount = shipped.size();
    const int width = shipped.at(0).size();
    try {
        TGplMigrationConnection conn(dbFile);
        // A table of another shape is left alone without error.
        if (!conn.TableExists(QStringLiteral("GPLdenstemp")) || !GplTableHasPlainShape(conn, width))
            return;

        const TGPLTable quarantined = QuarantinedContent(shipped);
        bool matchesShipped = true, matchesQuarantined = true;
        QVector<qint64> rowids;
        int read = 0;
        bool rowsLeft = false;
        {
            // The rowid is column 0, so each record has width + 1 columns.
            QSqlQuery q = conn.Exec(QStringLiteral("SELECT rowid,* FROM `GPLdenstemp` ORDER BY rowid"));
            while (q.next()) {
                const int r = read++;
                if (r >= rowCount || q.record().count() != width + 1) {
                    matchesShipped = matchesQuarantined = false;
                } else {
                    // rowids[r] is the stored rowid of row r. The UPDATEs target it, and it goes
                    // into the audit.
                    rowids.append(q.value(0).toLongLong());
                    for (int c = 0; c < width; ++c) {
                        double v = 0;
                        // A cell that is not a finite number rules out both matches.
                        if (c >= shipped.at(r).size() || !CellNumber(q.value(c + 1), v)) {
                            matchesShipped = matchesQuarantined = false;
                            break;
                        }
                        if (v != shipped.at(r).at(c))
                            matchesShipped = false;
                        if (v != quarantined.at(r).at(c))
                            matchesQuarantined = false;
                    }
                }
                // Once neither content can match, reading stops early. The one extra next() shows
                // whether more rows remained.
                if (!matchesShipped && !matchesQuarantined) {
                    rowsLeft = q.next();
                    break;
                }
            }
            // Too few or too many rows rule out both matches.
            if (read < rowCount || rowsLeft)
                matchesShipped = matchesQuarantined = false;
        }
        // When shipped has no flagged cells, both contents are equal, so the table matches the
        // quarantined one and nothing is written.
        if (matchesQuarantined || !matchesShipped)
            return; // already done, or edited by hand: left alone

        // The content is still the shipped one, yet a marker is present. This disagreement is
        // raised as an error instead of applying the migration a second time.
        if (conn.TableExists(QStringLiteral("schema_migrations"))) {
            QSqlQuery q = conn.Exec(QStringLiteral("SELECT 1 FROM schema_migrations WHERE name=:migration_name"),
                                    {{QStringLiteral("migration_name"), kGplQuarantineMigration}});
            if (q.next())
                RaiseKey("gpl.density.error.table_marker_conflict");
        }
        // Without IF NOT EXISTS, an existing backup table makes this fail, and the migration rolls
        // back.
        conn.Exec(QStringLiteral("CREATE TABLE %1 AS SELECT rowid AS original_rowid,* FROM `GPLdenstemp` ORDER BY rowid")
                      .arg(SqlIdent(kGplQuarantineBackup)));
        conn.Exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS `gpl_density_table_audit` (migration_name TEXT NOT NULL,"
            "row_index INTEGER NOT NULL,original_rowid INTEGER NOT NULL,temperature_c REAL NOT NULL,"
            "column_name TEXT NOT NULL,header_current_density REAL NOT NULL,old_value REAL NOT NULL,"
            "new_value REAL NOT NULL,reason TEXT NOT NULL,source_logical_sha256 TEXT NOT NULL,"
            "quarantined_logical_sha256 TEXT NOT NULL,applied_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
            "PRIMARY KEY(migration_name,row_index,column_name))"));
        // Both hashes go into every audit row, tying it to the exact content before and after the
        // quarantine.
        const QString sourceSha = GplLogicalSha256(shipped);
        const QString quarantinedSha = GplLogicalSha256(quarantined);
        // Cells come in row, then column order. They are the same cells that were zeroed in
        // `quarantined`, and rowids holds every row here because all rows matched.
        for (const TGplQuarantineCell &cell : FindQuarantinedCells(shipped)) {
            const QString column = GplColumnName(cell.col);
            const double old = shipped.at(cell.row).at(cell.col);
            conn.Exec(QStringLiteral(
                          "INSERT INTO `gpl_density_table_audit` (migration_name,row_index,original_rowid,"
                          "temperature_c,column_name,header_current_density,old_value,new_value,reason,"
                          "source_logical_sha256,quarantined_logical_sha256) VALUES(:migration_name,"
                          ":row_index,:original_rowid,:temperature,:column_name,:header,:old_value,"
                          ":new_value,:reason,:source_sha,:quarantined_sha)"),
                      {{QStringLiteral("migration_name"), kGplQuarantineMigration},
                       {QStringLiteral("row_index"), cell.row},
                       {QStringLiteral("original_rowid"), rowids.at(cell.row)},
                       {QStringLiteral("temperature"), shipped.at(cell.row).at(0)},
                       {QStringLiteral("column_name"), column},
                       {QStringLiteral("header"), shipped.at(0).at(cell.col)},
                       {QStringLiteral("old_value"), old},
                       {QStringLiteral("new_value"), 0.0},
                       {QStringLiteral("reason"), QuarantineReasonText(cell.reasonBits)},
                       {QStringLiteral("source_sha"), sourceSha},
                       {QStringLiteral("quarantined_sha"), quarantinedSha}});
            // The WHERE clause repeats the checked old value, so the cell changes only if it still
            // holds that value. Anything other than exactly one changed row raises an error and
            // rolls back.
            QSqlQuery u = conn.Exec(QStringLiteral("UPDATE `GPLdenstemp` SET %1=:new_value WHERE rowid=:original_rowid AND %1=:old_value")
                                        .arg(SqlIdent(column)),
                                    {{QStringLiteral("new_value"), 0.0},
                                     {QStringLiteral("original_rowid"), rowids.at(cell.row)},
                                     {QStringLiteral("old_value"), old}});
            if (u.numRowsAffected() != 1)
                RaiseKey("gpl.density.error.table_update_count");
        }
        conn.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations (name TEXT PRIMARY KEY,"
                                 "applied_at TEXT DEFAULT CURRENT_TIMESTAMP)"));
        conn.Exec(QStringLiteral("INSERT INTO schema_migrations(name) VALUES(:migration_name)"),
                  {{QStringLiteral("migration_name"), kGplQuarantineMigration}});
        // The zeroed cells, the backup, the audit rows and the marker become visible together at
        // this commit.
        conn.Commit();
    } catch (const std::exception &e) {
        // The connection has rolled back and closed by now.
        throw std::runtime_error(
            GplFormatKey("gpl.density.error.table_migration", {QString::fromUtf8(e.what())}).toStdString());
    }
}
