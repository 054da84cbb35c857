import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// One row of the channel tree with the gaps around it where a dragged item can be dropped. The
// pointer presses, drags and clicks the row; the keyboard activates it and opens its menu.
Column {
    id: entry
    // The ChannelTree the row is in.
    required property ListView tree
    // The model's "index" role is the place in its list, so the row is found by key.
    required property string key
    required property string id
    required property string kind
    required property string name
    required property int depth
    required property bool collapsed
    required property bool selected
    // A text channel that is not the selected one shows its unread messages in bold, and its
    // unread mentions in a badge. Reading a count again on every change of the counters.
    readonly property bool unread: kind === "text" && !selected && ReadStateStore.totalCount >= 0
                                   && ReadStateStore.count(id) > 0
    readonly property int mentionCount: kind === "text" && NotificationCenterStore.unreadCount >= 0
                                        ? NotificationCenterStore.channelTagCount(id) : 0
    readonly property ChannelTreeModel treeModel: tree.treeModel
    readonly property ChannelDragController rowDrag: tree.rowDrag
    readonly property int row: treeModel.revision >= 0 ? treeModel.indexOfKey(key) : -1
    // Read again after every rebuild: the gaps depend on the neighbouring rows.
    readonly property var before: treeModel.revision >= 0 ? treeModel.slotBefore(row) : ({})
    readonly property var after: treeModel.revision >= 0 ? treeModel.slotsAfter(row) : []
    width: tree.width
    function focusRow() { rowItem.forceActiveFocus(Qt.TabFocusReason) }

    ChannelDropSlot {
        slot: entry.before
        rowDrag: entry.rowDrag
        onInsertMenuRequested: (slot, at) => entry.tree.insertMenuRequested(slot, at)
    }

    ItemDelegate {
        id: rowItem
        readonly property bool rowBody: true
        objectName: "channelRow_" + entry.name
        width: entry.width
        height: entry.kind === "category" ? 30 : 32
        leftPadding: 10 + entry.depth * 10
        opacity: entry.rowDrag.dragging && entry.rowDrag.itemId === entry.id ? 0.45 : 1
        Accessible.role: Accessible.ListItem
        Accessible.name: (entry.kind === "category" ? "" : entry.kind === "voice" ? "◉ " : "# ") + entry.name
        Accessible.description: entry.mentionCount > 0
                                ? I18n.t("channelSidebar.unreadMentions", {count: entry.mentionCount})
                                : entry.unread ? I18n.t("channelSidebar.unread") : ""
        Accessible.onPressAction: clicked()
        // Tab reaches the list at its selected row; the arrows move between rows.
        focusPolicy: entry.selected ? Qt.StrongFocus : Qt.ClickFocus
        Keys.onUpPressed: entry.tree.focusRow(entry.row - 1)
        Keys.onDownPressed: entry.tree.focusRow(entry.row + 1)
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: entry.tree.activate(entry)
        Keys.onMenuPressed: entry.tree.rowMenuRequested(entry, rowItem.mapToItem(null, 24, rowItem.height))
        background: Rectangle {
            x: 6; width: parent.width - 12
            radius: 8 * Theme.radiusScale
            color: entry.selected ? Theme.activeBackground : rowItem.hovered ? Theme.hoverBackground : "transparent"
            border.width: rowItem.visualFocus || entry.rowDrag.dropRow === entry.row ? 2 : 0
            border.color: Theme.accent
        }
        contentItem: Row {
            spacing: 8
            ControlLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.kind === "category" ? (entry.collapsed ? "›" : "⌄") : entry.kind === "voice" ? "◉" : "#"
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: entry.kind === "category" ? 12 : 15
            }
            ControlLabel {
                objectName: "channelRowName"
                anchors.verticalCenter: parent.verticalCenter
                width: rowItem.width - rowItem.leftPadding - 40 - (mentionBadge.visible ? mentionBadge.width + 8 : 0)
                text: entry.kind === "category" ? entry.name.toUpperCase() : entry.name
                color: entry.selected || entry.unread ? Theme.textPrimary
                     : entry.kind === "category" ? Theme.textMuted : Theme.textSecondary
                elide: Text.ElideRight
                font.family: "Inter"
                font.pixelSize: entry.kind === "category" ? 11 : 14
                font.weight: entry.kind === "category" || entry.selected ? Font.Bold
                           : entry.unread ? Font.ExtraBold : Font.Medium
                font.letterSpacing: entry.kind === "category" ? 0.8 : 0
            }
        }
        // The unread mark at the sidebar's edge.
        Rectangle {
            objectName: "channelUnreadMark"
            visible: entry.unread
            x: 0
            anchors.verticalCenter: parent.verticalCenter
            width: 4; height: 8; radius: 2
            color: Theme.textPrimary
        }
        Rectangle {
            id: mentionBadge
            objectName: "channelMentionBadge"
            visible: entry.mentionCount > 0
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            height: 18
            width: Math.max(18, mentionText.implicitWidth + 10)
            radius: 9
            color: Theme.danger
            PlainText {
                id: mentionText
                anchors.centerIn: parent
                text: entry.mentionCount > 99 ? "99+" : String(entry.mentionCount)
                color: "white"
                font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold
            }
        }

        // Presses, drags and clicks of the pointer; the keyboard still activates the row.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            preventStealing: true
            onPressed: mouse => {
                const p = mapToItem(null, mouse.x, mouse.y)
                if (mouse.button === Qt.RightButton) {
                    entry.tree.rowMenuRequested(entry, p)
                    return
                }
                entry.tree.menusDismissed()
                entry.rowDrag.press(entry.kind, entry.id, entry.name, p.x, p.y, ChannelActions.canDrag())
            }
            onPositionChanged: mouse => {
                const p = mapToItem(null, mouse.x, mouse.y)
                if (entry.rowDrag.move(p.x, p.y, (mouse.buttons & Qt.LeftButton) !== 0))
                    entry.tree.trackDrop(p)
            }
            onReleased: mouse => {
                if (mouse.button === Qt.LeftButton)
                    entry.tree.finishDrag()
            }
            onCanceled: entry.rowDrag.cancel()
            onClicked: mouse => {
                if (mouse.button === Qt.LeftButton && entry.rowDrag.takeClick())
                    entry.tree.activate(entry)
            }
        }
    }

    Repeater {
        model: entry.after
        ChannelDropSlot {
            required property var modelData
            slot: modelData
            rowDrag: entry.rowDrag
            onInsertMenuRequested: (slot, at) => entry.tree.insertMenuRequested(slot, at)
        }
    }
}
