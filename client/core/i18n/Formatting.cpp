/*
 * Formats dates, times and numbers, and compares and lowercases texts, by the rules of one of two
 * languages; any locale other than "en" is treated as Turkish. The date functions share one path:
 * the ISO text is parsed, moved to local time and written with a pattern chosen by language.
 * Comparison goes through ICU collators kept in a cache, and relative times take their "just now"
 * text from the catalogue.
 */
#include "Formatting.h"

#include "Catalogue.h"

#include <QHash>
#include <QLocale>

#include <memory>
#include <unicode/ucol.h>

namespace nivola::client::formatting {

namespace {

bool isEnglish(const QString& locale)
{
    return locale == QLatin1String("en");
}

const QLocale& qtLocale(const QString& locale)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    static const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    return isEnglish(locale) ? english : turkish;
}

struct CollatorDeleter
{
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorDeleter>;

// Primary strength ignores case and accents while keeping letters that the language treats as
// separate (Turkish ç, ğ, ı, ö, ş, ü).
UCollator* collator(const QString& locale)
{
    // The cache owns the collators and callers only borrow the pointer. Values are shared_ptr
    // because QHash needs copyable ones. The hash has no lock, so calls from different threads
    // must not overlap.
    static QHash<QString, std::shared_ptr<UCollator>> cache;
    auto it = cache.find(locale);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* created = ucol_open(isEnglish(locale) ? "en_US" : "tr_TR", &status);
        // A failure is not cached: this call returns null, compare() falls back to Qt's
        // comparison, and the next call tries to open the collator again.
        if (U_FAILURE(status) || !created)
            return nullptr;
        ucol_setStrength(created, UCOL_PRIMARY);
        // Digit runs compare by value, so "room 2" sorts before "room 10".
        ucol_setAttribute(created, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        it = cache.insert(locale, std::shared_ptr<UCollator>(created, CollatorDeleter{}));
    }
    return it->get();
}

QDateTime parse(const QString& isoText)
{
    QDateTime value = QDateTime::fromString(isoText, Qt::ISODateWithMs);
    if (!value.isValid())
        value = QDateTime::fromString(isoText, Qt::ISODate);
    // Everything is shown in the machine's time zone: 2024-05-01T22:30:00Z becomes 01:30 on 2 May
    // at UTC+3. Invalid text gives an invalid QDateTime, which callers test for.
    return value.isValid() ? value.toLocalTime() : QDateTime();
}

QString formatted(const QString& isoText, const QString& locale, const char* english, const char* turkish)
{
    const QDateTime value = parse(isoText);
    if (!value.isValid())
        return isoText;
    return qtLocale(locale).toString(value, QString::fromLatin1(isEnglish(locale) ? english : turkish));
}

// The sign picks the direction and the absolute value is printed: -5 with "minute" gives "5
// minutes ago" or "5 dakika önce". The unit must be a key of the Turkish table below, or the
// Turkish word comes out empty. Turkish nouns stay singular after a number, so only English adds
// an "s".
QString relativeUnit(qint64 amount, const char* unit, const QString& locale)
{
    const qint64 count = qAbs(amount);
    const bool past = amount < 0;
    if (isEnglish(locale)) {
        const QString word = QString::fromLatin1(unit) + (count == 1 ? QString() : QStringLiteral("s"));
        return past ? QStringLiteral("%1 %2 ago").arg(count).arg(word)
                    : QStringLiteral("in %1 %2").arg(count).arg(word);
    }
    static const QHash<QString, QString> turkishUnits{
        {QStringLiteral("minute"), QStringLiteral("dakika")},
        {QStringLiteral("hour"), QStringLiteral("saat")},
        {QStringLiteral("day"), QStringLiteral("gün")},
    };
    const QString word = turkishUnits.value(QString::fromLatin1(unit));
    return past ? QStringLiteral("%1 %2 önce").arg(count).arg(word)
                : QStringLiteral("%1 %2 sonra").arg(count).arg(word);
}

} // namespace

int compare(const QString& a, const QString& b, const QString& locale)
{
    UCollator* c = collator(locale);
    if (!c)
        return QString::compare(a, b, Qt::CaseInsensitive);
    const UCollationResult result =
        ucol_strcoll(c, reinterpret_cast<const UChar*>(a.utf16()), static_cast<int32_t>(a.size()),
                     reinterpret_cast<const UChar*>(b.utf16()), static_cast<int32_t>(b.size()));
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

QString toLower(const QString& text, const QString& locale)
{
    return qtLocale(locale).toLower(text);
}

QString date(const QString& isoText, const QString& locale)
{
    return formatted(isoText, locale, "MMMM dd, yyyy", "dd MMMM yyyy");
}

QString time(const QString& isoText, const QString& locale)
{
    return formatted(isoText, locale, "hh:mm AP", "HH:mm");
}

QString dateTime(const QString& isoText, const QString& locale)
{
    return formatted(isoText, locale, "MMM d, yyyy, h:mm AP", "d MMM yyyy HH:mm");
}

QString number(double value, const QString& locale)
{
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3 in English and 0,3
    // in Turkish.
    return qtLocale(locale).toString(value, 'g', 15);
}

QString relativeTime(const QString& isoText, const QDateTime& now, const QString& locale)
{
    const QDateTime value = parse(isoText);
    const QString justNow =
        Catalogue::instance().lookup(locale, QStringLiteral("notifications.time.justNow"));
    if (!value.isValid())
        return justNow;
    const qint64 seconds = now.secsTo(value); // negative: in the past
    if (qAbs(seconds) < 60)
        return justNow;
    // Each division truncates toward zero, so only full units count on both sides: -119 seconds is
    // -1 minute, "1 minute ago".
    const qint64 minutes = seconds / 60;
    if (qAbs(minutes) < 60)
        return relativeUnit(minutes, "minute", locale);
    const qint64 hours = minutes / 60;
    if (qAbs(hours) < 24)
        return relativeUnit(hours, "hour", locale);
    const qint64 days = hours / 24;
    if (qAbs(days) < 7) {
        // Days are full 24-hour spans, not calendar dates: -90000 seconds gives -1500 minutes, -25
        // hours and -1 day, so "yesterday", while 20 hours ago stays in hours even across
        // midnight.
        if (days == -1)
            return isEnglish(locale) ? QStringLiteral("yesterday") : QStringLiteral("dün");
        if (days == 1)
            return isEnglish(locale) ? QStringLiteral("tomorrow") : QStringLiteral("yarın");
        return relativeUnit(days, "day", locale);
    }
    // From seven full days on, in either direction, the local date is shown without its year.
    return qtLocale(locale).toString(value, QString::fromLatin1(isEnglish(locale) ? "MMM dd" : "dd MMM"));
}

} // namespace nivola::client::formatting
