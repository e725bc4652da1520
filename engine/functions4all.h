#pragma once
// Shared types, the database layer over the two SQLite files and the small
// text, number and dialog helpers used by every subsystem.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>

using dsa = QStringList;            // one row of texts
using dasa = QVector<dsa>;          // a table of rows
using arr_dasa = QVector<dasa>;
using dfa = QVector<double>;
using arr_word = QVector<quint16>;

// Colours are kept as the stored numbers: $00BBGGRR, as the database holds them.
using TColor = qint32;
namespace colors {
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000,
                 clOlive = 0x008080, clNavy = 0x800000, clPurple = 0x800080,
                 clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0,
                 clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                 clWhite = 0xFFFFFF, clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6,
                 clCream = 0xF0FBFF, clMedGray = 0xA4A0A0, clNone = 0x1FFFFFFF,
                 clDefault = 0x20000000;
} // namespace colors

// File names, relative to the working directory (the program's folder).
inline const QString kAppDatabase = QStringLiteral("4511modbus.db3");
inline const QString kHistoryDatabase = QStringLiteral("istoric.db3");

// ---- database layer ----------------------------------------------------------
// Each thread keeps one connection per database file, opened on first use,
// reused by its later calls and closed when the thread ends; a file deleted
// or replaced under the program is opened again. Every call is one
// transaction. Silent calls: failures roll back and give an empty or short result. Only a
// missing SQLite driver escapes, as std::runtime_error.
void DbSelect(dasa &rows, const QString &sql);
void DbExec(const QString &sql);
void DbExecGetId(QString &id, const QString &sql);
void DbSelectFile(dasa &rows, const QString &fileName, const QString &sql);
void DbExecFile(const QString &fileName, const QString &sql);
void HistorySelect(dasa &rows, const QString &sql);
void HistoryExec(const QString &sql);
// Reporting calls: false and the failure's message.
bool DbTryExec(const QString &sql, QString &error);
// The same, with the number of rows the statement changed (an UPDATE whose
// row is gone runs without error and changes none).
bool DbTryExecChanged(const QString &sql, int &changed, QString &error);
bool DbInsertGetId(const QString &sql, QString &newId, QString &error);
bool DbExecBatch(const QStringList &statements, QString &error);
// The reporting calls on any file (history and migrations use them).
bool DbTryExecFile(const QString &fileName, const QString &sql, QString &error);
bool DbExecBatchFile(const QString &fileName, const QStringList &statements, QString &error);
// A query that reports: false with the message when it could not run (a
// busy or broken file), so "no rows" and "could not read" differ.
bool DbTrySelectFile(dasa &rows, const QString &fileName, const QString &sql, QString &error);
// Several queries of the application database in one transaction, so that
// they see the file in one state: the rows of each in turn, in one table.
bool DbTrySelectTogether(dasa &rows, const QStringList &statements, QString &error);
// Closes this thread's connections (they are opened again on the next call).
void CloseThreadDatabaseConnections();
// Whether the write lock of a file can be had within `waitMs`: Busy when
// another connection holds it, Failed (with the message) when the file
// cannot be opened or is not a database. Nothing is changed.
enum class TDbWriteProbe { Free, Busy, Failed };
TDbWriteProbe ProbeDatabaseWrite(const QString &fileName, int waitMs, QString &error);
// Changes whenever a commit (from any connection or program) may have
// changed the file, or the file was replaced: its identity, size, time and
// the commit counter in its header. Empty when it cannot be read. Taken
// before a read, it lets a caller keep what it read until the stamp moves.
QString DbFileStamp(const QString &fileName);
// How long this thread's connection to `fileName` waits for a lock another
// connection holds (15 s unless set), from now until the thread ends.
void DbSetLockWait(const QString &fileName, int waitMs);
// Whether a change to the file could be written (the file and its folder
// writable, the journal possible): a change made and rolled back. False with
// the message otherwise; the file is left as it was.
bool DbCheckWritable(const QString &fileName, QString &error);

// ---- vector state ------------------------------------------------------------
// Qt's string hashing can return with the upper halves of the vector
// registers dirty; on some processors plain floating-point code then runs
// several times slower until they are cleared. Called where numeric work
// follows Qt work (the database layer's exits, the models' entries). A no-op
// on processors without AVX.
void ClearVectorState();

// ---- text and number helpers --------------------------------------------
QString SqlQuote(const QString &text);
// `name` with backticks doubled, in backticks: for identifiers built from text.
QString SqlIdent(const QString &name);
// Text `col` of a row; empty when the row is shorter. Rows of the indicator
// tables are read by the column names of UnitIndicatorSchema.h.
inline QString Cell(const dsa &row, int col) { return col >= 0 && col < row.size() ? row.at(col) : QString(); }
// Text `col` of row `row`, or `def` outside the table.
QString TableCell(const dasa &rows, int row, int col, const QString &def = QString());
// The number format in use: the default QLocale, set to the system's at
// start-up and pinned by tests. Group separators are never accepted.
QLocale NumberLocale();
// What the number texts take from NumberLocale(), kept per thread and taken
// again when the default locale changes: asking the system locale for a
// separator costs more than formatting the number.
struct TNumberSeparators {
    QString decimalPoint;
    QString negativeSign;
    // Digits 0-9 and no number option but the group separator ones: the C
    // locale's text of a number differs from this one's only by the separators.
    bool plain = false;
};
const TNumberSeparators &NumberSeparators();
bool TryParseFloat(const QString &text, double &value);
// Formats with the system's decimal separator.
QString FormatFloat(double value, int decimals);
bool IsLettersOnly(const QString &text);
bool IsAllDigits(const QString &text);
QString JoinComma(const QStringList &items);
TColor StrToColorDef(const QString &text, TColor def);
// The colour text StrToColorDef reads back: a colour name ("clWhite") for the
// named colours, else "$" and eight hexadecimal digits ($00BBGGRR).
QString ColorToString(TColor color);
float ClampPercent(float percent);
float ValueToPercent(float value, float min, float max);
float PercentOfRange(float min, float max, float percent);
QString FloatToDotText(double value);
// Trims characters below code 33 at both ends, as the stored texts need.
QString TrimCtl(const QString &text);
// Local date and time in the system's short date and long time format, as
// the bookkeeping columns (`applied_at`, `created_at`, `updated_at`) take it.
QString FormatSystemDateTime(const QDateTime &when);
QString NowSystemDateTimeText();

// ---- questions and messages an engine routine must show -----------------
// The app fills this with real dialogs; tests fill it with scripted answers.
class IUserPrompter {
public:
    virtual ~IUserPrompter() = default;
    virtual bool AskYesNo(const QString &caption, const QString &message) = 0;
    virtual void ShowMessage(const QString &text) = 0;
};
void SetUserPrompter(IUserPrompter *prompter);
IUserPrompter *UserPrompter();
// Yes/No question: the trimmed message, two line breaks, the translated
// "Continue?"; true only on Yes. Without a prompter the answer is No.
bool ConfirmContinue(const QString &caption, const QString &message);
void OneLineMess(const QString &text);

// ---- settings row and settings state ------------------------------------
extern std::atomic<bool> AutoReadEnabled;
extern std::atomic<bool> InTimer;
extern std::atomic<bool> ThreadRunning;
extern std::atomic<int> TcpTimeoutMs;
extern std::atomic<int> IndicatorScaling;
extern std::atomic<bool> ServiceModeActive;
extern std::atomic<bool> ServiceModeAuto;
extern std::atomic<int> OpenMeteoIntervalMin;
// Texts are read and written on the main thread only.
extern QString ComPortText;
extern QString UpdateUrl;
extern const QString DefaultUpdateUrl;

bool TextIsTrue(const QString &text);
// Column test on "4511modbus.db3"; ColumnExistsInFile asks another file
// (the history tables live in "istoric.db3").
// `readOk` (when given) is false when the table could not be read: the
// column's presence is then unknown and the result is false.
bool ColumnExists(const QString &table, const QString &column, bool *readOk = nullptr);
// Whether "4511modbus.db3" has a table of exactly this name; false when it
// cannot be read.
bool TableExists(const QString &table);
bool ColumnExistsInFile(const QString &fileName, const QString &table, const QString &column,
                        bool *readOk = nullptr);
void EnsureServiceModeAutoColumn();
void ReadServiceModeAuto();
void WriteServiceModeAuto(bool enabled);
void EnsureOpenMeteoIntervalColumn();
void ReadOpenMeteoInterval();
void WriteOpenMeteoInterval(int minutes);
void EnsureUpdateUrlColumn();
void ReadUpdateUrl();
void WriteUpdateUrl(const QString &url);
void ReadHaltRover();
// Steps 3 and 4 of loading the settings at the main window's creation.
void ReadTcpTimeoutAndScaling();
#include "functions4all_transform.h"
