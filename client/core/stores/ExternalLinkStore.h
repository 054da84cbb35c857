#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

#include <optional>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class HostBridge;
class Localizer;
class ToastStore;

// Opens a web link in the desktop's browser: through the host when there is one, else through
// the desktop's own URL opener. Answers the error text on failure, nothing on success.
[[nodiscard]] QCoro::Task<std::optional<QString>> openExternalLink(HostBridge& host, QString url);

// The one link waiting for the user's confirmation before it leaves the app.
class ExternalLinkStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // {title (or empty), url, host (or empty)}; empty while nothing is pending.
    Q_PROPERTY(QVariantMap pendingLink READ pendingLink NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    ExternalLinkStore(HostBridge& host, ToastStore& toasts, Localizer& localizer, QObject* parent);
    static ExternalLinkStore* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QVariantMap pendingLink() const { return m_pending; }
    [[nodiscard]] bool busy() const { return m_busy; }

    // Only http and https links are ever offered; anything else is ignored.
    Q_INVOKABLE void requestExternalLink(const QString& url, const QString& title = {});
    Q_INVOKABLE void clearPendingLink();
    Q_INVOKABLE void openPending() { open(); }
    QCoro::Task<> open();

signals:
    void changed();

private:
    HostBridge& m_host;
    ToastStore& m_toasts;
    Localizer& m_localizer;
    QVariantMap m_pending;
    bool m_busy = false;
};

} // namespace nivola::client
