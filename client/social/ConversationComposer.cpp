/*
 * Holds the text being written and sends it as a message, while keeping the bound text, sending
 * and canSend properties in step. Typed edits arrive through setText, which also feeds the typing
 * throttle. submit clears the box, raises the in-flight count, opens a direct conversation first
 * when none is selected, and then awaits the send. Changes to the text or the count pass through
 * setTextQuietly and setInFlight, which share m_lastCanSend.
 */
#include "ConversationComposer.h"

#include "ConversationCentre.h"
#include "ConversationService.h"
#include "client/core/EngineServices.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ToastStore.h"

#include <QJsonObject>

namespace nivola::client {

ConversationComposer::ConversationComposer(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_typing(m_deps.scheduler, m_deps.sendTyping)
{}

ConversationComposer::~ConversationComposer()
{
    *m_alive = false;
}

ConversationComposer* ConversationComposer::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ConversationComposer>(engine);
}

void ConversationComposer::setTextQuietly(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    // canSend depends on both text and count, so the last announced value is kept: going from ""
    // to "h" signals, "h" to "hi" does not.
    if (canSend() != m_lastCanSend) {
        m_lastCanSend = canSend();
        emit canSendChanged();
    }
}

void ConversationComposer::setText(const QString& text)
{
    if (text == m_text)
        return;
    setTextQuietly(text);
    const QString place = m_deps.centre.conversationId();
    // Moving to another conversation resets the throttle before the edit is reported, so timing
    // from the old one does not carry over.
    if (place != m_place) {
        m_place = place;
        m_typing.reset();
    }
    m_typing.edited(place, text);
}

void ConversationComposer::setInFlight(int inFlight)
{
    const bool was = sending();
    m_inFlight = std::max(0, inFlight);
    if (was != sending())
        emit sendingChanged();
    if (canSend() != m_lastCanSend) {
        m_lastCanSend = canSend();
        emit canSendChanged();
    }
}

QCoro::Task<bool> ConversationComposer::submit()
{
    const QString content = m_text.trimmed();
    if (content.isEmpty() || !m_deps.session.user() || sending())
        co_return false;
    // The coroutine's own share of the flag outlives the composer. After an await it must be
    // tested before any member is touched.
    const auto alive = m_alive;
    setTextQuietly(QString());
    setInFlight(m_inFlight + 1);
    QString conversationId = m_deps.centre.conversationId();
    if (conversationId.isEmpty()) {
        // A draft contact's first message makes the direct conversation, which is then selected.
        const std::optional<QJsonObject> draft = m_deps.centre.draftContact();
        const QString userId = draft ? draft->value(QLatin1StringView("userId")).toString() : QString();
        std::optional<ConversationSummary> created;
        if (!userId.isEmpty())
            created = co_await m_deps.service.openDirectConversation(userId);
        if (!*alive)
            co_return false;
        if (!created) {
            // Text goes back while the count is still raised; canSend turns true when setInFlight
            // lowers it.
            if (m_text.isEmpty())
                setTextQuietly(content);
            setInFlight(m_inFlight - 1);
            co_return false;
        }
        if (m_deps.reloadFriends)
            m_deps.reloadFriends();
        conversationId = created->id;
    }
    const ApiResult result = co_await m_deps.service.sendMessage(conversationId, content);
    if (!*alive)
        co_return false;
    if (!result.ok) {
        // A block may have changed who can be written to.
        if (result.error.status == 403 && m_deps.reloadFriends)
            m_deps.reloadFriends();
        if (m_text.isEmpty())
            setTextQuietly(content);
        if (!result.error.sessionEnded)
            m_deps.toasts.error(
                m_deps.localizer.describeApiError(result.error, QStringLiteral("chat.sendFailed")));
    }
    setInFlight(m_inFlight - 1);
    co_return result.ok;
}

} // namespace nivola::client
