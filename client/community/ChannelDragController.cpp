#include "ChannelDragController.h"

#include <QLineF>

namespace nivola::client {

ChannelDragController::ChannelDragController(QObject* parent) : QObject(parent) {}

QString ChannelDragController::symbol() const
{
    if (m_kind == QLatin1String("category"))
        return QStringLiteral("≡");
    if (m_kind == QLatin1String("voice"))
        return QStringLiteral("◉");
    return QStringLiteral("#");
}

QString ChannelDragController::previewKey() const
{
    if (m_kind == QLatin1String("category"))
        return QStringLiteral("channelSidebar.preview.moveCategory");
    if (m_kind == QLatin1String("voice"))
        return QStringLiteral("channelSidebar.preview.moveVoiceChannel");
    return QStringLiteral("channelSidebar.preview.moveTextChannel");
}

void ChannelDragController::press(const QString& kind, const QString& id, const QString& name, qreal x,
                                  qreal y, bool allowed)
{
    reset();
    // A new press starts a new gesture: a swallowed click left over from the last one is gone.
    m_swallowClick = false;
    if (allowed) {
        m_pressedAt = QPointF(x, y);
        m_pointer = *m_pressedAt;
        m_kind = kind;
        m_itemId = id;
        m_name = name;
    }
    emit changed();
    emit pointerMoved();
}

bool ChannelDragController::move(qreal x, qreal y, bool buttonsDown)
{
    if (!m_pressedAt)
        return false;
    if (!buttonsDown) {
        cancel();
        return false;
    }
    m_pointer = QPointF(x, y);
    emit pointerMoved();
    if (!m_dragging && QLineF(*m_pressedAt, m_pointer).length() >= kThreshold) {
        m_dragging = true;
        emit changed();
    }
    return m_dragging;
}

bool ChannelDragController::release()
{
    const bool wasDragging = m_dragging;
    // A release with nothing armed (the drag was cancelled meanwhile) keeps what the cancel decided.
    if (m_pressedAt)
        m_swallowClick = wasDragging;
    reset();
    emit changed();
    return wasDragging;
}

void ChannelDragController::cancel()
{
    if (!m_pressedAt)
        return;
    m_swallowClick = m_dragging;
    reset();
    emit changed();
}

bool ChannelDragController::takeClick()
{
    const bool allowed = !m_swallowClick;
    m_swallowClick = false;
    return allowed;
}

void ChannelDragController::reset()
{
    m_pressedAt.reset();
    m_dragging = false;
    m_kind.clear();
    m_itemId.clear();
    m_name.clear();
}

} // namespace nivola::client
