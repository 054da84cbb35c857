#pragma once

#include <QDateTime>
#include <QString>

// Locale-aware formatting for "en" (formatted as en-US) and "tr" (tr-TR). Collators and locales
// are built once per locale and cached.
namespace nivola::client::formatting {

// Alphabetical order: case and accents ignored, digit runs compared as numbers. Negative, zero
// or positive like strcmp.
[[nodiscard]] int compare(const QString& a, const QString& b, const QString& locale);
[[nodiscard]] QString toLower(const QString& text, const QString& locale);

// Dates take ISO 8601 text; text that is not a valid date comes back unchanged.
[[nodiscard]] QString date(const QString& isoText, const QString& locale);
[[nodiscard]] QString time(const QString& isoText, const QString& locale);
[[nodiscard]] QString dateTime(const QString& isoText, const QString& locale);
[[nodiscard]] QString number(double value, const QString& locale);
// "Just now" within a minute either side (and for invalid dates), then minutes, hours, days
// below a week, then day and short month.
[[nodiscard]] QString relativeTime(const QString& isoText, const QDateTime& now, const QString& locale);

} // namespace nivola::client::formatting
