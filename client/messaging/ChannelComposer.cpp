/*
 * Backs the message box of the open text channel: it turns editor text into slash-command
 * suggestions, a reply preview and finally one request to the service. Editor signals drive it:
 * onEdited handles typing signals, while onTextChanged rechecks the chosen command, the
 * suggestions and canSend. submit clears the box before it waits for the answer, and on failure
 * rebuilds the text from the encoded copy it kept. The suggestions, the resolved command and the
 * highlighted index share one change signal, so refreshCommands emits it even when the list stays
 * the same.
 */
#include "ChannelComposer.h"

#include "client/core/EngineServices.h"
#include "client/core/Scheduler.h"
#include "client/core/api/ApiClient.h"
#include "client/core/api/MessageApi.h"
#include "client/core/i18n/ErrorText.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"

#include <QJsonArray>

namespace nivola::client {

// m_deps is declared before m_editor and m_typing, so it is filled when their initialisers read
// it. They must read m_deps and not the parameter, whose sendTyping function has been moved out by
// then.
ChannelComposer::ChannelComposer(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)),
      m_editor(new MentionEditor({&m_deps.servers, &m_deps.session, &m_deps.localizer}, this)),
      m_typing(m_deps.scheduler, m_deps.sendTyping)
{
    connect(m_editor, &MentionEditor::edited, this, &ChannelComposer::onEdited);
    connect(m_editor, &MentionEditor::changed, this, &ChannelComposer::onTextChanged);
    connect(&m_deps.messages, &ChannelMessageStore::replyTargetChanged, this,
            [this](const QString& channelId) {
                // The store signals for whichever channel changed; only the open one affects the
                // reply bar.
                if (channelId == m_channelId)
                    emit replyTargetChanged();
            });
    connect(&m_deps.servers, &ServerStore::commandsChanged, this, &ChannelComposer::refreshCommands);
    connect(&m_deps.servers, &ServerStore::activeTextChannelIdChanged, this,
            [this] { setChannelId(m_deps.servers.activeTextChannelId()); });
    // Picks up a channel that was already active before the connections existed. With no active
    // channel both ids are empty and the call returns at once.
    setChannelId(m_deps.servers.activeTextChannelId());
}

// submit holds its own share of this flag, so it can still read it after the composer is gone.
ChannelComposer::~ChannelComposer()
{
    *m_alive = false;
}

// QML calls this for the singleton. The instance is looked up, not built here, because the
// constructor needs dependencies that QML cannot pass.
ChannelComposer* ChannelComposer::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ChannelComposer>(engine);
}

bool ChannelComposer::canSend() const
{
    return !m_channelId.isEmpty() && !sending() && !m_editor->text().trimmed().isEmpty();
}

QList<ServerCommand> ChannelComposer::commands() const
{
    return m_deps.servers.commands(m_deps.servers.activeServerId());
}

// Empty when the text is no command, and also when no single command can be settled on. submit
// tells these cases apart by counting the commands that bear the name.
std::optional<ServerCommand> ChannelComposer::resolved() const
{
    const auto parsed = messagetext::parseCommand(m_editor->text());
    if (!parsed)
        return std::nullopt;
    return messagetext::resolveCommand(commands(), parsed->name, m_chosenCommandId);
}

QVariantMap ChannelComposer::resolvedCommand() const
{
    const auto command = resolved();
    if (!command)
        return {};
    return {{QStringLiteral("id"), command->id},
            {QStringLiteral("botDisplayName"), command->botDisplayName},
            {QStringLiteral("syntax"), messagetext::commandSyntax(*command)},
            {QStringLiteral("description"), command->description}};
}

QVariantMap ChannelComposer::replyTarget() const
{
    const auto target = m_deps.messages.replyTarget(m_channelId);
    if (!target)
        return {};
    QString preview;
    // Checked first, so a deleted message shows the placeholder and not its content or file names.
    if (target->isDeleted) {
        preview = m_deps.localizer.translate(QStringLiteral("chat.deletedMessage"));
    } else {
        preview = messagetext::decode(target->content, m_editor->labels()).value.trimmed();
        // A message without text is described by its attachments: one gives its file name, three
        // give the translated text with count 3.
        if (preview.isEmpty() && target->attachments.size() == 1)
            preview = target->attachments.first().toObject().value(QLatin1StringView("fileName")).toString();
        else if (preview.isEmpty() && target->attachments.size() > 1)
            preview =
                m_deps.localizer.translate(QStringLiteral("chat.replyAttachments"),
                                           {{QStringLiteral("count"), int(target->attachments.size())}});
    }
    // Line breaks and runs of spaces collapse before the cut, so the 80 characters are not spent
    // on blank space and the preview stays on one line.
    preview = preview.simplified().left(kReplyPreviewLength);
    return {{QStringLiteral("messageId"), target->id},
            {QStringLiteral("authorDisplayName"), target->authorDisplayName},
            {QStringLiteral("preview"), preview},
            {QStringLiteral("isDeleted"), target->isDeleted}};
}

void ChannelComposer::setChannelId(const QString& channelId)
{
    if (channelId == m_channelId)
        return;
    // The new id is stored before the old reply target is cleared, so a replyTargetChanged for the
    // old channel no longer matches and is ignored. The signal below announces the change instead.
    const QString previous = std::exchange(m_channelId, channelId);
    if (!previous.isEmpty())
        m_deps.messages.clearReplyTarget(previous);
    m_chosenCommandId.clear();
    m_typing.reset();
    m_editor->clear();
    emit channelIdChanged();
    emit replyTargetChanged();
    // Called directly because canSend and the suggestions depend on more than the text; an editor
    // that was already empty may have nothing to report.
    onTextChanged();
}

void ChannelComposer::onEdited()
{
    // Escape or a chosen command closes the suggestions only until the next edit.
    m_commandsClosed = false;
    m_typing.edited(m_channelId, m_editor->text());
}

void ChannelComposer::onTextChanged()
{
    // A remembered choice lasts while the typed name is still its name.
    if (!m_chosenCommandId.isEmpty()) {
        const auto parsed = messagetext::parseCommand(m_editor->text());
        bool stillNamed = false;
        // A chosen command that has left the server's list is never matched here, so stillNamed
        // stays false and the choice is dropped. The command's name is lowered before comparing,
        // so "Roll" still matches a parsed "roll".
        for (const ServerCommand& command : commands()) {
            if (command.id == m_chosenCommandId)
                stillNamed = parsed && command.name.toLower() == parsed->name;
        }
        if (!stillNamed)
            m_chosenCommandId.clear();
    }
    refreshCommands();
    // canSend is computed, not stored, so the last announced value is kept to signal only real
    // changes. setInFlight makes the same comparison, because sending also affects it.
    if (canSend() != m_lastCanSend) {
        m_lastCanSend = canSend();
        emit canSendChanged();
    }
}

void ChannelComposer::refreshCommands()
{
    QVariantList next;
    const auto context = messagetext::commandContext(m_editor->text(), m_editor->caret());
    if (context && !m_commandsClosed) {
        for (const ServerCommand& command :
             messagetext::commandSuggestions(context->query, commands(), m_deps.localizer.locale())) {
            next.append(
                QVariantMap{{QStringLiteral("id"), command.id},
                            {QStringLiteral("name"), command.name},
                            {QStringLiteral("botDisplayName"), command.botDisplayName},
                            {QStringLiteral("botAvatarUrl"), command.botAvatarUrl.value_or(QString())},
                            {QStringLiteral("initial"), command.name.left(1).toUpper()},
                            {QStringLiteral("syntax"), messagetext::commandSyntax(command)},
                            {QStringLiteral("description"), command.description}});
        }
    }
    // The highlight survives a refresh that yields the same list, but an index into a different
    // list would point at another command or past its end.
    if (next != m_commandSuggestions)
        m_commandIndex = 0;
    m_commandSuggestions = next;
    // Emitted even for an unchanged list, since resolvedCommand uses this signal too and may have
    // changed with the text.
    emit commandsChanged();
}

void ChannelComposer::chooseCommand(int index)
{
    const auto context = messagetext::commandContext(m_editor->text(), m_editor->caret());
    if (!context || index < 0 || index >= m_commandSuggestions.size())
        return;
    const QString id = m_commandSuggestions.at(index).toMap().value(QStringLiteral("id")).toString();
    // The command is found again by id because the suggestion map holds only display values, while
    // applyCommand needs the full record. If it has since been removed, nothing changes.
    for (const ServerCommand& command : commands()) {
        if (command.id != id)
            continue;
        // Both fields are set before the text, because an onTextChanged set off by the new text
        // reads them: the id passes the name check and the list stays closed.
        m_chosenCommandId = id;
        m_commandsClosed = true;
        m_editor->setEditorText(messagetext::applyCommand(m_editor->editorText(), *context, command));
        return;
    }
}

bool ChannelComposer::keyPressed(int key, int modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Command suggestions come before mention suggestions.
    if (!m_commandSuggestions.isEmpty()) {
        const int size = int(m_commandSuggestions.size());
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            // Wraps at both ends. The extra size is needed because % keeps the sign in C++: with 3
            // entries, Up from 0 gives -1, then 2; Down from 2 gives 3, then 0.
            m_commandIndex = ((m_commandIndex + (key == Qt::Key_Down ? 1 : -1)) % size + size) % size;
            emit commandsChanged();
            return true;
        }
        if ((enter && !shift) || key == Qt::Key_Tab) {
            chooseCommand(m_commandIndex);
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_commandsClosed = true;
            refreshCommands();
            return true;
        }
    }
    if (m_editor->suggestionsOpen()) {
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            m_editor->moveHighlight(key == Qt::Key_Down ? 1 : -1);
            return true;
        }
        if ((enter && !shift) || key == Qt::Key_Tab)
            return m_editor->applyHighlighted();
        if (key == Qt::Key_Escape) {
            m_editor->closeSuggestions();
            return true;
        }
    }
    // Reached only when no suggestion list took the key. Shift+Enter is reported as unused, which
    // leaves it to the text box.
    if (enter && !shift) {
        send();
        return true;
    }
    return false;
}

void ChannelComposer::clearReply()
{
    m_deps.messages.clearReplyTarget(m_channelId);
}

void ChannelComposer::setInFlight(int inFlight)
{
    // sending is a yes or no over a count, so only a step between zero and non-zero is signalled:
    // 0 to 1 emits, 1 to 2 would not.
    const bool before = sending();
    m_inFlight = std::max(0, inFlight);
    if (before != sending())
        emit sendingChanged();
    if (canSend() != m_lastCanSend) {
        m_lastCanSend = canSend();
        emit canSendChanged();
    }
}

QCoro::Task<bool> ChannelComposer::submit()
{
    const QString channel = m_channelId;
    const QString visible = m_editor->text();
    // The same conditions as canSend, tested again because Enter reaches send without asking it.
    if (channel.isEmpty() || visible.trimmed().isEmpty() || sending())
        co_return false;
    const auto parsed = messagetext::parseCommand(visible);
    const std::optional<ServerCommand> command = resolved();
    // Only a name shared by several commands is refused. A name that no command bears passes and
    // is sent as an ordinary message.
    if (parsed && !command && messagetext::commandsNamed(commands(), parsed->name) > 1) {
        m_deps.toasts.error(m_deps.localizer.translate(QStringLiteral("chat.command.ambiguous")));
        co_return false;
    }
    const std::optional<ChannelMessage> reply = m_deps.messages.replyTarget(channel);
    if (command && reply) {
        m_deps.toasts.error(
            m_deps.localizer.translate(QStringLiteral("chat.command.attachmentsUnsupported")));
        co_return false;
    }

    // Raised before the first wait, so a second submit is refused while this one is under way.
    // Every path that outlives the wait must lower it again.
    setInFlight(m_inFlight + 1);
    const std::shared_ptr<bool> alive = m_alive;
    // The encoded text and the chosen id are copied before the editor is cleared, because an
    // emptied text makes onTextChanged forget the choice.
    const QString encoded = m_editor->encodedValue().trimmed();
    const QString chosenCommandId = m_chosenCommandId;
    // The text leaves the box as it goes, so what is typed meanwhile starts afresh instead of
    // running on from it; a refusal puts it back.
    m_editor->clear();
    ApiResult result;
    if (command) {
        const QString commandId = command->id;
        const QString rawInput = visible.trimmed();
        result = co_await messageApi::executeCommand(m_deps.api, channel, commandId, rawInput);
    } else {
        const QJsonObject body{
            {QStringLiteral("content"), encoded},
            {QStringLiteral("replyToMessageId"),
             reply ? QJsonValue(reply->id) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("attachments"), QJsonArray()},
        };
        result = co_await messageApi::send(m_deps.api, channel, body);
    }
    // The composer may have been destroyed during the wait. This must come before any member is
    // touched.
    if (!*alive)
        co_return false;

    if (result.ok) {
        // The user may have moved to another channel meanwhile, whose own choice must stay. The
        // reply target is cleared by the captured id, so it is the right channel either way. After
        // a failure it is kept, and a retry still answers the same message.
        if (channel == m_channelId)
            m_chosenCommandId.clear();
        m_deps.messages.clearReplyTarget(channel);
    } else {
        // Nothing typed is lost: the text comes back with its mentions as mentions, on its own
        // line before whatever was typed while it was on its way.
        if (channel == m_channelId) {
            // Restored before the text, so that onTextChanged finds the id when it checks the
            // name.
            m_chosenCommandId = chosenCommandId;
            m_editor->setEditorText(messagetext::joinLines(messagetext::decode(encoded, m_editor->labels()),
                                                           m_editor->editorText()));
        }
        // An ended session gets no toast here.
        if (!result.error.sessionEnded)
            m_deps.toasts.error(
                describeApiError(m_deps.localizer.locale(), result.error, QStringLiteral("chat.sendFailed")));
    }
    setInFlight(m_inFlight - 1);
    emit focusRequested();
    co_return result.ok;
}

QStringList ChannelComposer::emojis()
{
    // The literals join into one string that is split at single spaces, so each literal but the
    // last must end in a space. Without it two emoji would fuse into one entry, and a doubled
    // space would add an empty one.
    return QString::fromUtf8(
               "😀 😁 😂 🤣 😅 😊 😍 😘 😎 🤩 😏 🤔 😴 😭 😡 🥳 🎉 ✨ 🔥 💯 👍 👎 🙏 👏 💖 💙 "
               "💚 "
               "💜 "
               "🤍 💔 👀 🫡 🤝 ✅ ❌ ⚡ 🌈 ☕ 🍯 🎮 🧠 🚀 🫶 🤯 😬 😄 😷 "
               "🤖")
        .split(QLatin1Char(' '));
}

} // namespace nivola::client
