#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace nivola::client {
class KeyValueStorage;
class Scheduler;
} // namespace nivola::client

namespace nivola::voice {

// A voice room: a server channel's or a conversation's call.
struct VoiceRoomRef
{
    QString scope; // "channel" or "conversation"
    QString roomId;
    friend bool operator==(const VoiceRoomRef&, const VoiceRoomRef&) = default;
};

// The room this window was in, kept in session storage so a reload rejoins it.
struct VoiceResumeRecord
{
    VoiceRoomRef room;
    QString serverId; // empty: none (a conversation, or a channel of no known server)
    friend bool operator==(const VoiceResumeRecord&, const VoiceResumeRecord&) = default;
};

// The resume record: an invalid or unreadable one reads as none; storage that fails is skipped.
std::optional<VoiceResumeRecord> readResumeRecord(const client::KeyValueStorage* storage);
void writeResumeRecord(client::KeyValueStorage* storage, const VoiceResumeRecord& record);
void removeResumeRecord(client::KeyValueStorage* storage);

// The rooms whose leave still has to reach the service, in local storage: unique, oldest first.
QList<VoiceRoomRef> readPendingLeaves(const client::KeyValueStorage* storage);
void writePendingLeaves(client::KeyValueStorage* storage, const QList<VoiceRoomRef>& rooms);

// Sends the queued leaves one after another, oldest first. A leave the service answered, or
// refused as a request (4xx), is done; no answer or a server error stops the flush and keeps the
// entry for a later one. One flush runs at a time; a request during it asks for one more after.
class PendingVoiceLeaves : public QObject
{
    Q_OBJECT
public:
    static constexpr int kScheduleDelayMs = 500;

    // Sends one leave and reports the HTTP status (0: no answer).
    using Sender = std::function<void(const VoiceRoomRef& room, std::function<void(int status)> done)>;

    PendingVoiceLeaves(client::KeyValueStorage* storage, client::Scheduler* scheduler, Sender sender,
                       QObject* parent = nullptr);

    // Queues a room (moved to the end when it is queued already) and schedules a flush.
    void add(const VoiceRoomRef& room);
    void flush();
    // A flush after a short delay, unless one is scheduled already or the window is offline.
    void schedule();
    void setOnline(bool online);

    [[nodiscard]] bool online() const { return m_online; }
    [[nodiscard]] bool flushing() const { return m_flushing; }

private:
    void sendFirst();
    void finish();

    client::KeyValueStorage* m_storage;
    client::Scheduler* m_scheduler;
    Sender m_sender;
    bool m_online = true;
    bool m_scheduled = false;
    bool m_flushing = false;
    bool m_again = false;
    // The room whose leave is on its way, and whether it was queued again meanwhile: that entry
    // is a later session's leave and must stay when the earlier one is answered.
    std::optional<VoiceRoomRef> m_sending;
    bool m_sendingQueuedAgain = false;
};

} // namespace nivola::voice
