#pragma once
// Language catalogs, translation of user-visible texts and the interface
// preferences (language, text size) stored in the application database.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// One loaded catalog: key -> translation, in file order.
class TLanguageCatalog {
public:
    struct Entry {
        QString id;          // "ui." + 0-based position
        QString source;      // the key
        QString translation; // empty counts as absent
    };
    const QString *Find(const QString &key) const;
    int Count() const { return entries_.size(); }
    const QVector<Entry> &Entries() const { return entries_; }
    void Add(const QString &key, const QString &value);

private:
    QVector<Entry> entries_;
    QHash<QString, int> index_;
};

// Safe from any thread once InitUiLanguage has run: the catalogs are then
// read-only and no lock is taken.
QString TranslateUiText(const QString &text);
void InitUiLanguage(const QString &code);
QString CurrentLanguageCode();
// Changes whenever a catalog is loaded or freed, so that what was worked out
// from translated texts can tell it is out of date.
quint64 UiLanguageGeneration();
QString LastLanguageError();
QString LanguageCatalogFolder();
bool IsValidLanguageCode(const QString &code);
// Throws std::runtime_error with the text to report.
std::unique_ptr<TLanguageCatalog> ReadLanguageCatalog(const QString &path, QString &code,
                                                      QString &name);
// Frees both catalogs and clears the state (program end, tests).
void DoneUiLanguage();
// Started once by InitUiLanguage: the key handler and the layout service
// live in the widget layer, which registers them here. Registering a
// starter arms it again for the next InitUiLanguage.
void SetUiWindowServicesStarter(std::function<void()> starter);
// Tests point the catalog folder elsewhere; empty restores the default.
void SetLanguageCatalogFolderOverride(const QString &folder);
// Qt's own dialog and edit texts are answered from the catalogs for these
// translation contexts only (the library's standard texts).
bool IsUiStandardTextContext(const char *context);

// ---- interface preferences ----
int CurrentTextScale();
int SavedTextScale();
bool IsSupportedTextScale(int scale); // 100, 125, 150 or 175
bool AccessUiPreferences(bool write, QString &code, QString &error, int scale);
void ReadSavedLanguage(QString &code);
int ReadSavedTextScale();
bool SaveUiPreferences(const QString &code, QString &error, int scale);
void ListLanguageCatalogs(QStringList &codes, QStringList &names);
