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

    // The permissions dialog of channels and categories lives with the roles.
    signal permissionsRequested(string kind, string id)
    signal settingsRequested(string serverId)

    ChannelDragController {
        id: channelDrag
        model: tree.treeModel
    }

    // A drag ends and menus close when the window loses the focus; menus close when it is resized.
    Connections {
        target: sidebar.Window.window
        ignoreUnknownSignals: true
        function onActiveChanged() {
            if (!sidebar.Window.window.active) {
                channelDrag.cancel()
                menus.closeAll()
            }
        }
        function onWidthChanged() { menus.closeAll() }
        function onHeightChanged() { menus.closeAll() }
    }
    Connections {
        target: ChannelActions
        // A reorder that starts refuses the drag in progress.
        function onReorderRunningChanged() {
            if (ChannelActions.reorderRunning && channelDrag.armed)
                channelDrag.cancel()
        }
    }
    Shortcut {
        sequence: "Escape"
        enabled: channelDrag.armed
        onActivated: channelDrag.cancel()
    }

    ServerHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        onSettingsRequested: serverId => sidebar.settingsRequested(serverId)
        onCreateRequested: kind => createDialog.openFor(kind)
        onRemoveRequested: serverId => {
            removal.serverId = serverId
            removal.fromRail = false
            removal.open()
        }
    }

    ChannelToolbar {
        id: toolbar
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 8
        onCreateRequested: kind => createDialog.openFor(kind)
    }

    ChannelTree {
        id: tree
        anchors.top: toolbar.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        serverId: ServerService.activeServer.id || ""
        rowDrag: channelDrag
        onRowMenuRequested: (entry, at) => menus.openRowMenu(entry, at)
        onInsertMenuRequested: (slot, at) => menus.openInsertMenu(slot, at)
        onMenusDismissed: menus.closeAll()
    }

    ChannelDragPreview {
        parent: Overlay.overlay
        rowDrag: channelDrag
    }

    ChannelMenus {
        id: menus
        onSettingsRequested: (kind, id) => settingsDialog.openFor(kind, id)
        onPermissionsRequested: (kind, id) => sidebar.permissionsRequested(kind, id)
        onDeleteRequested: (kind, id) => deleteDialog.openFor(kind, id)
        onCreateRequested: (kind, target) => createDialog.openFor(kind, target)
    }

    ServerRemovalDialog { id: removal }
    ChannelCreateDialog { id: createDialog }
    ChannelSettingsDialog { id: settingsDialog }
    ChannelDeleteDialog { id: deleteDialog }
}
