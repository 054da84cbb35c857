#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <memory>

namespace nivola::client {

class HostBridge;
class Localizer;
class ToastStore;

// The updates section of the settings dialog's application tab: the running version, checking
// by hand, and installing what the check found. Progress shows on the update screen, not here.
class AppUpdatesSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(bool configured READ configured CONSTANT)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool installing READ installing NOTIFY changed)
    // The update the last check found: {version, summary}; empty when none.
    Q_PROPERTY(QVariantMap available READ available NOTIFY changed)
public:
    AppUpdatesSection(HostBridge& host, ToastStore& toasts, Localizer& localizer, QObject* parent);
    ~AppUpdatesSection() override;
    static AppUpdatesSection* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] static QString version();
    [[nodiscard]] bool configured() const;
    [[nodiscard]] bool checking() const { return m_checking; }
    [[nodiscard]] bool installing() const { return m_installing; }
    [[nodiscard]] QVariantMap available() const;

    // The line under "Update available": the publication date in the interface's format (or
    // as received when it is not a date) and the trimmed notes, or the fallback line.
    [[nodiscard]] QString summary(const QString& pubDate, const QString& notes) const;

    Q_INVOKABLE void check() { runCheck(); }
    Q_INVOKABLE void install() { runInstall(); }
    QCoro::Task<> runCheck();
    QCoro::Task<> runInstall();

signals:
    void changed();

private:
    HostBridge& m_host;
    ToastStore& m_toasts;
    Localizer& m_localizer;
    bool m_checking = false;
    bool m_installing = false;
    QString m_foundVersion;
    QString m_foundSummary;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
