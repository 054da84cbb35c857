/*
 * Runs passes one at a time, each started from the previous one's completion callback, and
 * announces the end once no further pass is due.
 */
#include "client/voice/audio/CoalescedLoop.h"

#include <QPointer>

namespace nivola::voice {

CoalescedLoop::CoalescedLoop(Pass pass, std::function<bool()> again, QObject* parent)
    : QObject(parent), m_pass(std::move(pass)), m_again(std::move(again))
{}

void CoalescedLoop::request()
{
    m_wanted = true;
    if (m_running)
        return;
    m_running = true;
    next();
}

void CoalescedLoop::next()
{
    if (!m_wanted && !(m_again && m_again())) {
        m_running = false;
        Q_EMIT finished();
        return;
    }
    // Cleared before the pass starts, so a request made during it survives and causes another
    // round.
    m_wanted = false;
    ++m_passes;
    m_pass([self = QPointer<CoalescedLoop>(this)](bool keepGoing) {
        if (!self)
            return;
        if (keepGoing) {
            self->next();
        } else {
            // Reset before the signal, so a slot may call request() and start a new loop.
            self->m_running = false;
            Q_EMIT self->finished();
        }
    });
}

} // namespace nivola::voice
