#pragma once

#include "client/messaging/TypingThrottle.h"

#include <QObject>
#include <QQmlEngine>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace nivola::client {

class ConversationCentre;
class ConversationService;
class Localizer;
class Scheduler;
class SessionStore;
class ToastStore;

// The conversation centre's own simple composer: one text box, Enter sends the trimmed text.
// A draft contact's first message makes the direct conversation; a failed send puts the text
// back only when nothing new was typed meanwhile.
class ConversationComposer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
public:
    struct Dependencies
    {
        ConversationService& service;
        ConversationCentre& centre;
        SessionStore& session;
        ToastStore& toasts;
        Localizer& localizer;
        Scheduler& scheduler;
        // StartConversationTyping (not awaited; failures are not shown).
        std::function<void(const QString& conversationId)> sendTyping;
        // The friends overview is read again (a block may have changed, a conversation begun).
        std::function<void()> reloadFriends;
    };

    ConversationComposer(Dependencies dependencies, QObject* parent);
    ~ConversationComposer() override;
    static ConversationComposer* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QString text() const { return m_text; }
    // What the user typed: signals typing for the shown conversation.
    void setText(const QString& text);
    [[nodiscard]] bool sending() const { return m_inFlight > 0; }
    [[nodiscard]] bool canSend() const { return !sending() && !m_text.trimmed().isEmpty(); }

    // False when nothing was sent.
    QCoro::Task<bool> submit();
    Q_INVOKABLE void send() { submit(); }

signals:
    void textChanged();
    void sendingChanged();
    void canSendChanged();

private:
    void setInFlight(int inFlight);
    void setTextQuietly(const QString& text);

    Dependencies m_deps;
    TypingThrottle m_typing;
    QString m_text;
    QString m_place;
    int m_inFlight = 0;
    bool m_lastCanSend = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
