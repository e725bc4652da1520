/*
 * Serves the outdoor temperature at a coordinate pair from a per-place cache, and fetches it from
 * the Open-Meteo forecast endpoint when the cached value is older than OpenMeteoIntervalMin
 * minutes. A fetch copies the timeouts under the lock and runs the HTTP request without it. It
 * then checks, in this order, the transport failure, the HTTP status, the body, the JSON and the
 * current.temperature_2m field, raising std::runtime_error at the first failure. A successful
 * fetch overwrites or appends the entry for that place, and a failed one falls back to whatever
 * value the cache holds for it. The cache, base URL, timeouts and test clock all sit behind one
 * mutex.
 */
#include "UnitOpenMeteo.h"

#include "functions4all.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <cmath>
#include <stdexcept>

namespace {

// One lock for the cache and the settings of this unit, never held across a
// network request.
QMutex g_lock;
// Gains one entry per distinct key and is emptied only by ClearOpenMeteoCache; each lookup and
// store scans it from the start.
QVector<TOpenMeteoTempCacheEntry> OpenMeteoTempCache;
QString g_baseUrl = kDefaultOpenMeteoBaseUrl;
THttpTimeouts g_timeouts{10000, 5000, 15000, 20000};
// Empty means the real UTC clock; only SetOpenMeteoClock replaces it.
std::function<QDateTime()> g_clock;

[[noreturn]] void Raise(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// Takes g_lock itself, and QMutex is not recursive, so callers must call it before they lock, as
// both cache functions below do.
QDateTime Now()
{
    QMutexLocker lock(&g_lock);
    return g_clock ? g_clock() : QDateTime::currentDateTimeUtc();
}

// With checkAge an entry counts only while it is younger than the interval: with an interval of 15
// and FetchedAt 870000 ms ago, the age is 14.5 minutes, a hit; at 900000 ms it is 15.0, a miss.
// Without checkAge any valid entry is taken, however old.
bool OpenMeteoCacheLookup(const QString &key, bool checkAge, double &temperature)
{
    const QDateTime now = Now();
    QMutexLocker lock(&g_lock);
    for (const TOpenMeteoTempCacheEntry &e : std::as_const(OpenMeteoTempCache)) {
        if (!e.Valid || e.Key != key)
            continue;
        if (checkAge) {
            const double ageMin = double(e.FetchedAt.msecsTo(now)) / 60000.0;
            if (ageMin >= double(OpenMeteoIntervalMin.load()))
                return false;
        }
        temperature = e.TemperatureC;
        return true;
    }
    return false;
}

// Overwrites the key's entry in place, so each place keeps a single entry; the timestamp comes
// from Now(), so a test clock controls when the entry ages out.
void OpenMeteoCacheStore(const QString &key, double temperature)
{
    const QDateTime now = Now();
    QMutexLocker lock(&g_lock);
    for (TOpenMeteoTempCacheEntry &e : OpenMeteoTempCache) {
        if (e.Key == key) {
            e.TemperatureC = temperature;
            e.FetchedAt = now;
            e.Valid = true;
            return;
        }
    }
    OpenMeteoTempCache.append(TOpenMeteoTempCacheEntry{key, now, temperature, true});
}

// The "error"/"reason" members of an error reply, or an empty text.
QString ApiErrorText(const QJsonObject &root)
{
    // Only a JSON boolean true counts; "error": 1 or "error": "true" gives an empty result.
    const QJsonValue error = root.value(QStringLiteral("error"));
    if (!error.isBool() || !error.toBool())
        return QString();
    QString reason = root.value(QStringLiteral("reason")).toString();
    if (reason.isEmpty())
        reason = QStringLiteral("unknown API error");
    return QStringLiteral("OpenMeteoTemp: Open-Meteo API error: ") + reason + QLatin1Char('.');
}

void OpenMeteoGet(QByteArray &body, int &status, QString &reason, const QString &url)
{
    // Copied under the lock so that the request, which may run until its timeouts expire, holds no
    // lock.
    THttpTimeouts timeouts;
    {
        QMutexLocker lock(&g_lock);
        timeouts = g_timeouts;
    }
    THttpTransfer t = HttpGet(url, THttpAccess::SystemProxy, timeouts, THttpProgress(), THttpSink(),
                              kOpenMeteoMaxBytes, THttpAddressCheck(), THttpBody::Text);
    auto code = [&t]() {
        QString c = QString::number(t.errorCode);
        if (!t.errorText.isEmpty())
            c += QStringLiteral(" (") + t.errorText + QLatin1Char(')');
        return c;
    };
    // Only transport failures raise here; any other outcome, an HTTP error status included,
    // returns its status, reason and body to the caller.
    if (t.failure == THttpTransfer::Failure::TooLarge)
        Raise(QStringLiteral("OpenMeteoTemp: the Open-Meteo response is larger than %1 bytes. URL: ")
                  .arg(kOpenMeteoMaxBytes)
              + url);
    if (t.failure == THttpTransfer::Failure::Request || t.failure == THttpTransfer::Failure::Redirect
        || t.failure == THttpTransfer::Failure::Cancelled)
        Raise(QStringLiteral("OpenMeteoTemp: Open-Meteo request failed. Network error ") + code()
              + QStringLiteral(". URL: ") + url);
    if (t.failure == THttpTransfer::Failure::Read)
        Raise(QStringLiteral("OpenMeteoTemp: could not read Open-Meteo response. Network error ")
              + code() + QLatin1Char('.'));
    body = std::move(t.body);
    status = t.status;
    reason = t.reason;
}

double FetchOpenMeteoTemp(double latitude, double longitude)
{
    QString base = OpenMeteoBaseUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString url = base + QStringLiteral("/v1/forecast?latitude=") + FloatToDotText(latitude)
                        + QStringLiteral("&longitude=") + FloatToDotText(longitude)
                        + QStringLiteral("&current=temperature_2m&temperature_unit=celsius");
    QByteArray body;
    int status = 0;
    QString reason;
    OpenMeteoGet(body, status, reason, url);

    const bool statusOk = HttpStatusIsWhole(status);
    QJsonParseError parseError;
    // parseError is filled only when fromJson runs, so it is read below only after the empty-body
    // check has already raised for a blank body.
    const QJsonDocument doc = body.trimmed().isEmpty()
                                  ? QJsonDocument()
                                  : QJsonDocument::fromJson(body, &parseError);
    // The service explains refused requests in its error reply; any other
    // answer outside 2xx (or a part of one) is a failure of the request itself.
    if (!statusOk) {
        if (doc.isObject()) {
            const QString apiError = ApiErrorText(doc.object());
            if (!apiError.isEmpty())
                Raise(apiError);
        }
        QString s = QString::number(status);
        if (!reason.isEmpty())
            s += QLatin1Char(' ') + reason;
        Raise(QStringLiteral("OpenMeteoTemp: Open-Meteo request failed with HTTP status ") + s
              + QStringLiteral(". URL: ") + url);
    }
    // Reached only with an accepted status; a blank body under a rejected status was already
    // reported above as an HTTP failure.
    if (body.trimmed().isEmpty())
        Raise(QStringLiteral("OpenMeteoTemp: Open-Meteo returned an empty response."));
    if (parseError.error != QJsonParseError::NoError)
        Raise(QStringLiteral("OpenMeteoTemp: invalid JSON response: ") + parseError.errorString()
              + QStringLiteral(" at offset ") + QString::number(parseError.offset) + QLatin1Char('.'));
    // A well-formed JSON array gives an empty object here, so it ends in the missing
    // current.temperature_2m error.
    const QJsonObject root = doc.object();
    const QString apiError = ApiErrorText(root);
    if (!apiError.isEmpty())
        Raise(apiError);
    const QJsonValue current = root.value(QStringLiteral("current"));
    const QJsonValue temp = current.isObject()
                                ? current.toObject().value(QStringLiteral("temperature_2m"))
                                : QJsonValue(QJsonValue::Undefined);
    if (temp.isUndefined())
        Raise(QStringLiteral("OpenMeteoTemp: JSON response does not contain current.temperature_2m."));
    // A JSON null is defined but not a double, so it raises here rather than as a missing field.
    if (!temp.isDouble())
        Raise(QStringLiteral("OpenMeteoTemp: current.temperature_2m in the JSON response is not a number."));
    return temp.toDouble();
}

} // namespace

QString OpenMeteoCacheKey(double latitude, double longitude)
{
    return FloatToDotText(latitude) + QLatin1Char(',') + FloatToDotText(longitude);
}

double OpenMeteoTemp(double latitude, double longitude)
{
    // Not-a-number coordinates are refused like those out of range.
    if (!std::isfinite(latitude) || latitude < -90.0 || latitude > 90.0)
        Raise(QStringLiteral("OpenMeteoTemp: Latitudine invalida. Valoarea trebuie sa fie intre -90 si 90."));
    if (!std::isfinite(longitude) || longitude < -180.0 || longitude > 180.0)
        Raise(QStringLiteral("OpenMeteoTemp: Longitudine invalida. Valoarea trebuie sa fie intre -180 si 180."));
    // Repairs the shared interval setting before it serves as the cache age limit.
    if (OpenMeteoIntervalMin.load() < 1)
        OpenMeteoIntervalMin = 15;
    const QString key = OpenMeteoCacheKey(latitude, longitude);
    double temperature = 0.0;
    if (OpenMeteoCacheLookup(key, true, temperature))
        return temperature;
    try {
        temperature = FetchOpenMeteoTemp(latitude, longitude);
        OpenMeteoCacheStore(key, temperature);
        return temperature;
    } catch (const std::exception &) {
        // Any std::exception, each Raise above included, falls back to the place's last value
        // regardless of its age; the error propagates only when the place has no entry at all.
        if (OpenMeteoCacheLookup(key, false, temperature))
            return temperature;
        throw;
    }
}

QString OpenMeteoBaseUrl()
{
    QMutexLocker lock(&g_lock);
    return g_baseUrl;
}

void SetOpenMeteoBaseUrl(const QString &baseUrl)
{
    QMutexLocker lock(&g_lock);
    // Blank or whitespace-only text restores the default; any other text is stored trimmed.
    g_baseUrl = baseUrl.trimmed().isEmpty() ? kDefaultOpenMeteoBaseUrl : baseUrl.trimmed();
}

THttpTimeouts OpenMeteoTimeouts()
{
    QMutexLocker lock(&g_lock);
    return g_timeouts;
}

void SetOpenMeteoTimeouts(const THttpTimeouts &timeouts)
{
    QMutexLocker lock(&g_lock);
    g_timeouts = timeouts;
}

void ClearOpenMeteoCache()
{
    QMutexLocker lock(&g_lock);
    OpenMeteoTempCache.clear();
}

void SetOpenMeteoClock(std::function<QDateTime()> now)
{
    QMutexLocker lock(&g_lock);
    g_clock = std::move(now);
}
