#pragma once

#include "client/core/DialogViewModel.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class ChannelActions;
class Localizer;
class ServerStore;

// The settings dialog of a channel (name, short description, slowmode for text channels) or a
// category (name).
class ChannelSettingsViewModel : public DialogViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // The server; empty follows the active one.
    Q_PROPERTY(QString serverId MEMBER m_serverId NOTIFY changed)
    // "category", "text" or "voice".
    Q_PROPERTY(QString itemKind READ itemKind NOTIFY changed)
    Q_PROPERTY(QString itemId READ itemId NOTIFY changed)
    Q_PROPERTY(bool isCategory READ isCategory NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY changed)
    Q_PROPERTY(QString topicCounter READ topicCounter NOTIFY changed)
    Q_PROPERTY(bool showsTopic READ showsTopic NOTIFY changed)
    Q_PROPERTY(bool showsSlowmode READ showsSlowmode NOTIFY changed)
    // [{seconds, label}] in their order, and the chosen one's index.
    Q_PROPERTY(QVariantList slowmodeChoices READ slowmodeChoiceList NOTIFY changed)
    Q_PROPERTY(int slowmodeIndex READ slowmodeIndex WRITE setSlowmodeIndex NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString kickerKey READ kickerKey NOTIFY changed)
    Q_PROPERTY(QString bodyKey READ bodyKey NOTIFY changed)
public:
    static constexpr int kMaxTopicLength = 120;

    explicit ChannelSettingsViewModel(QObject* parent = nullptr);

    void setServices(ChannelActions* actions, ServerStore* servers, Localizer* localizer = nullptr);

    [[nodiscard]] QString itemKind() const { return m_kind; }
    [[nodiscard]] QString itemId() const { return m_itemId; }
    [[nodiscard]] bool isCategory() const { return m_kind == QLatin1String("category"); }
    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] QString topic() const { return m_topic; }
    void setTopic(const QString& topic);
    [[nodiscard]] QString topicCounter() const;
    [[nodiscard]] bool showsTopic() const { return !isCategory(); }
    [[nodiscard]] bool showsSlowmode() const { return m_kind == QLatin1String("text"); }
    [[nodiscard]] QVariantList slowmodeChoiceList() const;
    [[nodiscard]] int slowmodeIndex() const;
    void setSlowmodeIndex(int index);
    [[nodiscard]] qint64 slowmodeSeconds() const { return m_slowmodeSeconds; }
    [[nodiscard]] bool canSave() const
    {
        return !busy() && !m_itemId.isEmpty() && !m_name.trimmed().isEmpty();
    }
    [[nodiscard]] QString kickerKey() const;
    [[nodiscard]] QString bodyKey() const;

    // Loads the item's current values; `kind` "category" or a channel kind.
    Q_INVOKABLE void load(const QString& kind, const QString& id);
    Q_INVOKABLE void save() { run(); }
    // Enter in the name field: saves a category; a channel's form has more to fill in.
    Q_INVOKABLE void nameAccepted();

protected:
    void resolveServices(QQmlEngine* engine) override;

private:
    QCoro::Task<> run();
    [[nodiscard]] QString shownServerId() const;

    QPointer<ChannelActions> m_actions;
    QPointer<ServerStore> m_servers;
    QPointer<Localizer> m_localizer;
    QString m_serverId;
    QString m_kind;
    QString m_itemId;
    QString m_name;
    QString m_topic;
    qint64 m_slowmodeSeconds = 0;
};

} // namespace nivola::client
