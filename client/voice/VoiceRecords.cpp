/*
 * Stores two kinds of voice record as JSON text and sends one of them, the queued leaves, through
 * a caller-supplied function. Text is checked on reading, so a malformed resume record counts as
 * absent and a malformed queue entry is dropped. The queue lives in storage, not in the object:
 * add() rewrites it and sendFirst() reads it anew before each request. Sending is a chain of
 * callbacks from flush() through sendFirst() and its answers, until the queue is empty or an
 * answer stops it; finish() then ends the round.
 */
#include "client/voice/VoiceRecords.h"

#include "client/core/KeyValueStorage.h"
#include "client/core/Scheduler.h"
#include "client/core/StorageKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <utility>

namespace nivola::voice {

namespace {

// Blankness is tested on a trimmed copy, but the id is returned as stored, surrounding spaces
// included. The scope must match one of the two words exactly, case included.
std::optional<VoiceRoomRef> roomFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QString scope = object.value(QLatin1String("scope")).toString();
    const QJsonValue roomId = object.value(QLatin1String("roomId"));
    if (scope != QLatin1String("channel") && scope != QLatin1String("conversation"))
        return std::nullopt;
    if (!roomId.isString() || roomId.toString().trimmed().isEmpty())
        return std::nullopt;
    return VoiceRoomRef{scope, roomId.toString()};
}

QJsonObject toJson(const VoiceRoomRef& room)
{
    return {{QStringLiteral("scope"), room.scope}, {QStringLiteral("roomId"), room.roomId}};
}

} // namespace

std::optional<VoiceResumeRecord> readResumeRecord(const client::KeyValueStorage* storage)
{
    if (!storage)
        return std::nullopt;
    const auto text = storage->value(client::storage_keys::kVoiceResume);
    if (!text)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    // Text that does not parse, or that holds an array, becomes a null value here, which
    // roomFrom() refuses. A bad serverId below costs less: it turns into an empty string and the
    // room is still returned.
    const auto room = roomFrom(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
    if (!room)
        return std::nullopt;
    const QJsonValue server = document.object().value(QLatin1String("serverId"));
    const bool serverValid = server.isString() && !server.toString().trimmed().isEmpty();
    return VoiceResumeRecord{*room, serverValid ? server.toString() : QString()};
}

void writeResumeRecord(client::KeyValueStorage* storage, const VoiceResumeRecord& record)
{
    if (!storage)
        return;
    QJsonObject object = toJson(record.room);
    // Null is not a string, so readResumeRecord() turns it back into an empty serverId.
    object.insert(QStringLiteral("serverId"),
                  record.serverId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(record.serverId));
    storage->setValue(client::storage_keys::kVoiceResume,
                      QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void removeResumeRecord(client::KeyValueStorage* storage)
{
    if (storage)
        storage->remove(client::storage_keys::kVoiceResume);
}

QList<VoiceRoomRef> readPendingLeaves(const client::KeyValueStorage* storage)
{
    QList<VoiceRoomRef> rooms;
    if (!storage)
        return rooms;
    const auto text = storage->value(client::storage_keys::kVoicePendingLeaves);
    if (!text)
        return rooms;
    // Text that is not an array gives an empty one, so the loop does not run. Of equal entries the
    // first keeps its place.
    for (const QJsonValue& value : QJsonDocument::fromJson(text->toUtf8()).array()) {
        const auto room = roomFrom(value);
        if (room && !rooms.contains(*room))
            rooms.append(*room);
    }
    return rooms;
}

void writePendingLeaves(client::KeyValueStorage* storage, const QList<VoiceRoomRef>& rooms)
{
    if (!storage)
        return;
    if (rooms.isEmpty()) {
        storage->remove(client::storage_keys::kVoicePendingLeaves);
        return;
    }
    QJsonArray array;
    for (const VoiceRoomRef& room : rooms)
        array.append(toJson(room));
    storage->setValue(client::storage_keys::kVoicePendingLeaves,
                      QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

PendingVoiceLeaves::PendingVoiceLeaves(client::KeyValueStorage* storage, client::Scheduler* scheduler,
                                       Sender sender, QObject* parent)
    : QObject(parent), m_storage(storage), m_scheduler(scheduler), m_sender(std::move(sender))
{}

void PendingVoiceLeaves::add(const VoiceRoomRef& room)
{
    QList<VoiceRoomRef> rooms = readPendingLeaves(m_storage);
    // Removing before appending keeps rooms unique: with [A, B] stored, adding A leaves [B, A]. If
    // A is also being sent, the flag below stops its answer from deleting this newer entry.
    rooms.removeAll(room);
    rooms.append(room);
    writePendingLeaves(m_storage, rooms);
    if (m_sending == room)
        m_sendingQueuedAgain = true;
    schedule();
}

void PendingVoiceLeaves::schedule()
{
    if (!m_online || m_scheduled)
        return;
    m_scheduled = true;
    m_scheduler->runAfter(kScheduleDelayMs, this, [this] {
        // Cleared before flush(), so a flush that ends at once can schedule the next one. The
        // window may have gone offline during the delay, which flush() checks for itself.
        m_scheduled = false;
        flush();
    });
}

void PendingVoiceLeaves::setOnline(bool online)
{
    m_online = online;
    if (online)
        flush();
}

void PendingVoiceLeaves::flush()
{
    if (!m_online)
        return;
    if (m_flushing) {
        m_again = true;
        return;
    }
    m_flushing = true;
    sendFirst();
}

void PendingVoiceLeaves::sendFirst()
{
    const QList<VoiceRoomRef> rooms = readPendingLeaves(m_storage);
    if (rooms.isEmpty()) {
        finish();
        return;
    }
    const VoiceRoomRef room = rooms.first();
    m_sending = room;
    m_sendingQueuedAgain = false;
    QPointer<PendingVoiceLeaves> self(this);
    m_sender(room, [self, room](int status) {
        if (!self)
            return;
        const bool queuedAgain = std::exchange(self->m_sendingQueuedAgain, false);
        self->m_sending.reset();
        // 204 and 404 finish the entry; 0, 302 and 503 leave it in storage and end the flush.
        const bool done = (status >= 200 && status < 300) || (status >= 400 && status < 500);
        if (!done) {
            self->finish();
            return;
        }
        // Read again: entries added while the request ran stay, this room's too when it was
        // queued again (a later leave of a rejoined room, not the one just answered).
        if (!queuedAgain) {
            QList<VoiceRoomRef> now = readPendingLeaves(self->m_storage);
            now.removeAll(room);
            writePendingLeaves(self->m_storage, now);
        }
        self->sendFirst();
    });
}

void PendingVoiceLeaves::finish()
{
    m_flushing = false;
    // A request made during the flush goes through schedule(), so after a failed send the next try
    // waits for the delay. Without such a request, kept entries stay until something else starts a
    // flush.
    if (m_again) {
        m_again = false;
        schedule();
    }
}

} // namespace nivola::voice
