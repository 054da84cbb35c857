#pragma once

#include <QObject>
#include <QPointF>
#include <QQmlEngine>

#include <optional>

namespace nivola::client {

// One drag of a channel or category row in the sidebar: armed by a primary-button press,
// started once the pointer is 6 px or more away from the press point, then followed until it is
// dropped or cancelled. The click that ends a drag is swallowed so it neither selects nor toggles.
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
public:
    static constexpr qreal kThreshold = 6;
    static constexpr qreal kPreviewOffset = 8;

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

signals:
    void changed();
    void pointerMoved();

private:
    void reset();

    std::optional<QPointF> m_pressedAt;
    QPointF m_pointer;
    bool m_dragging = false;
    bool m_swallowClick = false;
    QString m_kind;
    QString m_itemId;
    QString m_name;
};

} // namespace nivola::client
