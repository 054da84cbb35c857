#pragma once

#include <QObject>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace nivola::signalr {

// A one-shot event a coroutine can wait for; waiting after it was released returns at once.
class Latch : public QObject
{
    Q_OBJECT
public:
    explicit Latch(QObject* parent = nullptr) : QObject(parent) {}

    [[nodiscard]] bool isReleased() const { return m_released; }
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        emit released();
    }
    QCoro::Task<> wait()
    {
        if (!m_released)
            co_await qCoro(this, &Latch::released);
    }

signals:
    void released();

private:
    bool m_released = false;
};

} // namespace nivola::signalr
