import QtQuick
import Nivola.Core
import Nivola.Community

// A gap between rows of the channel tree where a dragged item can be dropped; it shows when the
// drag would drop there. A secondary click asks to create there.
Item {
    id: gap
    // {categoryId, index}
    property var slot
    required property ChannelDragController rowDrag
    signal insertMenuRequested(var slot, point at)
    width: parent ? parent.width : 0
    height: 6
    Rectangle {
        x: 10; width: parent.width - 20
        anchors.verticalCenter: parent.verticalCenter
        height: 2
        radius: 1
        color: Theme.accent
        visible: gap.rowDrag.dropSlot === gap
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => gap.insertMenuRequested(gap.slot, gap.mapToItem(null, eventPoint.position.x, eventPoint.position.y))
    }
}
