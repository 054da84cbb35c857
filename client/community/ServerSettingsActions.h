#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>

namespace nivola::client {

class ApiClient;
class Localizer;
class PresignedUploader;
class ServerService;
class ServerStore;
class SessionStore;
class ToastStore;

// What the server settings change: the general tab (name, avatar, banner, vanity code) and the
// user's own preferences in a server (nickname, mention notifications). Each action reports its
// outcome with a toast and answers whether it succeeded.
class ServerSettingsActions : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        ApiClient& api;
        ServerStore& servers;
        SessionStore& session;
        ServerService& serverService;
        PresignedUploader& uploader;
        ToastStore& toasts;
        Localizer& localizer;
    };

    ServerSettingsActions(Dependencies dependencies, QObject* parent);
    ~ServerSettingsActions() override;

    [[nodiscard]] QString userId() const;

    QCoro::Task<bool> rename(QString serverId, QString name);
    // `image`: "icon" or "background".
    QCoro::Task<bool> uploadImage(QString serverId, QString image, QUrl file);
    QCoro::Task<bool> removeImage(QString serverId, QString image);
    // Empty removes the code.
    QCoro::Task<bool> setVanityCode(QString serverId, QString code);
    // Empty goes back to the display name.
    QCoro::Task<bool> setNickname(QString serverId, QString nickname);
    // Shown at once; put back when the service refuses.
    QCoro::Task<bool> setMentionsEnabled(QString serverId, bool enabled);

private:
    void toastFailure(const struct ApiError& error, const QString& fallbackKey);

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
