/*
 * Ties started work to the sign-in state: the constructor subscribes to session changes and reads
 * the state once, and from then on each flip either runs the starters or runs the stops they
 * handed back.
 */
#include "SignedInScope.h"

#include "client/core/session/SessionStore.h"

namespace nivola::client {

SignedInScope::SignedInScope(SessionStore& session, QObject* parent) : QObject(parent), m_session(session)
{
    connect(&m_session, &SessionStore::changed, this, &SignedInScope::follow);
    follow();
}

SignedInScope::~SignedInScope()
{
    stopAll();
}

void SignedInScope::add(Starter starter)
{
    m_starters.push_back(std::move(starter));
    if (m_active)
        m_stops.push_back(m_starters.back()());
}

void SignedInScope::follow()
{
    const bool signedIn = m_session.isAuthenticated();
    // Session changes that leave the sign-in state as it was must not run the starters twice.
    if (signedIn == m_active)
        return;
    m_active = signedIn;
    if (!signedIn) {
        stopAll();
        return;
    }
    for (const Starter& starter : m_starters)
        m_stops.push_back(starter());
}

void SignedInScope::stopAll()
{
    // Last started, first stopped.
    auto stops = std::exchange(m_stops, {});
    for (auto it = stops.rbegin(); it != stops.rend(); ++it) {
        // A starter may hand back an empty stop, and calling an empty std::function throws.
        if (*it)
            (*it)();
    }
}

} // namespace nivola::client
