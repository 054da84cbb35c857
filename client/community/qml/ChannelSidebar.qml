import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// The active server's header, its toolbar and the channel tree in layout order, with the menus,
// dialogs and drag-and-drop that create, edit, move and delete channels and categories.
Item {
    id: sidebar
    objectName: "channelSidebar"
    readonly property var server: ServerService.activeServer
    readonly property var actions: ServerService.serverActions(server.id || "")
    readonly property var allowed: ChannelActions.permissions
    // What the pointer is over while dragging: the target {categoryId, index} and the gap or row
    // that shows it.
    property var dropTarget: ({})
    property Item dropSlot: null
    property int dropRow: -1
    // The row or slot a context menu was opened for.
    property var menuEntry: ({})
    property var menuRights: ({})
    property var insertTarget: ({})
    // The pointer during a drag, in scene coordinates; near the tree's ends the tree scrolls.
    property point dragPoint
    readonly property int scrollStep: {
        if (!rowDrag.dragging)
            return 0
        const local = tree.mapFromItem(null, dragPoint.x, dragPoint.y)
        if (local.x < 0 || local.x > tree.width)
            return 0
        if (local.y < 24 && !tree.atYBeginning)
            return -8
        if (local.y > tree.height - 24 && !tree.atYEnd)
            return 8
        return 0
    }

    // The permissions dialog of channels and categories lives with the roles.
    signal permissionsRequested(string kind, string id)
    signal settingsRequested(string serverId)

    function scenePoint(item, x, y) { return item.mapToItem(null, x, y) }

    function openMenu(menu, point, rightMargin, bottomMargin) {
        closeMenus()
        const window = sidebar.Window.window
        const place = ChannelActions.placeMenu(point.x, point.y, window ? window.width : sidebar.width,
                                               window ? window.height : sidebar.height, rightMargin, bottomMargin)
        menu.x = place.x
        menu.y = place.y
        menu.open()
        // Entries shown or hidden by the rights just read: the list lays them out again now, or
        // a click could land on the entry that used to be there.
        menu.contentItem.forceLayout()
    }
    function closeMenus() {
        for (const menu of [channelMenu, categoryMenu, insertMenu])
            menu.close()
    }
    function openRowMenu(entry, point) {
        if (entry.kind === "category") {
            const rights = ChannelActions.categoryMenu(entry.id)
            if (!rights.opens)
                return
            menuEntry = { kind: entry.kind, id: entry.id, name: entry.name }
            menuRights = rights
            openMenu(categoryMenu, point, 196, 96)
        } else {
            const rights = ChannelActions.channelMenu(entry.id)
            if (!rights.opens)
                return
            menuEntry = { kind: entry.kind, id: entry.id, name: entry.name }
            menuRights = rights
            openMenu(channelMenu, point, 196, 96)
        }
    }
    // `target` {categoryId, index}; the end of the top level when empty.
    function openInsertMenu(target, point) {
        if (!allowed.canCreate)
            return
        insertTarget = target || {}
        openMenu(insertMenu, point, 220, 72)
    }
    function activate(entry) {
        if (entry.kind === "category")
            treeModel.toggleCategory(entry.id)
        else
            ServerService.selectChannel(entry.id)
    }

    // Dragging: the pointer in scene coordinates, the target under it, the drop.
    function trackDrop(point) {
        dropTarget = ({})
        dropSlot = null
        dropRow = -1
        const local = tree.mapFromItem(null, point.x, point.y)
        if (local.x < 0 || local.y < 0 || local.x > tree.width || local.y > tree.height)
            return
        const content = tree.contentItem.mapFromItem(null, point.x, point.y)
        const entry = tree.itemAt(content.x, content.y)
        if (!entry)
            return
        const inside = entry.mapFromItem(null, point.x, point.y)
        const part = entry.childAt(inside.x, inside.y)
        if (!part)
            return
        let target = ({})
        if (part.slot !== undefined) {
            target = treeModel.dropTargetForSlot(part.slot.categoryId || "", part.slot.index, rowDrag.kind)
            if (target.index !== undefined)
                dropSlot = part
        } else if (part.rowBody === true) {
            target = treeModel.dropTargetForRow(entry.row, rowDrag.kind)
            if (target.index !== undefined)
                dropRow = entry.row
        }
        dropTarget = target
    }
    function finishDrag() {
        const kind = rowDrag.kind
        const id = rowDrag.itemId
        const target = dropTarget
        if (rowDrag.release() && target.index !== undefined)
            ChannelActions.moveItem(kind, id, target)
        clearDrop()
    }
    function cancelDrag() {
        rowDrag.cancel()
        clearDrop()
    }
    function clearDrop() {
        dropTarget = ({})
        dropSlot = null
        dropRow = -1
    }

    ChannelDragController { id: rowDrag }

    Timer {
        interval: 30
        repeat: true
        running: sidebar.scrollStep !== 0
        onTriggered: {
            tree.contentY = Math.max(tree.originY, Math.min(tree.contentY + sidebar.scrollStep,
                                                            tree.originY + tree.contentHeight - tree.height))
            sidebar.trackDrop(sidebar.dragPoint)
        }
    }

    Connections {
        target: sidebar.Window.window
        ignoreUnknownSignals: true
        function onActiveChanged() {
            if (!sidebar.Window.window.active) {
                sidebar.cancelDrag()
                sidebar.closeMenus()
            }
        }
        function onWidthChanged() { sidebar.closeMenus() }
        function onHeightChanged() { sidebar.closeMenus() }
    }
    Connections {
        target: ChannelActions
        // A reorder that starts refuses the drag in progress.
        function onReorderRunningChanged() {
            if (ChannelActions.reorderRunning && rowDrag.armed)
                sidebar.cancelDrag()
        }
    }
    Shortcut {
        sequence: "Escape"
        enabled: rowDrag.armed
        onActivated: sidebar.cancelDrag()
    }

    Rectangle {
        id: header
        objectName: "serverHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        height: sidebar.server.backgroundUrl ? 96 : 56
        color: Theme.panelBackground
        clip: true
        Image {
            anchors.fill: parent
            visible: !!sidebar.server.backgroundUrl
            source: sidebar.server.backgroundUrl || ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            opacity: 0.55
        }
        Row {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 12
            spacing: 10
            width: parent.width - 24
            Rectangle {
                id: headerIcon
                width: 28; height: 28; radius: 8 * Theme.radiusScale
                color: Theme.accentTint
                Text {
                    anchors.centerIn: parent
                    text: sidebar.server.initials || ""
                    color: Theme.accent
                    font.family: "Manrope"; font.pixelSize: 12; font.weight: Font.ExtraBold
                }
                RoundedImage {
                    anchors.fill: parent
                    source: sidebar.server.iconUrl || ""
                    visible: source != ""
                    radius: headerIcon.radius
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 64
                text: sidebar.server.name || ""
                color: Theme.textPrimary
                elide: Text.ElideRight
                font.family: "Manrope"; font.pixelSize: 15; font.weight: Font.ExtraBold
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "⌄"
                color: Theme.textSecondary
                font.pixelSize: 14
            }
        }
        TapHandler {
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onTapped: serverMenu.popup()
        }
        Accessible.role: Accessible.Button
        Accessible.name: I18n.t("channelSidebar.serverMenuAria")
    }

    ContextMenu {
        id: serverMenu
        objectName: "serverMenu"
        ContextMenuItem {
            objectName: "serverMenuSettings"
            text: I18n.t("channelSidebar.serverMenu.settings")
            visible: sidebar.actions.canOpenSettingsFromSidebar === true
            height: visible ? implicitHeight : 0
            onTriggered: sidebar.settingsRequested(sidebar.server.id)
        }
        ContextMenuItem {
            objectName: "serverMenuCreateChannel"
            text: I18n.t("channelSidebar.serverMenu.createChannel")
            visible: sidebar.allowed.canCreate === true
            height: visible ? implicitHeight : 0
            onTriggered: createDialog.openFor("channel")
        }
        ContextMenuItem {
            objectName: "serverMenuCreateCategory"
            text: I18n.t("channelSidebar.serverMenu.createCategory")
            visible: sidebar.allowed.canCreate === true
            height: visible ? implicitHeight : 0
            onTriggered: createDialog.openFor("category")
        }
        ContextMenuItem {
            objectName: "serverMenuRemove"
            danger: true
            text: I18n.t(sidebar.actions.isOwner ? "channelSidebar.serverMenu.deleteServer" : "channelSidebar.serverMenu.leaveServer")
            onTriggered: { removal.serverId = sidebar.server.id; removal.fromRail = false; removal.open() }
        }
    }
    ServerRemovalDialog { id: removal }
    ChannelCreateDialog { id: createDialog }
    ChannelSettingsDialog { id: settingsDialog }
    ChannelDeleteDialog { id: deleteDialog }

    component ToolbarButton: ToolButton {
        id: toolButton
        property string label
        width: 26; height: 26
        font.family: "Inter"; font.pixelSize: 15; font.weight: Font.Bold
        Accessible.name: label
        Accessible.onPressAction: clicked()
        ToolTip.visible: hovered
        ToolTip.text: label
        ToolTip.delay: 500
        contentItem: Text {
            text: toolButton.text
            font: toolButton.font
            color: toolButton.hovered ? Theme.textPrimary : Theme.textMuted
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6 * Theme.radiusScale
            color: toolButton.hovered ? Theme.hoverBackground : "transparent"
            border.width: toolButton.visualFocus ? 2 : 0
            border.color: Theme.accent
        }
    }

    Item {
        id: toolbar
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 8
        height: 28
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("channelSidebar.toolbar.channels").toUpperCase()
            color: Theme.textMuted
            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            visible: sidebar.allowed.canCreate === true
            ToolbarButton {
                objectName: "addChannelButton"
                text: "#"
                label: I18n.t("channelSidebar.toolbar.addChannel")
                onClicked: createDialog.openFor("channel")
            }
            ToolbarButton {
                objectName: "addCategoryButton"
                text: "≡"
                label: I18n.t("channelSidebar.toolbar.addCategory")
                onClicked: createDialog.openFor("category")
            }
        }
    }

    // A gap between rows where a dragged item can be dropped; a secondary click creates there.
    component DropSlot: Item {
        id: gap
        // {categoryId, index}
        property var slot
        width: parent ? parent.width : 0
        height: 6
        Rectangle {
            x: 10; width: parent.width - 20
            anchors.verticalCenter: parent.verticalCenter
            height: 2
            radius: 1
            color: Theme.accent
            visible: sidebar.dropSlot === gap
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: eventPoint => {
                const p = gap.mapToItem(null, eventPoint.position.x, eventPoint.position.y)
                sidebar.openInsertMenu(gap.slot, p)
            }
        }
    }

    ListView {
        id: tree
        objectName: "channelTree"
        anchors.top: toolbar.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        // The last row scrolls fully clear of the user panel below.
        bottomMargin: 8
        boundsBehavior: Flickable.StopAtBounds
        interactive: !rowDrag.dragging
        model: ChannelTreeModel { id: treeModel; serverId: sidebar.server.id || "" }
        ScrollBar.vertical: ScrollBar {}
        onContentYChanged: sidebar.closeMenus()

        // The empty area under the rows: a secondary click creates at the end of the list.
        MouseArea {
            z: -1
            width: tree.width
            height: Math.max(tree.height, tree.contentHeight)
            acceptedButtons: Qt.RightButton
            onClicked: mouse => sidebar.openInsertMenu({}, mapToItem(null, mouse.x, mouse.y))
        }

        delegate: Column {
            id: entry
            // The model's "index" role is the place in its list, so the row is found by key.
            required property string key
            required property string id
            required property string kind
            required property string name
            required property int depth
            required property bool collapsed
            required property bool selected
            readonly property int row: treeModel.revision >= 0 ? treeModel.indexOfKey(key) : -1
            // Read again after every rebuild: the gaps depend on the neighbouring rows.
            readonly property var before: treeModel.revision >= 0 ? treeModel.slotBefore(row) : ({})
            readonly property var after: treeModel.revision >= 0 ? treeModel.slotsAfter(row) : []
            width: tree.width

            DropSlot { slot: entry.before }

            ItemDelegate {
                id: rowItem
                readonly property bool rowBody: true
                objectName: "channelRow_" + entry.name
                width: entry.width
                height: entry.kind === "category" ? 30 : 32
                leftPadding: 10 + entry.depth * 10
                opacity: rowDrag.dragging && rowDrag.itemId === entry.id ? 0.45 : 1
                Accessible.role: Accessible.ListItem
                Accessible.name: (entry.kind === "category" ? "" : entry.kind === "voice" ? "◉ " : "# ") + entry.name
                Accessible.onPressAction: clicked()
                onClicked: sidebar.activate(entry)
                Keys.onMenuPressed: sidebar.openRowMenu(entry, sidebar.scenePoint(rowItem, 24, rowItem.height))
                background: Rectangle {
                    x: 6; width: parent.width - 12
                    radius: 8 * Theme.radiusScale
                    color: entry.selected ? Theme.activeBackground : rowItem.hovered ? Theme.hoverBackground : "transparent"
                    border.width: rowItem.visualFocus || sidebar.dropRow === entry.row ? 2 : 0
                    border.color: Theme.accent
                }
                contentItem: Row {
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.kind === "category" ? (entry.collapsed ? "›" : "⌄") : entry.kind === "voice" ? "◉" : "#"
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: entry.kind === "category" ? 12 : 15
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: rowItem.width - rowItem.leftPadding - 40
                        text: entry.kind === "category" ? entry.name.toUpperCase() : entry.name
                        color: entry.selected ? Theme.textPrimary : entry.kind === "category" ? Theme.textMuted : Theme.textSecondary
                        elide: Text.ElideRight
                        font.family: "Inter"
                        font.pixelSize: entry.kind === "category" ? 11 : 14
                        font.weight: entry.kind === "category" || entry.selected ? Font.Bold : Font.Medium
                        font.letterSpacing: entry.kind === "category" ? 0.8 : 0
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
                            sidebar.openRowMenu(entry, p)
                            return
                        }
                        sidebar.closeMenus()
                        rowDrag.press(entry.kind, entry.id, entry.name, p.x, p.y, ChannelActions.canDrag())
                    }
                    onPositionChanged: mouse => {
                        const p = mapToItem(null, mouse.x, mouse.y)
                        sidebar.dragPoint = p
                        if (rowDrag.move(p.x, p.y, (mouse.buttons & Qt.LeftButton) !== 0))
                            sidebar.trackDrop(p)
                        else if (!rowDrag.armed)
                            sidebar.clearDrop()
                    }
                    onReleased: mouse => {
                        if (mouse.button === Qt.LeftButton)
                            sidebar.finishDrag()
                    }
                    onCanceled: sidebar.cancelDrag()
                    onClicked: mouse => {
                        if (mouse.button === Qt.LeftButton && rowDrag.takeClick())
                            sidebar.activate(entry)
                    }
                }
            }

            Repeater {
                model: entry.after
                DropSlot {
                    required property var modelData
                    slot: modelData
                }
            }
        }
    }

    // Follows the pointer while dragging: symbol, name and what the drop does.
    Rectangle {
        id: preview
        objectName: "channelDragPreview"
        parent: Overlay.overlay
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
                Text {
                    text: rowDrag.symbol
                    color: Theme.accent
                    font.family: "Inter"; font.pixelSize: 14; font.weight: Font.Bold
                }
                Text {
                    text: rowDrag.name
                    color: Theme.textPrimary
                    font.family: "Inter"; font.pixelSize: 14; font.weight: Font.DemiBold
                }
            }
            Text {
                text: rowDrag.previewKey ? I18n.t(rowDrag.previewKey) : ""
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 12
            }
        }
    }

    ContextMenu {
        id: channelMenu
        objectName: "channelMenu"
        parent: Overlay.overlay
        ContextMenuItem {
            objectName: "channelMenuSettings"
            text: I18n.t("common.settings")
            enabled: sidebar.menuRights.canEdit === true
            onTriggered: settingsDialog.openFor(sidebar.menuEntry.kind, sidebar.menuEntry.id)
        }
        ContextMenuItem {
            objectName: "channelMenuPermissions"
            text: I18n.t("common.permissions")
            enabled: sidebar.menuRights.canEdit === true
            onTriggered: sidebar.permissionsRequested(sidebar.menuEntry.kind, sidebar.menuEntry.id)
        }
        MenuSeparator { contentItem: Rectangle { implicitHeight: 1; color: Theme.border } }
        ContextMenu {
            id: levelMenu
            objectName: "channelMenuNotifications"
            title: I18n.t("channelSidebar.notifications.label")
            Instantiator {
                model: ChannelActions.notificationLevelEntries()
                delegate: ContextMenuItem {
                    required property var modelData
                    objectName: "notificationLevel_" + modelData.level
                    text: I18n.t(modelData.labelKey)
                    onTriggered: ChannelActions.changeNotificationLevel(sidebar.menuEntry.id, modelData.level)
                }
                onObjectAdded: (index, object) => levelMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => levelMenu.removeItem(object)
            }
        }
        ContextMenu {
            id: muteMenu
            objectName: "channelMenuMute"
            title: I18n.t("channelSidebar.muteSubmenu.label")
            Instantiator {
                model: ChannelActions.muteEntries()
                delegate: ContextMenuItem {
                    required property var modelData
                    objectName: "mute_" + modelData.key
                    text: I18n.t(modelData.labelKey)
                    onTriggered: ChannelActions.muteChannel(sidebar.menuEntry.id, modelData.key)
                }
                onObjectAdded: (index, object) => muteMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => muteMenu.removeItem(object)
            }
        }
        MenuSeparator {
            visible: sidebar.menuRights.canDelete === true
            height: visible ? implicitHeight : 0
            contentItem: Rectangle { implicitHeight: 1; color: Theme.border }
        }
        ContextMenuItem {
            objectName: "channelMenuDelete"
            danger: true
            text: I18n.t("common.delete")
            visible: sidebar.menuRights.canDelete === true
            height: visible ? implicitHeight : 0
            onTriggered: deleteDialog.openFor(sidebar.menuEntry.kind, sidebar.menuEntry.id)
        }
    }

    ContextMenu {
        id: categoryMenu
        objectName: "categoryMenu"
        parent: Overlay.overlay
        ContextMenuItem {
            objectName: "categoryMenuCreateChannel"
            text: I18n.t("channelSidebar.serverMenu.createChannel")
            visible: sidebar.menuRights.canCreate === true
            height: visible ? implicitHeight : 0
            onTriggered: createDialog.openFor("channel", { categoryId: sidebar.menuEntry.id, index: 2147483647 })
        }
        ContextMenuItem {
            objectName: "categoryMenuSettings"
            text: I18n.t("common.settings")
            enabled: sidebar.menuRights.canEdit === true
            onTriggered: settingsDialog.openFor("category", sidebar.menuEntry.id)
        }
        ContextMenuItem {
            objectName: "categoryMenuPermissions"
            text: I18n.t("common.permissions")
            enabled: sidebar.menuRights.canEdit === true
            onTriggered: sidebar.permissionsRequested("category", sidebar.menuEntry.id)
        }
        ContextMenuItem {
            objectName: "categoryMenuDelete"
            danger: true
            text: I18n.t("common.delete")
            visible: sidebar.menuRights.canDelete === true
            height: visible ? implicitHeight : 0
            onTriggered: deleteDialog.openFor("category", sidebar.menuEntry.id)
        }
    }

    ContextMenu {
        id: insertMenu
        objectName: "insertMenu"
        parent: Overlay.overlay
        ContextMenuItem {
            objectName: "insertMenuChannel"
            text: I18n.t("channelSidebar.serverMenu.createChannel")
            onTriggered: createDialog.openFor("channel", sidebar.insertTarget)
        }
        ContextMenuItem {
            objectName: "insertMenuCategory"
            text: I18n.t("channelSidebar.serverMenu.createCategory")
            // Categories sit only at the top level.
            visible: !sidebar.insertTarget.categoryId
            height: visible ? implicitHeight : 0
            onTriggered: createDialog.openFor("category", sidebar.insertTarget)
        }
    }
}
