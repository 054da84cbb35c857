#pragma once

#include <QObject>

#include <functional>
#include <vector>

namespace nivola::client {

class SessionStore;

// Work that lives only while a user is signed in (the hub start, desktop notification clicks,
// the push-to-talk shortcut): each starter runs at sign-in, and the stop it hands back runs at
// sign-out or when the client ends.
class SignedInScope : public QObject
{
    Q_OBJECT
public:
    using Stop = std::function<void()>;
    using Starter = std::function<Stop()>;

    SignedInScope(SessionStore& session, QObject* parent = nullptr);
    ~SignedInScope() override;

    // Runs at once when already signed in.
    void add(Starter starter);

private:
    void follow();
    void stopAll();

    SessionStore& m_session;
    std::vector<Starter> m_starters;
    std::vector<Stop> m_stops;
    bool m_active = false;
};

} // namespace nivola::client
