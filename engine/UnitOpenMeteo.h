#pragma once
// Current outdoor temperature at a place from the Open-Meteo forecast
// service, cached per place for OpenMeteoIntervalMin minutes; when the
// service cannot be reached the last reading of the place serves, however
// old. Used from the read-cycle worker and the main thread alike.

#include "UnitHttpDownload.h"

#include <QDateTime>
#include <QString>

#include <functional>

struct TOpenMeteoTempCacheEntry {
    QString Key;
    QDateTime FetchedAt;
    double TemperatureC = 0.0;
    bool Valid = false;
};

// °C at the place; raises std::runtime_error (UTF-8 message) on failure.
double OpenMeteoTemp(double latitude, double longitude);

// "44.4268,26.1025": each coordinate with at most six decimals and a dot.
QString OpenMeteoCacheKey(double latitude, double longitude);

// The service's base address (scheme, host and optional port), a setting.
inline const QString kDefaultOpenMeteoBaseUrl = QStringLiteral("https://api.open-meteo.com");
QString OpenMeteoBaseUrl();
void SetOpenMeteoBaseUrl(const QString &baseUrl); // empty restores the default
// The answer is a few hundred bytes; anything near this is not the service.
constexpr qint64 kOpenMeteoMaxBytes = 64 * 1024;
// Bounds of one request; a dead service must not hold up the read cycle.
THttpTimeouts OpenMeteoTimeouts();
void SetOpenMeteoTimeouts(const THttpTimeouts &timeouts);

// For tests: empty the cache; replace the clock (empty restores it).
void ClearOpenMeteoCache();
void SetOpenMeteoClock(std::function<QDateTime()> now);
