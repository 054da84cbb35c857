/*
 * Carries out server settings changes as coroutines that send the change, wait, and put the
 * service's answer into the server store for the views to follow. The methods share one alive
 * flag: each coroutine copies it before its first wait and reads it before touching members again,
 * since the object may be destroyed meanwhile. Failures go through toastFailure, except in
 * setMentionsEnabled, which also differs by writing to the store before it asks the service. The
 * references in the dependencies must outlive this object.
 */
#include "ServerSettingsActions.h"

#include "ServerService.h"

#include "client/core/api/ApiClient.h"
#include "client/core/api/CommunityApi.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/records/MemberInfo.h"
#include "client/core/records/ServerSummary.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/upload/PresignedUpload.h"

namespace nivola::client {

namespace {

bool isIcon(const QString& image)
{
    return image == QLatin1StringView("icon");
}

} // namespace

ServerSettingsActions::ServerSettingsActions(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(dependencies)
{}

ServerSettingsActions::~ServerSettingsActions()
{
    *m_alive = false;
}

QString ServerSettingsActions::userId() const
{
    // Empty when nobody is signed in.
    return m_deps.session.user() ? m_deps.session.user()->id : QString();
}

void ServerSettingsActions::toastFailure(const ApiError& error, const QString& fallbackKey)
{
    // A failure that ended the session stays silent here, so callers can pass on any error
    // unchecked.
    if (!error.sessionEnded)
        m_deps.toasts.error(m_deps.localizer.describeApiError(error, fallbackKey));
}

QCoro::Task<bool> ServerSettingsActions::rename(QString serverId, QString name)
{
    // Copied into the coroutine frame, because m_alive itself cannot be read once the object is
    // destroyed.
    const auto alive = m_alive;
    // Arguments are named before each wait: GCC 12 mishandles temporaries in co_await expressions.
    const QString trimmed = name.trimmed();
    const ApiResult updated = co_await serverApi::update(m_deps.api, serverId, trimmed);
    if (!*alive)
        co_return false;
    if (!updated.ok) {
        toastFailure(updated.error, QStringLiteral("serverSettings.updateFailed"));
        co_return false;
    }
    m_deps.servers.updateServer(ServerSummary::fromJson(updated.value.toObject()));
    m_deps.toasts.success(m_deps.localizer.translate(QStringLiteral("serverSettings.general.updateSuccess")));
    // Nothing after this wait touches a member, so the flag needs no second check. The success
    // toast is already out and does not wait for the refresh.
    co_await m_deps.serverService.refreshServerSnapshot(serverId);
    co_return true;
}

// Reads the file first, so an unreadable one fails with a toast before any request is made. The
// uploader is then given two callbacks, one that opens the upload session and one that finalizes
// the stored object by its key. The finalizing answer is the updated server.
QCoro::Task<bool> ServerSettingsActions::uploadImage(QString serverId, QString image, QUrl file)
{
    const QString failedKey = isIcon(image) ? QStringLiteral("serverSettings.avatarUploadFailed")
                                            : QStringLiteral("serverSettings.bannerUploadFailed");
    const std::optional<UploadFile> picked = UploadFile::read(file);
    if (!picked) {
        m_deps.toasts.error(m_deps.localizer.translate(failedKey));
        co_return false;
    }
    const auto alive = m_alive;
    // The callbacks capture the client and copies of the arguments instead of this, so running
    // them does not depend on this object being alive.
    ApiClient& api = m_deps.api;
    PresignedUploader::SessionCall startSession = [&api, serverId, image](QJsonObject request) {
        return serverApi::createImageUploadSession(api, serverId, image, request);
    };
    PresignedUploader::FinishCall finish = [&api, serverId, image](QString objectKey) {
        return serverApi::finalizeImageUpload(api, serverId, image,
                                              QJsonObject{{QStringLiteral("objectKey"), objectKey}});
    };
    const ApiResult finished = co_await m_deps.uploader.run(*picked, startSession, finish);
    if (!*alive)
        co_return false;
    if (!finished.ok) {
        toastFailure(finished.error, failedKey);
        co_return false;
    }
    m_deps.servers.updateServer(ServerSummary::fromJson(finished.value.toObject()));
    co_await m_deps.serverService.loadServerSnapshot(serverId);
    // The image is already saved at this point, so the result is true even when the object is
    // gone; only the toast is dropped. The check after the upload returns false instead, as the
    // outcome has not been looked at there.
    if (!*alive)
        co_return true;
    m_deps.toasts.success(m_deps.localizer.translate(
        isIcon(image) ? QStringLiteral("serverSettings.general.iconUpdated")
                      : QStringLiteral("serverSettings.general.backgroundUpdated")));
    co_return true;
}

QCoro::Task<bool> ServerSettingsActions::removeImage(QString serverId, QString image)
{
    const auto alive = m_alive;
    const ApiResult removed = co_await serverApi::deleteImage(m_deps.api, serverId, image);
    if (!*alive)
        co_return false;
    if (!removed.ok) {
        toastFailure(removed.error, isIcon(image) ? QStringLiteral("serverSettings.avatarRemoveFailed")
                                                  : QStringLiteral("serverSettings.bannerRemoveFailed"));
        co_return false;
    }
    m_deps.servers.updateServer(ServerSummary::fromJson(removed.value.toObject()));
    co_await m_deps.serverService.loadServerSnapshot(serverId);
    // As after an upload, the removal has succeeded by now and only the toast depends on the
    // object.
    if (!*alive)
        co_return true;
    m_deps.toasts.success(m_deps.localizer.translate(
        isIcon(image) ? QStringLiteral("serverSettings.general.iconRemoved")
                      : QStringLiteral("serverSettings.general.backgroundRemoved")));
    co_return true;
}

QCoro::Task<bool> ServerSettingsActions::setVanityCode(QString serverId, QString code)
{
    // Codes are sent trimmed and in lower case: "  MyCode " becomes "mycode".
    const QString normalized = code.trimmed().toLower();
    const auto alive = m_alive;
    // Blank input becomes nullopt, which is how the request asks for removal; an empty string is
    // never sent.
    const std::optional<QString> sent =
        normalized.isEmpty() ? std::nullopt : std::optional<QString>(normalized);
    const ApiResult saved = co_await serverApi::setVanityCode(m_deps.api, serverId, sent);
    if (!*alive)
        co_return false;
    if (!saved.ok) {
        toastFailure(saved.error, QStringLiteral("serverSettings.general.vanitySaveFailed"));
        co_return false;
    }
    m_deps.servers.updateServer(ServerSummary::fromJson(saved.value.toObject()));
    m_deps.toasts.success(
        m_deps.localizer.translate(QStringLiteral("serverSettings.general.vanitySaveSuccess")));
    co_return true;
}

QCoro::Task<bool> ServerSettingsActions::setNickname(QString serverId, QString nickname)
{
    const QString trimmed = nickname.trimmed();
    const auto alive = m_alive;
    // Unlike a vanity code, a nickname keeps its letter case. One made only of spaces is sent as
    // nullopt, the same as an empty one.
    const std::optional<QString> sent = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    const ApiResult saved = co_await serverApi::setMyNickname(m_deps.api, serverId, sent);
    if (!*alive)
        co_return false;
    if (!saved.ok) {
        toastFailure(saved.error, QStringLiteral("settings.profile.nicknameFailed"));
        co_return false;
    }
    // Noted before the member is replaced, for the same reason as in setMentionsEnabled: a
    // snapshot read earlier must not bring the old nickname back.
    m_deps.serverService.noteLocalChange(serverId, ServerService::LocalPart::Members);
    m_deps.servers.replaceMember(serverId, MemberInfo::fromJson(saved.value.toObject()));
    m_deps.toasts.success(m_deps.localizer.translate(QStringLiteral("settings.profile.nicknameSaved")));
    co_return true;
}

// Shows the wanted value first, then settles on one of two outcomes: the earlier value if the
// request fails, or the value the service answers with.
QCoro::Task<bool> ServerSettingsActions::setMentionsEnabled(QString serverId, bool enabled)
{
    const QString self = userId();
    // Used when the user is not in the member list: a switch to true is then undone to false. A
    // listed member's real value replaces it, so setting true on a member who already had true
    // goes back to true on failure.
    bool previous = !enabled;
    for (const MemberInfo& member : m_deps.servers.members(serverId)) {
        if (member.userId == self)
            previous = member.mentionsEnabled;
    }
    // Each local write is noted, so a snapshot read before the service stored it cannot undo it.
    const auto show = [this, serverId, self](bool value) {
        m_deps.serverService.noteLocalChange(serverId, ServerService::LocalPart::Members);
        m_deps.servers.updateMemberMentionsEnabled(serverId, self, value);
    };
    show(enabled);
    const auto alive = m_alive;
    const ApiResult saved = co_await serverApi::updateOwnMentionPreference(m_deps.api, serverId, enabled);
    if (!*alive)
        co_return false;
    if (!saved.ok) {
        show(previous);
        // toastFailure is not used because this text is fixed and not built from the error, so the
        // ended session has to be checked here as well.
        if (!saved.error.sessionEnded)
            m_deps.toasts.error(
                m_deps.localizer.translate(QStringLiteral("settings.toast.serverMentionsFailed")));
        co_return false;
    }
    const QJsonObject answer = saved.value.toObject();
    // The service has the last word; a missing or non-boolean field keeps the value that was asked
    // for.
    show(answer.value(QLatin1StringView("mentionsEnabled")).toBool(enabled));
    co_return true;
}

} // namespace nivola::client
