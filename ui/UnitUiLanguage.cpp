#include "UnitUiLanguage.h"
// Placeholder until the catalog reader lands.
const QString *TLanguageCatalog::Find(const QString &key) const
{
    auto it = index_.constFind(key);
    return it == index_.constEnd() ? nullptr : &entries_.at(it.value()).translation;
}
void TLanguageCatalog::Add(const QString &key, const QString &value)
{
    index_.insert(key, entries_.size());
    entries_.append({QStringLiteral("ui.%1").arg(entries_.size()), key, value});
}
QString TranslateUiText(const QString &text) { return text; }
