#pragma once

#include <QString>
#include <QStringList>

namespace nivola::client {

// What "nivola:" links ask for: a session handoff (with an optional invite) or an invite.
struct LinkTargets
{
    QString handoffCode; // empty: none
    QString inviteCode;  // empty: none

    [[nodiscard]] bool isEmpty() const { return handoffCode.isEmpty() && inviteCode.isEmpty(); }
    bool operator==(const LinkTargets&) const = default;
};

// The first link that names a handoff code or an invite code wins; links of other schemes or
// hosts yield nothing.
[[nodiscard]] LinkTargets parseLinkTargets(const QStringList& links);

} // namespace nivola::client
