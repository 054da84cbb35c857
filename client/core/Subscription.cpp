/*
 * Holds one cancel function and hands it over on a move, leaving the source empty.
 */
#include "Subscription.h"

#include <utility>

namespace nivola::client {

Subscription::Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_cancel = std::exchange(other.m_cancel, {});
    }
    return *this;
}

void Subscription::cancel()
{
    // Emptied before the call, so a nested cancel finds nothing left to run.
    if (auto cancel = std::exchange(m_cancel, {}))
        cancel();
}

} // namespace nivola::client
