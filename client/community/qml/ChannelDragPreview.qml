import QtQuick
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// Follows the pointer while a row of the channel tree is dragged: symbol, name and what the drop
// does.
Rectangle {
    id: preview
    objectName: "channelDragPreview"
    required property ChannelDragController rowDrag
    visible: rowDrag.dragging
    x: rowDrag.previewPosition.x
    y: rowDrag.previewPosition.y
    z: 1000
    width: previewColumn.width + 24
    height: previewColumn.height + 16
    radius: 8 * Theme.radiusScale
    color: Theme.panelBackground
    border.color: Theme.accent
    opacity: 0.95
    Column {
        id: previewColumn
        x: 12; y: 8
        spacing: 2
        Row {
            spacing: 8
            PlainText {
                text: preview.rowDrag.symbol
                color: Theme.accent
                font.family: "Inter"; font.pixelSize: 14; font.weight: Font.Bold
            }
            PlainText {
                text: preview.rowDrag.name
                color: Theme.textPrimary
                font.family: "Inter"; font.pixelSize: 14; font.weight: Font.DemiBold
            }
        }
        PlainText {
            text: preview.rowDrag.previewKey ? I18n.t(preview.rowDrag.previewKey) : ""
            color: Theme.textMuted
            font.family: "Inter"; font.pixelSize: 12
        }
    }
}
