import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community

// The channel tree of a server in layout order. A row is activated by a click, dragged onto a
// gap or another row to move it (near the tree's top or bottom edge the drag scrolls it), and
// asks for its menu with a secondary click; so do the gaps and the empty area below the rows.
ListView {
    id: treeView
    objectName: "channelTree"
    property alias serverId: treeModel.serverId
    readonly property alias treeModel: treeModel
    required property ChannelDragController rowDrag
    // A row's menu (for `entry`, the row: kind, id, name) or the create menu (for `slot`
    // {categoryId, index}; the end of the top level when empty), at `at` in scene coordinates.
    signal rowMenuRequested(var entry, point at)
    signal insertMenuRequested(var slot, point at)
    // Open menus close: the rows moved under them, or a row was pressed.
    signal menusDismissed()

    clip: true
    // The last row scrolls fully clear of the user panel below.
    bottomMargin: 8
    boundsBehavior: Flickable.StopAtBounds
    interactive: !treeView.rowDrag.dragging
    model: ChannelTreeModel { id: treeModel }
    Accessible.role: Accessible.List
    Accessible.name: I18n.t("channelSidebar.toolbar.channels")
    ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("channelSidebar.toolbar.channels") }
    onContentYChanged: treeView.menusDismissed()

    function focusRow(index) {
        if (index < 0 || index >= count)
            return
        positionViewAtIndex(index, ListView.Contain)
        const entry = itemAtIndex(index)
        if (entry)
            entry.focusRow()
    }
    function activate(entry) {
        if (entry.kind === "category")
            treeModel.toggleCategory(entry.id)
        else
            ServerService.selectChannel(entry.id)
    }
    // What the dragged pointer (scene coordinates) is over: the tree, then a gap or a row in it.
    function trackDrop(point) {
        const local = treeView.mapFromItem(null, point.x, point.y)
        const drag = treeView.rowDrag
        if (!drag.overTree(local.x, local.y, treeView.width, treeView.height, treeView.atYBeginning, treeView.atYEnd))
            return
        const content = treeView.contentItem.mapFromItem(null, point.x, point.y)
        const entry = treeView.itemAt(content.x, content.y)
        const inside = entry ? entry.mapFromItem(null, point.x, point.y) : null
        const part = entry ? entry.childAt(inside.x, inside.y) : null
        if (part && part.slot !== undefined)
            drag.overSlot(part, part.slot)
        else if (part && part.rowBody === true)
            drag.overRow(entry.row)
        else
            drag.overNothing()
    }
    function finishDrag() {
        const move = treeView.rowDrag.drop()
        if (move.kind)
            ChannelActions.moveItem(move.kind, move.id, move.target)
    }

    // Scrolls while the dragged pointer stays near an edge; what is under it changes meanwhile.
    Timer {
        interval: 30
        repeat: true
        running: treeView.rowDrag.scrollStep !== 0
        onTriggered: {
            const drag = treeView.rowDrag
            treeView.contentY = drag.scrolledContentY(treeView.contentY, drag.scrollStep, treeView.originY,
                                                      treeView.contentHeight, treeView.height, treeView.bottomMargin)
            treeView.trackDrop(drag.pointer)
        }
    }

    // The empty area under the rows: a secondary click creates at the end of the list.
    MouseArea {
        z: -1
        width: treeView.width
        height: Math.max(treeView.height, treeView.contentHeight)
        acceptedButtons: Qt.RightButton
        onClicked: mouse => treeView.insertMenuRequested({}, mapToItem(null, mouse.x, mouse.y))
    }

    delegate: ChannelTreeRow { tree: treeView }
}
