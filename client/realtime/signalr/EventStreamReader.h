#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace nivola::signalr {

// The events of a Server-Sent Events stream as the hub sends them: the "data:" lines of an event
// joined by line feeds, each event closed by a blank line. Comments and other fields are skipped;
// lines may end in CR LF, and bytes may arrive in pieces of any size.
class EventStreamReader
{
public:
    // Appends bytes; answers the data of the events they complete.
    [[nodiscard]] QList<QByteArray> feed(QByteArrayView bytes);

private:
    QByteArray m_buffer; // an unfinished line
    QByteArray m_data;   // the data lines of an unfinished event
};

} // namespace nivola::signalr
