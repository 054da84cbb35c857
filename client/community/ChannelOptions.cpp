/*
 * Holds the fixed choices for slowmode, notification level and muting, and turns a slowmode value
 * into a label and a mute choice into the value to send. Labels are kept as catalogue keys; only
 * slowmodeLabel looks one up for a locale. The level and mute lists are built on first use and
 * live until the program ends, so the references handed out stay valid.
 */
#include "ChannelOptions.h"

#include "client/core/i18n/Catalogue.h"

#include <cmath>

namespace nivola::client {

namespace {

constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 3600;
constexpr qint64 kForeverDays = 100 * 365;

// Rounds to the nearest whole unit, halves away from zero: 90 seconds are 1.5 minutes and give 2.
qint64 roundedDivision(qint64 value, qint64 unit)
{
    return std::llround(double(value) / double(unit));
}

} // namespace

QList<qint64> slowmodeChoices()
{
    // The settings dialog uses indexes into this list and shows a value it does not contain as
    // index 0, so off has to stay first.
    return {0, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 21600};
}

// The limits are tested in ascending order, before any rounding: 59 stays in seconds, 60 is 1
// minute, 3599 rounds to 60 minutes and 3600 is 1 hour. Negative values count as off.
SlowmodeLabel slowmodeLabelKey(qint64 seconds)
{
    if (seconds <= 0)
        return {QStringLiteral("channelSidebar.modal.slowmodeOff"), {}};
    if (seconds < kMinute)
        return {QStringLiteral("channelSidebar.modal.slowmodeSeconds"), {{QStringLiteral("count"), seconds}}};
    if (seconds < kHour)
        return {QStringLiteral("channelSidebar.modal.slowmodeMinutes"),
                {{QStringLiteral("count"), roundedDivision(seconds, kMinute)}}};
    return {QStringLiteral("channelSidebar.modal.slowmodeHours"),
            {{QStringLiteral("count"), roundedDivision(seconds, kHour)}}};
}

QString slowmodeLabel(qint64 seconds, const QString& locale)
{
    const SlowmodeLabel label = slowmodeLabelKey(seconds);
    return Catalogue::instance().lookup(locale, label.key, label.parameters);
}

const QList<NotificationLevelChoice>& notificationLevels()
{
    static const QList<NotificationLevelChoice> levels{
        {QStringLiteral("Default"), QStringLiteral("channelSidebar.notifications.Default"),
         QStringLiteral("channelSidebar.notifications.success.Default")},
        {QStringLiteral("AllMessages"), QStringLiteral("channelSidebar.notifications.AllMessages"),
         QStringLiteral("channelSidebar.notifications.success.AllMessages")},
        {QStringLiteral("MentionsOnly"), QStringLiteral("channelSidebar.notifications.MentionsOnly"),
         QStringLiteral("channelSidebar.notifications.success.MentionsOnly")},
        {QStringLiteral("Nothing"), QStringLiteral("channelSidebar.notifications.Nothing"),
         QStringLiteral("channelSidebar.notifications.success.Nothing")},
    };
    return levels;
}

// The last two choices both lack minutes, so mutedUntil tells them apart by key; a new choice
// without minutes would be treated like "clear" unless it gets a branch there.
const QList<MuteChoice>& muteChoices()
{
    static const QList<MuteChoice> choices{
        {QStringLiteral("m15"), 15, QStringLiteral("channelSidebar.muteSubmenu.m15"),
         QStringLiteral("channelSidebar.muteSubmenu.success.m15")},
        {QStringLiteral("h1"), 60, QStringLiteral("channelSidebar.muteSubmenu.h1"),
         QStringLiteral("channelSidebar.muteSubmenu.success.h1")},
        {QStringLiteral("h8"), 480, QStringLiteral("channelSidebar.muteSubmenu.h8"),
         QStringLiteral("channelSidebar.muteSubmenu.success.h8")},
        {QStringLiteral("d1"), 1440, QStringLiteral("channelSidebar.muteSubmenu.d1"),
         QStringLiteral("channelSidebar.muteSubmenu.success.d1")},
        {QStringLiteral("forever"), std::nullopt, QStringLiteral("channelSidebar.muteSubmenu.forever"),
         QStringLiteral("channelSidebar.muteSubmenu.success.forever")},
        {QStringLiteral("clear"), std::nullopt, QStringLiteral("channelSidebar.muteSubmenu.clear"),
         QStringLiteral("channelSidebar.muteSubmenu.success.clear")},
    };
    return choices;
}

std::optional<QJsonValue> mutedUntil(const QString& choiceKey, const QDateTime& now)
{
    // Converted first so that the text carries the UTC marker whatever time zone the caller's
    // clock uses. For "h8", 480 minutes become 28800 seconds.
    const QDateTime utc = now.toUTC();
    for (const MuteChoice& choice : muteChoices()) {
        if (choice.key != choiceKey)
            continue;
        if (choice.minutes)
            return QJsonValue(utc.addSecs(*choice.minutes * kMinute).toString(Qt::ISODateWithMs));
        if (choice.key == QLatin1String("forever"))
            return QJsonValue(utc.addDays(kForeverDays).toString(Qt::ISODateWithMs));
        // A JSON null is a value to send, unlike the empty optional below, which means that no
        // choice has this key.
        return QJsonValue(QJsonValue::Null);
    }
    return std::nullopt;
}

} // namespace nivola::client
