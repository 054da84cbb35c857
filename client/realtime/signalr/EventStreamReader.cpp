/*
 * Splits incoming bytes at line feeds and gathers data lines until a blank line hands them out as
 * one event. The unfinished line and the unfinished event both survive between calls.
 */
#include "EventStreamReader.h"

#include <utility>

namespace nivola::signalr {

QList<QByteArray> EventStreamReader::feed(QByteArrayView bytes)
{
    m_buffer.append(bytes);
    QList<QByteArray> events;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = m_buffer.indexOf('\n', start);
        if (end < 0)
            break;
        QByteArrayView line(m_buffer.constData() + start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            // A blank line with no data gathered, as after a comment, yields no event.
            if (!m_data.isEmpty())
                events.append(std::exchange(m_data, QByteArray()));
            continue;
        }
        if (line.startsWith(':'))
            continue;
        if (line.startsWith("data:")) {
            QByteArrayView value = line.sliced(5);
            if (value.startsWith(' '))
                value = value.sliced(1);
            if (!m_data.isEmpty())
                m_data.append('\n');
            m_data.append(value);
        }
    }
    // Consumed lines go in one removal; a tail without its line feed waits for the next call.
    m_buffer.remove(0, start);
    return events;
}

} // namespace nivola::signalr
