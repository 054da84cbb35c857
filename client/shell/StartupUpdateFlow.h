/*
 * Declares the state behind the startup update screen, with the phase held as one of the strings
 * "idle", "checking", "downloading" and "error". The QML properties share a single changed()
 * signal, so one emit refreshes the whole screen. start() creates a Run, execute() carries it
 * through the host calls, and onProgress() fills in the figures while the host downloads.
 */
#pragma once

#include "client/core/Subscription.h"

#include <QObject>
#include <QQmlEngine>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nivola::client {

class HostBridge;
class Localizer;
class Scheduler;

// The mandatory update check at start: while it checks, downloads or has failed, the root shows
// the update screen instead of the interface. Without the host it is idle at once.
class StartupUpdateFlow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString version READ versionText NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    // 0–1, or -1 while unknown.
    Q_PROPERTY(double progress READ progressOrMinusOne NOTIFY changed)
    Q_PROPERTY(double downloadedBytes READ downloadedBytes NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(bool canSkip READ canSkip NOTIFY changed)
public:
    // 20 seconds, counted from the start of the run; it limits the wait for the check's answer,
    // not the download.
    static constexpr int kSafetyTimeoutMs = 20'000;

    StartupUpdateFlow(HostBridge& host, Localizer& localizer, Scheduler& scheduler, QObject* parent);
    ~StartupUpdateFlow() override;
    // The QML engine calls this factory for the singleton, as the constructor needs services that
    // QML cannot supply.
    static StartupUpdateFlow* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QString phase() const { return m_phase; }
    [[nodiscard]] std::optional<QString> version() const { return m_version; }
    [[nodiscard]] QString detail() const { return m_detail; }
    [[nodiscard]] std::optional<double> progress() const { return m_progress; }
    [[nodiscard]] double downloadedBytes() const { return m_downloaded; }
    [[nodiscard]] std::optional<double> totalBytes() const { return m_total; }
    [[nodiscard]] bool canRetry() const { return m_phase == QLatin1String("error"); }
    // Not offered while downloading, when the install has already been asked for.
    [[nodiscard]] bool canSkip() const
    {
        return m_phase == QLatin1String("checking") || m_phase == QLatin1String("error");
    }

    // Starts a run; a run already going is cancelled first.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry() { start(); }
    Q_INVOKABLE void skip() { setIdle(); }

    [[nodiscard]] static QString formatByteSize(double bytes);

signals:
    void changed();

private:
    // Defined in the .cpp; a shared_ptr member can do with the incomplete type here.
    struct Run;

    // Takes the Run by value so the coroutine owns a share across its waits; a reference to m_run
    // would see it reset by cancelRun().
    QCoro::Task<> execute(std::shared_ptr<Run> run);
    void cancelRun();
    void onProgress(const QJsonValue& payload);
    void setIdle();
    void set(QString phase, std::optional<QString> version, QString detail, std::optional<double> progress,
             double downloaded, std::optional<double> total);

    [[nodiscard]] QString versionText() const { return m_version.value_or(QString()); }
    [[nodiscard]] double progressOrMinusOne() const { return m_progress.value_or(-1.0); }

    HostBridge& m_host;
    Localizer& m_localizer;
    Scheduler& m_scheduler;
    // Null until the first start with a host and after a cancel. A finished run stays here until
    // the next start() or the destructor.
    std::shared_ptr<Run> m_run;
    QString m_phase = QStringLiteral("idle");
    std::optional<QString> m_version;
    QString m_detail;
    std::optional<double> m_progress;
    // Outlives single events: one that carries no count or total reuses the value stored here or
    // in m_total.
    double m_downloaded = 0;
    std::optional<double> m_total;
};

} // namespace nivola::client
