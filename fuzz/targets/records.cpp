// The wire records: the first byte picks the record kind, the rest is what the service sent:
// A category, B channel, C message, D message page, E message context, F revision, G current user,
// H member, I member page, J permission rule, K role, L command, M server, N replied-to message,
// O sign-in answer, P access token (text), Q [record, patch] for the patched records. Records that the client writes back (caches,
// the session) must read back as the same record.
#include "Fuzz.h"

#include "client/core/api/AuthResponse.h"
#include "client/core/api/TokenExpiry.h"
#include "client/core/records/CategoryInfo.h"
#include "client/core/records/ChannelInfo.h"
#include "client/core/records/ChannelMessage.h"
#include "client/core/records/CurrentUser.h"
#include "client/core/records/Json.h"
#include "client/core/records/MemberInfo.h"
#include "client/core/records/PermissionOverride.h"
#include "client/core/records/RoleInfo.h"
#include "client/core/records/ServerCommand.h"
#include "client/core/records/ServerSummary.h"

#include <QJsonDocument>

using namespace nivola::client;
using nivola::fuzz::require;

namespace {

template <typename T>
void roundTrip(const QJsonObject& object)
{
    const T record = T::fromJson(object);
    require(T::fromJson(record.toJson()) == record, "a record reads back as itself");
}

// A patch from a hub event applied to a known record: the result reads back as itself too.
template <typename T>
void mergedRoundTrip(const QJsonValue& value)
{
    const QJsonArray pair = value.toArray();
    const T base = T::fromJson(pair.at(0).toObject());
    const T merged = base.merged(pair.at(1).toObject());
    require(T::fromJson(merged.toJson()) == merged, "a merged record reads back as itself");
    require(base.merged(QJsonObject()) == base, "an empty patch changes nothing");
}

void messagesRoundTrip(const QList<ChannelMessage>& messages)
{
    for (const ChannelMessage& message : messages)
        require(ChannelMessage::fromJson(message.toJson()) == message, "a page's message reads back as itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nivola::fuzz::silenceQt();
    if (size == 0)
        return 0;
    const int kind = uint8_t(data[0] - 'A');
    const QByteArray body = nivola::fuzz::bytes(data + 1, size - 1);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.object();

    switch (kind % 17) {
    case 0:
        roundTrip<CategoryInfo>(object);
        break;
    case 1:
        roundTrip<ChannelInfo>(object);
        for (const ChannelInfo& channel : json::list<ChannelInfo>(object.value(QLatin1StringView("channels"))))
            require(channel.isUsable(), "listed channels are usable");
        break;
    case 2:
        roundTrip<ChannelMessage>(object);
        break;
    case 3: {
        const MessagePage page = MessagePage::fromJson(object);
        messagesRoundTrip(page.messages);
        break;
    }
    case 4: {
        const MessageContextPage page = MessageContextPage::fromJson(object);
        messagesRoundTrip(page.messages);
        break;
    }
    case 5:
        (void)MessageRevision::fromJson(object);
        break;
    case 6:
        roundTrip<CurrentUser>(object);
        break;
    case 7:
        roundTrip<MemberInfo>(object);
        break;
    case 8:
        roundTrip<MemberDirectoryPage>(object);
        break;
    case 9:
        roundTrip<PermissionOverride>(object);
        break;
    case 10:
        roundTrip<RoleInfo>(object);
        break;
    case 11:
        roundTrip<ServerCommand>(object);
        break;
    case 12:
        roundTrip<ServerSummary>(object);
        for (const ServerSummary& server : json::list<ServerSummary>(object.value(QLatin1StringView("servers"))))
            require(server.isUsable(), "listed servers are usable");
        break;
    case 13:
        roundTrip<MessageReplyRef>(object);
        break;
    case 14: {
        const auto auth = AuthResponse::fromJson(document.isObject() ? QJsonValue(object) : QJsonValue());
        if (auth)
            require(!auth->accessToken.trimmed().isEmpty() && !auth->refreshToken.trimmed().isEmpty(),
                    "a sign-in answer has both tokens");
        break;
    }
    case 15: {
        // A bearer token as the service issued it (text, not JSON).
        const QString token = QString::fromUtf8(body);
        const bool soon = tokenExpiresWithin(token, 60, 1'700'000'000);
        if (soon)
            require(tokenExpiresWithin(token, 120, 1'700'000'000), "expiring within 60 s is within 120 s");
        break;
    }
    case 16:
        if (document.isArray()) {
            mergedRoundTrip<CurrentUser>(document.array());
            mergedRoundTrip<MemberInfo>(document.array());
        }
        break;
    }
    return 0;
}
