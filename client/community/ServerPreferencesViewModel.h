#pragma once

#include "client/core/DialogViewModel.h"

#include <QPointer>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class ServerSettingsActions;
class ServerStore;
struct MemberInfo;

// The user's own preferences in the active server: the nickname shown there and whether
// mentions there notify.
class ServerPreferencesViewModel : public DialogViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString serverName READ serverName NOTIFY changed)
    Q_PROPERTY(QString nickname READ nickname WRITE setNickname NOTIFY changed)
    Q_PROPERTY(bool canSaveNickname READ canSaveNickname NOTIFY changed)
    Q_PROPERTY(bool mentionsEnabled READ mentionsEnabled NOTIFY changed)
public:
    static constexpr int kMaxNicknameLength = 32;

    explicit ServerPreferencesViewModel(QObject* parent = nullptr);

    void setServices(ServerSettingsActions* actions, ServerStore* servers);

    [[nodiscard]] bool available() const { return !m_serverId.isEmpty(); }
    [[nodiscard]] QString serverName() const;
    [[nodiscard]] QString nickname() const { return m_nickname; }
    void setNickname(const QString& nickname);
    [[nodiscard]] bool canSaveNickname() const;
    [[nodiscard]] bool mentionsEnabled() const;

    Q_INVOKABLE void saveNickname() { runSaveNickname(); }
    Q_INVOKABLE void setMentionsEnabled(bool enabled);

    QCoro::Task<> runSaveNickname();

protected:
    void resolveServices(QQmlEngine* engine) override;

private:
    [[nodiscard]] std::optional<MemberInfo> ownMember() const;
    [[nodiscard]] QString currentNickname() const;
    // Follows the active server; the field starts again from the stored nickname when the
    // server changes or the stored nickname does.
    void sync();

    QPointer<ServerSettingsActions> m_actions;
    QPointer<ServerStore> m_servers;
    QString m_serverId;
    QString m_storedNickname;
    QString m_nickname;
};

} // namespace nivola::client
