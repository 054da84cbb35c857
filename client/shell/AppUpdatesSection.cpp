/*
 * Asks the host for a newer version of the application, keeps what it found, and has the host
 * install it on request. `runCheck` fills `m_foundVersion` and `m_foundSummary`, `available` hands
 * them to QML as one map, and `runInstall` goes ahead only while a version is held. The flags
 * `m_checking` and `m_installing` shut out both operations while either runs, and outcomes reach
 * the user as toasts.
 */
#include "AppUpdatesSection.h"

#include "client/core/ApiError.h"
#include "client/core/AppUpdates.h"
#include "client/core/EngineServices.h"
#include "client/core/HostBridge.h"
#include "client/core/i18n/Formatting.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/ToastStore.h"

#include <nivola/BuildSettings.h>

#include <QDateTime>
#include <QJsonObject>

namespace nivola::client {

// The three services are kept as references, so they must outlive this object.
AppUpdatesSection::AppUpdatesSection(HostBridge& host, ToastStore& toasts, Localizer& localizer,
                                     QObject* parent)
    : QObject(parent), m_host(host), m_toasts(toasts), m_localizer(localizer)
{}

AppUpdatesSection::~AppUpdatesSection()
{
    *m_alive = false;
}

// QML's singleton hook: it returns the instance registered with the engine, so QML and C++ share
// one state.
AppUpdatesSection* AppUpdatesSection::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<AppUpdatesSection>(engine);
}

QString AppUpdatesSection::version()
{
    return QString::fromUtf8(build::kVersion);
}

bool AppUpdatesSection::configured() const
{
    return m_host.isPresent();
}

QVariantMap AppUpdatesSection::available() const
{
    // An empty version is the mark for no update.
    if (m_foundVersion.isEmpty())
        return {};
    return {{QStringLiteral("version"), m_foundVersion}, {QStringLiteral("summary"), m_foundSummary}};
}

QString AppUpdatesSection::summary(const QString& pubDate, const QString& notes) const
{
    // Blank input adds no part. A blank `pubDate` with the notes " Fixes " gives "Fixes"; if both
    // are blank, the fallback text is used.
    QStringList parts;
    if (!pubDate.trimmed().isEmpty()) {
        // Text that is not a date comes back unchanged from the formatter.
        const QString shown = formatting::dateTime(pubDate.trimmed(), m_localizer.locale());
        parts << m_localizer.translate(QStringLiteral("settings.updates.publishedAt"),
                                       {{QStringLiteral("value"), shown}});
    }
    if (!notes.trimmed().isEmpty())
        parts << notes.trimmed();
    if (parts.isEmpty())
        return m_localizer.translate(QStringLiteral("settings.updates.fallbackSummary"));
    return parts.join(QLatin1Char(' '));
}

QCoro::Task<> AppUpdatesSection::runCheck()
{
    if (m_checking || m_installing)
        co_return;
    if (!m_host.isPresent()) {
        m_toasts.info(m_localizer.translate(QStringLiteral("settings.toast.updaterUnavailable")));
        co_return;
    }
    // The copy outlives this object, so after the wait it can tell whether the members still
    // exist.
    const auto alive = m_alive;
    m_checking = true;
    emit changed();
    const HostReply reply = co_await checkForAppUpdate(m_host);
    if (!*alive)
        co_return;
    m_checking = false;
    // After a failed check, an update found earlier stays on offer; only a good reply replaces or
    // clears it.
    if (!reply.isOk()) {
        // The host's own words are for its log; the user gets the section's text.
        m_toasts.error(
            m_localizer.describeApiError(ApiError{}, QStringLiteral("settings.toast.updateCheckFailed")));
    } else if (!reply.value().isObject()) {
        // A good reply that holds no object means there is no newer version, so an earlier find is
        // dropped.
        m_foundVersion.clear();
        m_foundSummary.clear();
        m_toasts.success(m_localizer.translate(QStringLiteral("settings.toast.updateAlreadyCurrent")));
    } else {
        const QJsonObject info = reply.value().toObject();
        m_foundVersion = info.value(QLatin1StringView("version")).toString();
        m_foundSummary = summary(info.value(QLatin1StringView("pubDate")).toString(),
                                 info.value(QLatin1StringView("notes")).toString());
        m_toasts.info(m_localizer.translate(QStringLiteral("settings.toast.updateReady"),
                                            {{QStringLiteral("version"), m_foundVersion}}));
    }
    emit changed();
}

QCoro::Task<> AppUpdatesSection::runInstall()
{
    if (m_checking || m_installing || m_foundVersion.isEmpty())
        co_return;
    const auto alive = m_alive;
    m_installing = true;
    emit changed();
    m_toasts.info(m_localizer.translate(QStringLiteral("settings.toast.updateInstallStarting"),
                                        {{QStringLiteral("version"), m_foundVersion}}));
    const HostReply reply = co_await installAppUpdate(m_host);
    if (!*alive)
        co_return;
    // On success the application restarts; the button only comes back after a failure.
    if (!reply.isOk()) {
        m_installing = false;
        m_toasts.error(
            m_localizer.describeApiError(ApiError{}, QStringLiteral("settings.toast.updateInstallFailed")));
        emit changed();
    }
}

} // namespace nivola::client
