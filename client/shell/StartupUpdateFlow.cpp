/*
 * Runs the startup update as one coroutine that asks the host for an update, has it installed and
 * publishes where it stands through changed(). Each start() with a host gets its own Run, shared
 * by the coroutine, the safety timer and the progress handler, so one cancelled flag silences all
 * three. Progress events arrive beside the awaited install and only redraw the download state. The
 * answers to the check and the install decide whether the flow goes idle or ends in an error.
 */
#include "StartupUpdateFlow.h"

#include "client/core/AppUpdates.h"
#include "client/core/EngineServices.h"
#include "client/core/HostBridge.h"
#include "client/core/Scheduler.h"
#include "client/core/i18n/Localizer.h"

#include <QJsonObject>
#include <QLoggingCategory>

#include <cmath>

namespace nivola::client {

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {
// Accepts only a finite JSON number. A missing field or a string such as "12" gives nullopt, which
// lets onProgress() fall back to the value it already has.
std::optional<double> optionalNumber(const QJsonValue& value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}
} // namespace

// One run of the flow; a cancelled run ignores whatever still arrives for it.
struct StartupUpdateFlow::Run
{
    bool cancelled = false;
    bool updateFound = false;
    bool checked = false; // the check answered, so the safety timer has nothing left to guard
    Subscription progress;
};

StartupUpdateFlow::StartupUpdateFlow(HostBridge& host, Localizer& localizer, Scheduler& scheduler,
                                     QObject* parent)
    : QObject(parent), m_host(host), m_localizer(localizer), m_scheduler(scheduler)
{}

StartupUpdateFlow::~StartupUpdateFlow()
{
    cancelRun();
}

// Stops the timer's effect and the progress subscription of the current run.
void StartupUpdateFlow::cancelRun()
{
    if (!m_run)
        return;
    // The flag is set before the pointer is dropped: the coroutine and the two lambdas hold their
    // own shares of the Run, so it outlives the reset and they still read the flag from it.
    m_run->cancelled = true;
    m_run->progress.cancel();
    m_run.reset();
}

StartupUpdateFlow* StartupUpdateFlow::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<StartupUpdateFlow>(engine);
}

QString StartupUpdateFlow::formatByteSize(double bytes)
{
    if (!std::isfinite(bytes) || bytes <= 0)
        return QStringLiteral("0 B");
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    int unit = 0;
    // Divides until the number is below 1024 or the units run out: 1536 becomes "1.5 KB", while 5
    // × 1024^4 bytes stop at the last unit as "5120.0 GB".
    while (bytes >= 1024 && unit < 3) {
        bytes /= 1024;
        ++unit;
    }
    return (unit == 0 ? QString::number(bytes, 'f', 0) : QString::number(bytes, 'f', 1)) + QLatin1Char(' ') +
           QString::fromLatin1(units[unit]);
}

void StartupUpdateFlow::set(QString phase, std::optional<QString> version, QString detail,
                            std::optional<double> progress, double downloaded, std::optional<double> total)
{
    m_phase = std::move(phase);
    m_version = std::move(version);
    m_detail = std::move(detail);
    m_progress = progress;
    m_downloaded = downloaded;
    m_total = total;
    emit changed();
}

void StartupUpdateFlow::setIdle()
{
    // Compares the whole state and not just the phase, so a leftover version or detail is still
    // cleared, while a flow that is already blank emits nothing.
    if (m_phase == QLatin1String("idle") && !m_version && m_detail.isEmpty() && !m_progress &&
        m_downloaded == 0 && !m_total)
        return;
    set(QStringLiteral("idle"), std::nullopt, {}, std::nullopt, 0, std::nullopt);
}

void StartupUpdateFlow::start()
{
    // Cancelled before the host is looked at, so an older run cannot overwrite the idle state set
    // below.
    cancelRun();
    if (!m_host.isPresent()) {
        setIdle();
        return;
    }
    m_run = std::make_shared<Run>();
    execute(m_run);
}

QCoro::Task<> StartupUpdateFlow::execute(std::shared_ptr<Run> run)
{
    // The flow can be destroyed while the coroutine waits, so after each co_await this pointer is
    // tested before a member is touched.
    QPointer<StartupUpdateFlow> self(this);
    // Acts only while the check is still unanswered after the timeout; once an answer is in, a
    // long download is left alone.
    m_scheduler.runAfter(kSafetyTimeoutMs, this, [this, run] {
        if (run->cancelled || run->updateFound || run->checked)
            return;
        qCWarning(lcApp) << "startup updater check exceeded safety timeout, skipping";
        setIdle();
    });
    // Subscribed ahead of both host calls, so events sent as soon as the install begins are not
    // missed.
    run->progress = subscribeUpdaterProgress(m_host, [this, run](const QJsonValue& payload) {
        if (!run->cancelled)
            onProgress(payload);
    });
    set(QStringLiteral("checking"), std::nullopt,
        m_localizer.translate(QStringLiteral("app.updater.startupChecking")), std::nullopt, 0, std::nullopt);

    const HostReply check = co_await checkForAppUpdate(m_host);
    if (!self || run->cancelled)
        co_return;
    run->checked = true;
    // A successful reply without an object means there is nothing to install and ends the same way
    // as a failed one.
    if (!check.isOk() || check.value().isNull() || !check.value().isObject()) {
        // A failed check is silent: the user goes on with the running version.
        setIdle();
        co_return;
    }
    run->updateFound = true;
    const QJsonObject info = check.value().toObject();
    const QString notes = info.value(QLatin1StringView("notes")).toString().trimmed();
    set(QStringLiteral("downloading"), info.value(QLatin1StringView("version")).toString(),
        notes.isEmpty() ? m_localizer.translate(QStringLiteral("app.updater.updateFound")) : notes, 0.0, 0,
        std::nullopt);

    const HostReply install = co_await installAppUpdate(m_host);
    // A successful install sets nothing here: the screen keeps what the last progress event left.
    if (!self || run->cancelled || install.isOk())
        co_return;
    // The host's own text is not shown here; the screen explains what to do.
    m_phase = QStringLiteral("error");
    // Only phase and detail change, so the version and the byte counts of the failed download stay
    // readable.
    m_detail = m_localizer.describeApiError(ApiError{}, QStringLiteral("app.updater.downloadFailed"));
    emit changed();
}

void StartupUpdateFlow::onProgress(const QJsonValue& payload)
{
    const QJsonObject event = payload.toObject();
    const QString kind = event.value(QLatin1StringView("kind")).toString();
    // An event that names no version keeps the one learned from the check.
    const auto version = event.value(QLatin1StringView("version")).isString()
                             ? std::optional<QString>(event.value(QLatin1StringView("version")).toString())
                             : m_version;
    if (kind == QLatin1String("started")) {
        set(QStringLiteral("downloading"), version,
            m_localizer.translate(QStringLiteral("app.updater.downloading")), 0.0, 0,
            optionalNumber(event.value(QLatin1StringView("contentLength"))));
    } else if (kind == QLatin1String("progress")) {
        // An event without a usable count keeps the last one, so the shown amount does not drop to
        // zero.
        const double downloaded =
            optionalNumber(event.value(QLatin1StringView("downloadedBytes"))).value_or(m_downloaded);
        const auto total = optionalNumber(event.value(QLatin1StringView("contentLength"))).has_value()
                               ? optionalNumber(event.value(QLatin1StringView("contentLength")))
                               : m_total;
        // A total of zero counts as unknown, which also keeps the division below from dividing by
        // zero. With a total of 200, 50 bytes give 0.25 and 250 bytes are capped at 1.0.
        const bool known = total && *total > 0;
        const QString detail =
            known ? m_localizer.translate(
                        QStringLiteral("app.updater.downloadProgressWithTotal"),
                        {{"downloaded", formatByteSize(downloaded)}, {"total", formatByteSize(*total)}})
                  : m_localizer.translate(QStringLiteral("app.updater.downloadProgress"),
                                          {{"downloaded", formatByteSize(downloaded)}});
        set(QStringLiteral("downloading"), version, detail,
            known ? std::optional<double>(std::min(downloaded / *total, 1.0)) : std::nullopt, downloaded,
            total);
    } else if (kind == QLatin1String("finished")) {
        set(QStringLiteral("downloading"), version,
            m_localizer.translate(QStringLiteral("app.updater.finishing")), 1.0, m_downloaded, m_total);
    }
}

} // namespace nivola::client
