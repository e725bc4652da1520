/*
 * Tells the texts that mean "no reading" from readings. IsReadingMarker trims blanks and control
 * characters, then accepts each whole marker in English or translated, and any text starting with
 * the plan-error prefix in either language.
 */
#include "UnitReadingMarkers.h"

#include "UnitUiLanguage.h"
#include "functions4all.h"

#include <array>

QString PlanErrorText(const QString &reason) { return kPlanErrorPrefix + reason; }

bool IsReadingMarker(const QString &valueText)
{
    const QString v = TrimCtl(valueText);
    if (v.isEmpty())
        return false;
    const std::array<const QString *, 4> whole = {&kReadError, &kNotActive, &kPending, &kUnsupportedCommunication};
    for (const QString *m : whole)
        if (v == *m || v == TranslateUiText(*m))
            return true;
    // A plan error without a reason trims to "Plan error:": still no value.
    for (const QString &prefix : {kPlanErrorPrefix, TranslateUiText(kPlanErrorPrefix)})
        if (v.startsWith(prefix) || v == TrimCtl(prefix))
            return true;
    return false;
}

// Exact, untrimmed and English only: a translated or padded "Read Error" is not counted.
bool IsFailedDeviceRead(const QString &valueText)
{
    return valueText == kReadError || valueText == kUnsupportedCommunication;
}
