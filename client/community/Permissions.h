/*
 * Names the permissions once for the whole client and declares the checks that use them. Code
 * passes one of the constants to hasServerPermission() or hasChannelPermission(), while kCatalogue
 * allows walking through them all with their text keys. The constants are views of string
 * literals, so they own no memory and stay valid for the whole run.
 */
#pragma once

#include "client/core/records/ChannelInfo.h"
#include "client/core/records/ServerSummary.h"

#include <QLatin1StringView>
#include <QString>

#include <array>

namespace nivola::client {

// The permission names the service sends, in display order, with the catalogue key of each
// (`serverPermissions.<key>.label` and `.description`).
namespace permission {
// Both permission checks accept this name in place of the one asked for, so a list holding it
// passes for any permission.
inline constexpr QLatin1StringView Administrator("Administrator");
// Needed to edit the general tab of the server settings, where ServerGeneralViewModel::canEdit()
// asks for it.
inline constexpr QLatin1StringView ManageServerSettings("ManageServerSettings");
inline constexpr QLatin1StringView CreateInvites("CreateInvites");
inline constexpr QLatin1StringView ManageInvites("ManageInvites");
inline constexpr QLatin1StringView CreateChannels("CreateChannels");
inline constexpr QLatin1StringView EditChannels("EditChannels");
inline constexpr QLatin1StringView DeleteChannels("DeleteChannels");
inline constexpr QLatin1StringView ManageChannelOrder("ManageChannelOrder");
inline constexpr QLatin1StringView ManageRoles("ManageRoles");
inline constexpr QLatin1StringView KickMembers("KickMembers");
inline constexpr QLatin1StringView MuteMembers("MuteMembers");
inline constexpr QLatin1StringView MoveMembers("MoveMembers");
inline constexpr QLatin1StringView ManageMessages("ManageMessages");
inline constexpr QLatin1StringView AddReactions("AddReactions");
inline constexpr QLatin1StringView ManageReactions("ManageReactions");
inline constexpr QLatin1StringView ManageCustomEmoji("ManageCustomEmoji");
inline constexpr QLatin1StringView UseExternalEmoji("UseExternalEmoji");
inline constexpr QLatin1StringView BanMembers("BanMembers");
inline constexpr QLatin1StringView TimeoutMembers("TimeoutMembers");
inline constexpr QLatin1StringView ViewChannel("ViewChannel");
inline constexpr QLatin1StringView SendMessages("SendMessages");
inline constexpr QLatin1StringView ReadMessageHistory("ReadMessageHistory");
inline constexpr QLatin1StringView Connect("Connect");
inline constexpr QLatin1StringView Speak("Speak");
inline constexpr QLatin1StringView Stream("Stream");

// Pairs the name found in permission lists with the key used for its texts. The two differ in the
// case of the first letter and are not interchangeable, because the lists are searched
// case-sensitively.
struct Entry
{
    // Must match the spelling in the permission lists exactly; otherwise the checks find nothing
    // and answer false.
    QLatin1StringView name;
    // Fills the middle of the catalogue key: "kickMembers" leads to
    // "serverPermissions.kickMembers.label".
    QLatin1StringView key;
};

// Holds one row for each constant above, in the same order. A new permission needs its constant,
// its row and a larger size: too many rows for the size do not compile, while too few compile and
// leave entries with an empty name and key at the end.
inline constexpr std::array<Entry, 25> kCatalogue{{
    {Administrator, QLatin1StringView("administrator")},
    {ManageServerSettings, QLatin1StringView("manageServerSettings")},
    {CreateInvites, QLatin1StringView("createInvites")},
    {ManageInvites, QLatin1StringView("manageInvites")},
    {CreateChannels, QLatin1StringView("createChannels")},
    {EditChannels, QLatin1StringView("editChannels")},
    {DeleteChannels, QLatin1StringView("deleteChannels")},
    {ManageChannelOrder, QLatin1StringView("manageChannelOrder")},
    {ManageRoles, QLatin1StringView("manageRoles")},
    {KickMembers, QLatin1StringView("kickMembers")},
    {MuteMembers, QLatin1StringView("muteMembers")},
    {MoveMembers, QLatin1StringView("moveMembers")},
    {ManageMessages, QLatin1StringView("manageMessages")},
    {AddReactions, QLatin1StringView("addReactions")},
    {ManageReactions, QLatin1StringView("manageReactions")},
    {ManageCustomEmoji, QLatin1StringView("manageCustomEmoji")},
    {UseExternalEmoji, QLatin1StringView("useExternalEmoji")},
    {BanMembers, QLatin1StringView("banMembers")},
    {TimeoutMembers, QLatin1StringView("timeoutMembers")},
    {ViewChannel, QLatin1StringView("viewChannel")},
    {SendMessages, QLatin1StringView("sendMessages")},
    {ReadMessageHistory, QLatin1StringView("readMessageHistory")},
    {Connect, QLatin1StringView("connect")},
    {Speak, QLatin1StringView("speak")},
    {Stream, QLatin1StringView("stream")},
}};
} // namespace permission

// The client only reads the permission lists the service computed; it adds the owner and
// `Administrator` shortcuts. The user is the owner when the server's ownerId equals `userId`
// (an empty id is nobody, so a record missing its owner grants nothing).
[[nodiscard]] bool isServerOwner(const ServerSummary* server, const QString& userId);
// The server's `currentUserPermissions`; false without a server.
[[nodiscard]] bool hasServerPermission(const ServerSummary* server, QLatin1StringView permission,
                                       const QString& userId);
// For names known only at run time, such as one read from a list; the overload taking a view
// converts and ends up here, so both give the same answer.
[[nodiscard]] bool hasServerPermission(const ServerSummary* server, const QString& permission,
                                       const QString& userId);
// The channel's `effectivePermissions`; false without a server or a channel.
[[nodiscard]] bool hasChannelPermission(const ServerSummary* server, const ChannelInfo* channel,
                                        QLatin1StringView permission, const QString& userId);
// Looks only at the channel's list, so a permission present in the server's list alone does not
// count here, unless the user is the owner.
[[nodiscard]] bool hasChannelPermission(const ServerSummary* server, const ChannelInfo* channel,
                                        const QString& permission, const QString& userId);

} // namespace nivola::client
