#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkReply>

#include <coroutine>

namespace nivola::client {

// Waits for a reply to finish; true when it did. A reply deleted unfinished (its manager goes with
// its owner) resumes the waiter too, on a later turn of the event loop, so that the coroutines
// above it end, seeing their owner gone, instead of staying suspended for good.
class ReplyFinished
{
public:
    explicit ReplyFinished(QNetworkReply* reply) : m_reply(reply) {}

    bool await_ready() const noexcept { return m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // One context for both ways out: whichever comes first cuts the other.
        auto* waiting = new QObject;
        QObject::connect(m_reply, &QNetworkReply::finished, waiting, [waiting, awaiting] {
            delete waiting;
            awaiting.resume();
        });
        QObject::connect(m_reply, &QObject::destroyed, waiting, [this, waiting, awaiting] {
            delete waiting;
            m_deleted = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        });
    }
    bool await_resume() const noexcept { return !m_deleted; }

private:
    QNetworkReply* m_reply;
    bool m_deleted = false;
};

} // namespace nivola::client
