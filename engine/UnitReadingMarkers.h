#pragma once
// The value texts that stand for "no reading". A reader puts one in place of
// a formatted value; the dashboard shows it as a state (never as a number
// with a unit) and the history store never keeps it. Every place that must
// tell a marker from a reading asks IsReadingMarker.

#include <QString>

inline const QString kReadError = QStringLiteral("Read Error");
inline const QString kNotActive = QStringLiteral("Not active");
inline const QString kPending = QStringLiteral("Pending");
inline const QString kUnsupportedCommunication = QStringLiteral("Unsupported communication");
inline const QString kPlanErrorPrefix = QStringLiteral("Plan error: ");

// "Plan error: " followed by the reason.
QString PlanErrorText(const QString &reason);

// True for a marker, in English or in the current language ("Pending" is
// shown translated), blanks around it ignored. An empty text is no marker.
bool IsReadingMarker(const QString &valueText);

// The read cycle's status-line rule: only a failed device read ("Read
// Error") and an unknown communication type count as an error; a plan error
// is reported with its reason.
bool IsFailedDeviceRead(const QString &valueText);
