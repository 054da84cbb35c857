#pragma once

#include <QDateTime>

#include <optional>

namespace nivola::devservice {

// The time that message rules (rate limits, slowmode, edit and send times) and the sign-in
// throttle read. Tests stop and advance it instead of waiting; it never runs backwards.
class Clock
{
public:
    [[nodiscard]] QDateTime now() const
    {
        return m_frozen ? *m_frozen : QDateTime::currentDateTimeUtc().addMSecs(m_offsetMs);
    }
    [[nodiscard]] QString nowIso() const { return now().toString(Qt::ISODateWithMs); }

    void freeze() { m_frozen = now(); }
    void advance(qint64 ms)
    {
        if (ms <= 0)
            return;
        if (m_frozen)
            m_frozen = m_frozen->addMSecs(ms);
        else
            m_offsetMs += ms;
    }
    // Runs on from where it stands.
    void release()
    {
        if (!m_frozen)
            return;
        m_offsetMs = QDateTime::currentDateTimeUtc().msecsTo(*m_frozen);
        m_frozen.reset();
    }

private:
    std::optional<QDateTime> m_frozen;
    qint64 m_offsetMs = 0;
};

} // namespace nivola::devservice
