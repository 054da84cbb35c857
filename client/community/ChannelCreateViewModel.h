#pragma once

#include "client/core/DialogViewModel.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class ChannelActions;
class ServerStore;

// The create dialog of the channel sidebar: a channel (name, kind, short description) or a
// category (name), placed at the place it was asked for.
class ChannelCreateViewModel : public DialogViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // The server; empty follows the active one.
    Q_PROPERTY(QString serverId MEMBER m_serverId NOTIFY changed)
    // "channel" or "category".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    // Where the new item goes: {categoryId: text or null, index}; empty: the end of the top level.
    Q_PROPERTY(QVariantMap target READ target NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    // "text" or "voice".
    Q_PROPERTY(QString channelType READ channelType WRITE setChannelType NOTIFY changed)
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY changed)
    // "n/120", n the trimmed length.
    Q_PROPERTY(QString topicCounter READ topicCounter NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    // Catalogue keys of the dialog's texts, and the body's parameters ({name} of the category).
    Q_PROPERTY(QString titleKey READ titleKey NOTIFY changed)
    Q_PROPERTY(QString bodyKey READ bodyKey NOTIFY changed)
    Q_PROPERTY(QVariantMap bodyParameters READ bodyParameters NOTIFY changed)
    Q_PROPERTY(QString placeholderKey READ placeholderKey NOTIFY changed)
public:
    static constexpr int kMaxTopicLength = 120;

    explicit ChannelCreateViewModel(QObject* parent = nullptr);

    void setServices(ChannelActions* actions, ServerStore* servers);

    [[nodiscard]] QString mode() const { return m_mode; }
    [[nodiscard]] QVariantMap target() const { return m_target; }
    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] QString channelType() const { return m_channelType; }
    void setChannelType(const QString& type);
    [[nodiscard]] QString topic() const { return m_topic; }
    void setTopic(const QString& topic);
    [[nodiscard]] QString topicCounter() const;
    [[nodiscard]] bool canSubmit() const;
    [[nodiscard]] QString titleKey() const;
    [[nodiscard]] QString bodyKey() const;
    [[nodiscard]] QVariantMap bodyParameters() const;
    [[nodiscard]] QString placeholderKey() const;

    // Starts over for a new item of `mode` at `target`.
    Q_INVOKABLE void prepare(const QString& mode, const QVariantMap& target = {});
    Q_INVOKABLE void submit() { run(); }

protected:
    void resolveServices(QQmlEngine* engine) override;

private:
    QCoro::Task<> run();
    [[nodiscard]] QString shownServerId() const;
    [[nodiscard]] QString targetCategoryId() const;

    QPointer<ChannelActions> m_actions;
    QPointer<ServerStore> m_servers;
    QString m_serverId;
    QString m_mode = QStringLiteral("channel");
    QVariantMap m_target;
    QString m_name;
    QString m_channelType = QStringLiteral("text");
    QString m_topic;
};

} // namespace nivola::client
