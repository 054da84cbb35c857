#pragma once

#include "MentionEditor.h"
#include "TypingThrottle.h"
#include "client/core/records/ServerCommand.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nivola::client {

class ApiClient;
class ChannelMessageStore;
class Localizer;
class Scheduler;
class ServerStore;
class SessionStore;
class ToastStore;

// The composer of the open text channel: its editor, the reply bar, slash commands of the
// server, sending (one at a time; a failure puts the text back with its mentions) and the
// typing signals. A sent message shows up in the timeline only when the hub brings it back.
class ChannelComposer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString channelId READ channelId NOTIFY channelIdChanged)
    Q_PROPERTY(MentionEditor* editor READ editor CONSTANT)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    // [{id, name, botDisplayName, botAvatarUrl, initial, syntax, description}]
    Q_PROPERTY(QVariantList commandSuggestions READ commandSuggestions NOTIFY commandsChanged)
    Q_PROPERTY(int commandIndex READ commandIndex NOTIFY commandsChanged)
    // {id, botDisplayName, syntax, description}, empty while no command is resolved.
    Q_PROPERTY(QVariantMap resolvedCommand READ resolvedCommand NOTIFY commandsChanged)
    // {messageId, authorDisplayName, preview, isDeleted}, empty without a reply target.
    Q_PROPERTY(QVariantMap replyTarget READ replyTarget NOTIFY replyTargetChanged)
    // The emoji grid, in its fixed order.
    Q_PROPERTY(QStringList emojis READ emojis CONSTANT)
public:
    struct Dependencies
    {
        ApiClient& api;
        ChannelMessageStore& messages;
        ServerStore& servers;
        SessionStore& session;
        ToastStore& toasts;
        Localizer& localizer;
        Scheduler& scheduler;
        // StartTyping for a channel (not awaited; failures are not shown).
        std::function<void(const QString& channelId)> sendTyping;
    };

    static constexpr int kTypingIntervalMs = TypingThrottle::kIntervalMs;
    static constexpr int kReplyPreviewLength = 80;

    ChannelComposer(Dependencies dependencies, QObject* parent);
    ~ChannelComposer() override;
    static ChannelComposer* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QString channelId() const { return m_channelId; }
    [[nodiscard]] MentionEditor* editor() const { return m_editor; }
    [[nodiscard]] bool sending() const { return m_inFlight > 0; }
    [[nodiscard]] bool canSend() const;
    [[nodiscard]] QVariantList commandSuggestions() const { return m_commandSuggestions; }
    [[nodiscard]] int commandIndex() const { return m_commandIndex; }
    [[nodiscard]] QVariantMap resolvedCommand() const;
    [[nodiscard]] QVariantMap replyTarget() const;
    [[nodiscard]] QString chosenCommandId() const { return m_chosenCommandId; }
    [[nodiscard]] static QStringList emojis();

    // The composer follows the active text channel; leaving a channel clears its reply target
    // and the text.
    void setChannelId(const QString& channelId);

    // Enter or the send button. False when nothing was sent (refused, blank, busy or failed).
    QCoro::Task<bool> submit();
    Q_INVOKABLE void send() { submit(); }
    // The keys of the text box: Up, Down, Enter, Tab, Escape. True when the key was used.
    Q_INVOKABLE bool keyPressed(int key, int modifiers);
    Q_INVOKABLE void chooseCommand(int index);
    Q_INVOKABLE void clearReply();
    Q_INVOKABLE void insertEmoji(const QString& emoji) { m_editor->insertAtCaret(emoji); }

signals:
    void channelIdChanged();
    void sendingChanged();
    void canSendChanged();
    void commandsChanged();
    void replyTargetChanged();
    // The view gives the text box its focus back.
    void focusRequested();

private:
    void onEdited();
    void onTextChanged();
    void refreshCommands();
    [[nodiscard]] QList<ServerCommand> commands() const;
    [[nodiscard]] std::optional<ServerCommand> resolved() const;
    void setInFlight(int inFlight);

    Dependencies m_deps;
    MentionEditor* m_editor = nullptr;
    QString m_channelId;
    QString m_chosenCommandId;
    QVariantList m_commandSuggestions;
    int m_commandIndex = 0;
    bool m_commandsClosed = false;
    int m_inFlight = 0;
    TypingThrottle m_typing;
    bool m_lastCanSend = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
