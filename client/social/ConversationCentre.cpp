/*
 * Works out which conversation the social workspace shows and derives its header, member and
 * composer texts. Changes in the conversation, workspace and session stores lead to refresh(),
 * which reads the selection, the draft and the summary into members and emits changed(); the text
 * getters compute from those members at each read. When the shown id or the attachment changes,
 * follow() opens or closes the timeline and marks an opened conversation as read. A locale change
 * needs only changed(), as no translated text is stored.
 */
#include "ConversationCentre.h"

#include "ConversationList.h"
#include "ConversationService.h"
#include "ConversationTimelineSource.h"
#include "client/core/EngineServices.h"
#include "client/core/api/NotificationApi.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/core/stores/NotificationCenterStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/messaging/MentionEditor.h"

#include <QDateTime>
#include <QLocale>

namespace nivola::client {

namespace {

// A missing field or one that is not a string reads as empty, which the callers treat as not
// there.
QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1StringView(key)).toString();
}

} // namespace

ConversationCentre::ConversationCentre(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(dependencies)
{
    auto* source = new ConversationTimelineSource(
        {m_deps.api, m_deps.conversations, m_deps.workspace, m_deps.hub, m_deps.localizer});
    // Conversations are not edited here, so the edit box's editor never sees a server.
    auto* editor = new MentionEditor({nullptr, &m_deps.session, &m_deps.localizer});
    m_timeline = new MessageTimeline(
        {source, editor, *source, m_deps.hubStatus, m_deps.toasts, m_deps.localizer, m_deps.scheduler}, this);
    connect(m_timeline->paging(), &TimelinePaging::pageFailed, this,
            [this](const QString& placeId, bool older) {
                // A page can fail after the user has moved on; the toast is only for the
                // conversation still shown.
                if (placeId != m_conversationId)
                    return;
                m_deps.toasts.error(t(older ? "social.conversationCenter.olderMessagesLoadFailed"
                                            : "social.conversationCenter.historyLoadFailed"));
            });
    connect(&m_deps.conversations, &ConversationStore::summariesChanged, this, &ConversationCentre::refresh);
    connect(&m_deps.workspace, &WorkspaceStore::changed, this, &ConversationCentre::refresh);
    connect(&m_deps.session, &SessionStore::changed, this, &ConversationCentre::refresh);
    connect(&m_deps.localizer, &Localizer::localeChanged, this, &ConversationCentre::changed);
    // The stores may already hold a selection, so the first state is read without waiting for a
    // signal.
    refresh();
}

ConversationCentre* ConversationCentre::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ConversationCentre>(engine);
}

void ConversationCentre::setContacts(Contacts contacts)
{
    // The refresh after this emits changed(), so QML reads canAddMembers again with the new
    // friends.
    m_contacts = std::move(contacts);
    refresh();
}

QList<QJsonObject> ConversationCentre::contacts() const
{
    return m_contacts ? m_contacts() : QList<QJsonObject>();
}

QList<QJsonObject> ConversationCentre::candidates() const
{
    QList<QJsonObject> result;
    for (const QJsonObject& contact : contacts()) {
        const QString userId = text(contact, "userId");
        // Without a summary nobody counts as a member, so each contact with an id is a candidate.
        const bool member =
            m_summary && std::any_of(m_summary->members.begin(), m_summary->members.end(),
                                     [&userId](const auto& each) { return each.userId == userId; });
        if (!member && !userId.isEmpty())
            result.append(contact);
    }
    return result;
}

void ConversationCentre::setAttached(bool attached)
{
    if (m_attached == attached)
        return;
    // Stored before follow(), which reads it to choose between opening and closing.
    m_attached = attached;
    emit attachedChanged();
    follow();
}

// Empty while there is no user, which then matches no member that has an id.
QString ConversationCentre::ownUserId() const
{
    return m_deps.session.user() ? m_deps.session.user()->id : QString();
}

QString ConversationCentre::t(const char* key, const QVariantMap& parameters) const
{
    return m_deps.localizer.translate(QString::fromLatin1(key), parameters);
}

void ConversationCentre::refresh()
{
    const WorkspaceStore& workspace = m_deps.workspace;
    m_draft = workspace.selectedDirectContact();
    // The selected summary, else the selected id, else the draft's known conversation.
    QString shown = workspace.selectedConversationId().value_or(QString());
    if (shown.isEmpty() && m_draft)
        shown = text(*m_draft, "directConversationId");
    // An id can be selected before the store knows its summary. mode() then already says
    // "conversation", while the getters take their branches for a missing summary.
    m_summary = shown.isEmpty() ? std::nullopt : m_deps.conversations.summary(shown);
    // Compared before m_conversationId is overwritten on the next line.
    const bool moved = shown != m_conversationId;
    m_conversationId = shown;
    // Rows are the current user's own by their author.
    if (ownUserId() != m_contextUserId) {
        // Remembered so that the many refreshes for the same user do not hand the list a new
        // context each time.
        m_contextUserId = ownUserId();
        timeline::UnreadContext context;
        context.currentUserId = m_contextUserId;
        m_timeline->listModel()->setUnreadContext(context);
    }
    emit changed();
    // An update to the shown conversation's summary redraws the header but does not reopen the
    // timeline.
    if (moved)
        follow();
}

void ConversationCentre::follow()
{
    // Detached means an empty target, and opening an empty place closes the timeline.
    const QString target = m_attached ? m_conversationId : QString();
    // Asks the timeline itself what is open, so a repeated call for the same place neither reloads
    // it nor marks it as read again.
    if (target == m_timeline->placeId())
        return;
    m_timeline->open(target);
    if (target.isEmpty())
        return;
    // Opening a conversation reads it: its notifications clear here and the service hears of it
    // (errors ignored).
    m_deps.notifications.markConversationNotificationsAsRead(target);
    notificationApi::markConversationAsRead(m_deps.api, target);
    // The summary is read again beside the newest page; a failed reading keeps what is there.
    m_deps.service.refreshConversation(target);
}

// The id wins over the draft: a draft contact whose conversation is known gives "conversation"
// even though m_draft is still set.
QString ConversationCentre::mode() const
{
    if (!m_conversationId.isEmpty())
        return QStringLiteral("conversation");
    return m_draft ? QStringLiteral("draft") : QStringLiteral("empty");
}

// Gives nullopt without a summary and also when the user is not among the members; canAddMembers()
// relies on this for direct conversations.
std::optional<ConversationMember> ConversationCentre::own() const
{
    if (!m_summary)
        return std::nullopt;
    for (const ConversationMember& member : m_summary->members) {
        if (member.userId == ownUserId())
            return member;
    }
    return std::nullopt;
}

std::optional<ConversationMember> ConversationCentre::other() const
{
    return m_summary ? conversationlist::counterpart(*m_summary, ownUserId()) : std::nullopt;
}

QString ConversationCentre::title() const
{
    // The draft's name serves twice: as the whole title until a summary is there, then as the
    // fallback for a direct conversation.
    const QString draftName = m_draft ? text(*m_draft, "displayName") : QString();
    if (!m_summary)
        return draftName.isEmpty() ? t("social.conversationCenter.newConversation") : draftName;
    const QString directFallback =
        draftName.isEmpty() ? t("social.conversationCenter.directConversation") : draftName;
    return conversationlist::title(*m_summary, ownUserId(),
                                   {directFallback, t("social.conversationCenter.groupConversation")});
}

QString ConversationCentre::kicker() const
{
    if (mode() == QLatin1String("empty"))
        return t("social.conversationCenter.kicker");
    return t(isGroup() ? "social.conversationCenter.groupKicker" : "social.conversationCenter.directKicker");
}

QString ConversationCentre::subtitle() const
{
    if (mode() == QLatin1String("empty"))
        return t("social.conversationCenter.subtitle");
    // isGroup() is true only with a summary, so m_summary can be dereferenced here and in the
    // other group branches.
    if (isGroup())
        return t("social.conversationCenter.groupSubtitle",
                 {{QStringLiteral("count"), m_summary->members.size()}});
    // From the most to the least specific: the other member's username, then the draft's, then a
    // general line.
    if (const auto member = other(); member && !member->username.isEmpty())
        return t("social.conversationCenter.directSubtitle",
                 {{QStringLiteral("username"), member->username}});
    if (!m_summary && m_draft)
        return t("social.conversationCenter.draftSubtitle",
                 {{QStringLiteral("username"), text(*m_draft, "username")}});
    return t("social.conversationCenter.detailsSubtitle");
}

QString ConversationCentre::avatarUrl() const
{
    if (isGroup())
        return {};
    if (const auto member = other(); member && member->avatarUrl)
        return *member->avatarUrl;
    // The draft's picture counts only until a summary is there; after that a member without a
    // picture gives an empty address.
    return m_draft && !m_summary ? text(*m_draft, "avatarUrl") : QString();
}

QString ConversationCentre::initial() const
{
    // Groups share the fixed letters "GR"; otherwise a title such as "deniz" gives "D".
    return isGroup() ? QStringLiteral("GR") : title().left(1).toUpper();
}

QString ConversationCentre::lastMessageChip() const
{
    if (!m_summary || !m_summary->lastMessageAt)
        return {};
    const QDateTime at = QDateTime::fromString(*m_summary->lastMessageAt, Qt::ISODateWithMs);
    // A timestamp that cannot be parsed hides the chip instead of showing a blank time.
    if (!at.isValid())
        return {};
    // Sets the language of the month name; a locale other than "tr" uses the English form.
    const QLocale locale(m_deps.localizer.locale() == QLatin1String("tr") ? QStringLiteral("tr_TR")
                                                                          : QStringLiteral("en_US"));
    // Shown in the computer's own time zone: 21:30 UTC reads as 00:30 on the next day at UTC+3.
    return t("social.conversationCenter.lastMessageChip",
             {{QStringLiteral("time"), locale.toString(at.toLocalTime(), QStringLiteral("d MMM HH:mm"))}});
}

QString ConversationCentre::summaryText() const
{
    if (!m_summary)
        return t("social.conversationCenter.summary.new");
    return t(isGroup() ? "social.conversationCenter.summary.group"
                       : "social.conversationCenter.summary.direct");
}

QVariantList ConversationCentre::memberPills() const
{
    QVariantList pills;
    if (!m_summary) {
        // The draft's pill has the same two keys as a member's, with an empty status, so the view
        // can treat both alike.
        if (m_draft)
            pills.append(QVariantMap{{QStringLiteral("label"), text(*m_draft, "sharedServerLabel")},
                                     {QStringLiteral("status"), QString()}});
        return pills;
    }
    // A large group shows its first members; the rest are counted.
    for (const ConversationMember& member : m_summary->members) {
        if (pills.size() == kMaxMemberPills)
            break;
        const QString name = member.displayName.isEmpty() ? member.username : member.displayName;
        // The owner is marked only in a group; in a direct conversation the flag is not shown.
        pills.append(QVariantMap{
            {QStringLiteral("label"),
             member.isOwner && isGroup() ? name + t("social.conversationCenter.ownerSuffix") : name},
            {QStringLiteral("status"), normalizedPresence(member.status)}});
    }
    return pills;
}

int ConversationCentre::hiddenMembers() const
{
    // Matches the cut in memberPills(): 53 members leave 3 hidden, while 12 give -38, which is
    // raised to 0.
    return m_summary ? std::max(0, int(m_summary->members.size()) - kMaxMemberPills) : 0;
}

QString ConversationCentre::leadSecondLine() const
{
    if (isGroup())
        return t("social.conversationCenter.membersCount",
                 {{QStringLiteral("count"), m_summary->members.size()}});
    if (m_summary) {
        const auto member = other();
        // Either the member or the username can be missing, and both cases fall back to the
        // general label rather than a bare "@".
        return member && !member->username.isEmpty() ? QStringLiteral("@") + member->username
                                                     : t("social.conversationCenter.directConversation");
    }
    const QString username = m_draft ? text(*m_draft, "username") : QString();
    return username.isEmpty() ? t("social.conversationCenter.newConversation")
                              : QStringLiteral("@") + username;
}

QString ConversationCentre::leadText() const
{
    if (!m_summary)
        return t("social.conversationCenter.lead.new");
    return t(isGroup() ? "social.conversationCenter.lead.group" : "social.conversationCenter.lead.direct");
}

QString ConversationCentre::composerPlaceholder() const
{
    if (isGroup())
        return t("social.conversationCenter.composer.group", {{QStringLiteral("title"), title()}});
    if (const auto member = other(); m_summary && member && !member->username.isEmpty())
        return t("social.conversationCenter.composer.direct",
                 {{QStringLiteral("username"), member->username}});
    // The username is tested as well, so a draft without one gets the default text and not a
    // sentence with a gap.
    if (!m_summary && m_draft && !text(*m_draft, "username").isEmpty())
        return t("social.conversationCenter.composer.draft",
                 {{QStringLiteral("username"), text(*m_draft, "username")}});
    return t("social.conversationCenter.composer.default");
}

bool ConversationCentre::canAddMembers() const
{
    if (!m_summary || m_conversationId.isEmpty())
        return false;
    // In a direct conversation either member may; in a group only its owner.
    const bool allowed = isGroup() ? own().value_or(ConversationMember()).isOwner : own().has_value();
    // Permission alone is not enough: when each friend is already a member there is nobody left to
    // add.
    return allowed && !candidates().isEmpty();
}

bool ConversationCentre::canRename() const
{
    return isGroup() && own().value_or(ConversationMember()).isOwner;
}

QString ConversationCentre::groupName() const
{
    // A name made only of spaces is trimmed to empty and so reads the same as an unnamed group.
    return isGroup() ? m_summary->name.value_or(QString()).trimmed() : QString();
}

} // namespace nivola::client
