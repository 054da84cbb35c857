/*
 * Tracks one drag gesture in the channel tree, from press to drop. press() arms it, move() turns
 * it into a drag past a threshold, and release(), drop() or cancel() end it. Meanwhile the over…
 * methods record the drop target, which the tree model decides, and the edge scroll step. An unset
 * press point means nothing is armed.
 */
#include "ChannelDragController.h"

#include <QLineF>

#include <algorithm>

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
    // Runs even for a press that is not allowed, which then leaves nothing armed: move() and
    // release() report no drag.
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
    // The button went up without release() being called, so the gesture ends here.
    if (!buttonsDown) {
        cancel();
        return false;
    }
    m_pointer = QPointF(x, y);
    emit pointerMoved();
    // Measured in a straight line from the press point: 3 across and 4 down count as 5. Once
    // dragging, moving back towards that point does not end the drag.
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
    // Decided before reset() clears m_dragging. A later release() finds nothing armed and leaves
    // this value alone.
    m_swallowClick = m_dragging;
    reset();
    emit changed();
}

bool ChannelDragController::takeClick()
{
    // Reading uses up the flag: after a drag the first call returns false and the next one true.
    const bool allowed = !m_swallowClick;
    m_swallowClick = false;
    return allowed;
}

QVariantMap ChannelDragController::drop()
{
    // Copied first, because release() resets all three. Calling release() before drop() would
    // therefore lose the target.
    const QString kind = m_kind;
    const QString id = m_itemId;
    const QVariantMap target = m_dropTarget;
    if (!release() || target.isEmpty())
        return {};
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("id"), id}, {QStringLiteral("target"), target}};
}

void ChannelDragController::setModel(ChannelTreeModel* model)
{
    if (m_model == model)
        return;
    m_model = model;
    emit modelChanged();
}

int ChannelDragController::edgeScrollStep(qreal x, qreal y, qreal width, qreal height, bool atTop, bool atEnd)
{
    // Only the horizontal position is bounded here: a pointer above or below the view keeps
    // scrolling it.
    if (x < 0 || x > width)
        return 0;
    if (y < kScrollEdge && !atTop)
        return -kScrollStep;
    if (y > height - kScrollEdge && !atEnd)
        return kScrollStep;
    return 0;
}

qreal ChannelDragController::scrolledContentY(qreal contentY, int step, qreal originY, qreal contentHeight,
                                              qreal height, qreal bottomMargin)
{
    // Example: origin 0, content 1000, margin 20 and height 400 end at 620, so 615 plus a step of
    // 10 stops at 620. For content shorter than the view, max() keeps the end at the origin, since
    // std::clamp needs a lower bound no greater than the upper one.
    const qreal end = std::max(originY, originY + contentHeight + bottomMargin - height);
    return std::clamp(contentY + step, originY, end);
}

bool ChannelDragController::overTree(qreal x, qreal y, qreal width, qreal height, bool atTop, bool atEnd)
{
    // Set before the inside test, as scrolling goes on above and below the view although no drop
    // is possible there.
    setScrollStep(m_dragging ? edgeScrollStep(x, y, width, height, atTop, atEnd) : 0);
    const bool inside = m_dragging && x >= 0 && y >= 0 && x <= width && y <= height;
    if (!inside)
        setDrop({}, nullptr, -1);
    return inside;
}

void ChannelDragController::overSlot(QObject* gap, const QVariantMap& slot)
{
    if (!m_dragging || !m_model) {
        setDrop({}, nullptr, -1);
        return;
    }
    const QVariantMap target =
        m_model->dropTargetForSlot(slot.value(QStringLiteral("categoryId")).toString(),
                                   slot.value(QStringLiteral("index")).toInt(), m_kind);
    // An empty target is the model's refusal, so the gap is not marked either. A slot and a row
    // are never marked together.
    setDrop(target, target.isEmpty() ? nullptr : gap, -1);
}

void ChannelDragController::overRow(int row)
{
    if (!m_dragging || !m_model) {
        setDrop({}, nullptr, -1);
        return;
    }
    const QVariantMap target = m_model->dropTargetForRow(row, m_kind);
    setDrop(target, nullptr, target.isEmpty() ? -1 : row);
}

void ChannelDragController::overNothing()
{
    setDrop({}, nullptr, -1);
}

void ChannelDragController::setDrop(const QVariantMap& target, QObject* gap, int row)
{
    // All three are compared: the same target reached through a row instead of a gap still has to
    // move the marking.
    if (m_dropTarget == target && m_dropSlot == gap && m_dropRow == row)
        return;
    m_dropTarget = target;
    m_dropSlot = gap;
    m_dropRow = row;
    emit dropChanged();
}

void ChannelDragController::setScrollStep(int step)
{
    if (m_scrollStep == step)
        return;
    m_scrollStep = step;
    emit scrollStepChanged();
}

void ChannelDragController::reset()
{
    // Leaves m_swallowClick alone, since it must outlive the gesture until takeClick() or the next
    // press. The callers emit changed() themselves.
    m_pressedAt.reset();
    m_dragging = false;
    m_kind.clear();
    m_itemId.clear();
    m_name.clear();
    setDrop({}, nullptr, -1);
    setScrollStep(0);
}

} // namespace nivola::client
