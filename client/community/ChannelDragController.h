#pragma once

#include "client/community/ChannelTreeModel.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

#include <optional>

namespace nivola::client {

// One drag of a channel or category row in the sidebar: armed by a primary-button press,
// started once the pointer is 6 px or more away from the press point, then followed until it is
// dropped or cancelled. The click that ends a drag is swallowed so it neither selects nor toggles.
// While it runs, the view reports what the pointer is over (the tree and its size, a gap between
// rows, a row) and the controller decides where a drop would go, what shows it, and whether the
// tree scrolls because the pointer is near its top or bottom edge.
class ChannelDragController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool armed READ armed NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    // The dragged item: kind ("category", "text" or "voice"), id and name.
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString itemId READ itemId NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    // The preview: its symbol and the key of its line ("Move text channel", …).
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString previewKey READ previewKey NOTIFY changed)
    // Where the preview's top-left corner goes: right of and below the pointer.
    Q_PROPERTY(QPointF previewPosition READ previewPosition NOTIFY pointerMoved)
    // The pointer, in the coordinates of the press.
    Q_PROPERTY(QPointF pointer READ pointer NOTIFY pointerMoved)
    // The tree whose rows and gaps give the drop targets.
    Q_PROPERTY(ChannelTreeModel* model READ model WRITE setModel NOTIFY modelChanged)
    // Where a drop now would go ({categoryId, index}; empty when nowhere) and what shows it: the
    // gap between rows drawn for it, or the row (-1 when none).
    Q_PROPERTY(QVariantMap dropTarget READ dropTarget NOTIFY dropChanged)
    Q_PROPERTY(QObject* dropSlot READ dropSlot NOTIFY dropChanged)
    Q_PROPERTY(int dropRow READ dropRow NOTIFY dropChanged)
    // How far the tree scrolls each tick while the pointer is near its top (negative) or bottom
    // edge during a drag; 0 when it stays.
    Q_PROPERTY(int scrollStep READ scrollStep NOTIFY scrollStepChanged)
public:
    static constexpr qreal kThreshold = 6;
    static constexpr qreal kPreviewOffset = 8;
    // The band along the tree's top and bottom edges that scrolls it, and the step of one tick.
    static constexpr qreal kScrollEdge = 24;
    static constexpr int kScrollStep = 8;

    explicit ChannelDragController(QObject* parent = nullptr);

    [[nodiscard]] bool armed() const { return m_pressedAt.has_value(); }
    [[nodiscard]] bool dragging() const { return m_dragging; }
    [[nodiscard]] QString kind() const { return m_kind; }
    [[nodiscard]] QString itemId() const { return m_itemId; }
    [[nodiscard]] QString name() const { return m_name; }
    [[nodiscard]] QString symbol() const;
    [[nodiscard]] QString previewKey() const;
    [[nodiscard]] QPointF previewPosition() const
    {
        return m_pointer + QPointF(kPreviewOffset, kPreviewOffset);
    }
    [[nodiscard]] QPointF pointer() const { return m_pointer; }
    [[nodiscard]] ChannelTreeModel* model() const { return m_model; }
    void setModel(ChannelTreeModel* model);
    [[nodiscard]] QVariantMap dropTarget() const { return m_dropTarget; }
    [[nodiscard]] QObject* dropSlot() const { return m_dropSlot; }
    [[nodiscard]] int dropRow() const { return m_dropRow; }
    [[nodiscard]] int scrollStep() const { return m_scrollStep; }

    // The scroll step for the pointer at (x, y) in the tree's coordinates: near its top edge
    // (above the tree too) upwards unless it is at its top, near its bottom edge downwards unless
    // it is at its end; nothing beside the tree.
    [[nodiscard]] static int edgeScrollStep(qreal x, qreal y, qreal width, qreal height, bool atTop,
                                            bool atEnd);
    // The tree's contentY after one step, kept between its top and its end (its bottom margin
    // included).
    Q_INVOKABLE static qreal scrolledContentY(qreal contentY, int step, qreal originY, qreal contentHeight,
                                              qreal height, qreal bottomMargin);

    // Arms a drag of the item pressed at (x, y); `allowed` false (no permission, a reorder
    // running) leaves it unarmed.
    Q_INVOKABLE void press(const QString& kind, const QString& id, const QString& name, qreal x, qreal y,
                           bool allowed = true);
    // The pointer moved (in the same coordinates as the press); `buttonsDown` false means the
    // release was missed, which cancels. True while dragging.
    Q_INVOKABLE bool move(qreal x, qreal y, bool buttonsDown = true);
    // The button went up. True when a drag was under way: the caller drops it; its click is
    // swallowed either way.
    Q_INVOKABLE bool release();
    // Pointer cancel, window blur, Escape.
    Q_INVOKABLE void cancel();
    // Whether the click that follows a release may act; it may not when it ended a drag.
    Q_INVOKABLE bool takeClick();
    // The button went up: the move to make ({kind, id, target}), empty when the drag moves
    // nothing (it never started, or the pointer is over no drop target).
    Q_INVOKABLE QVariantMap drop();

    // What the pointer is over while dragging. First the tree: the pointer (x, y) in its
    // coordinates, its size and whether it is at its top or end; this sets the scroll step.
    // False when the pointer is outside the tree: nothing is a drop target then.
    Q_INVOKABLE bool overTree(qreal x, qreal y, qreal width, qreal height, bool atTop, bool atEnd);
    // Then what is under it inside the tree: the gap `gap` drawn for `slot` ({categoryId, index}),
    // the body of row `row`, or neither.
    Q_INVOKABLE void overSlot(QObject* gap, const QVariantMap& slot);
    Q_INVOKABLE void overRow(int row);
    Q_INVOKABLE void overNothing();

signals:
    void changed();
    void pointerMoved();
    void modelChanged();
    void dropChanged();
    void scrollStepChanged();

private:
    void reset();
    void setDrop(const QVariantMap& target, QObject* gap, int row);
    void setScrollStep(int step);

    std::optional<QPointF> m_pressedAt;
    QPointF m_pointer;
    bool m_dragging = false;
    bool m_swallowClick = false;
    QString m_kind;
    QString m_itemId;
    QString m_name;
    QPointer<ChannelTreeModel> m_model;
    QVariantMap m_dropTarget;
    QPointer<QObject> m_dropSlot;
    int m_dropRow = -1;
    int m_scrollStep = 0;
};

} // namespace nivola::client
