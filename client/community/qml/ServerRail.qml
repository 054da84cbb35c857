import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// The vertical list of the user's servers: home, one button per server, then "Add server".
Rectangle {
    id: rail
    objectName: "serverRail"
    color: Theme.railBackground
    signal addServerRequested()
    signal settingsRequested(string serverId)
    signal notificationsRequested()
    Accessible.role: Accessible.List
    Accessible.name: I18n.t("serverSidebar.dockLabel")

    property string menuServerId
    property var menuActions: ({})
    function openMenu(serverId) {
        menuServerId = serverId
        menuActions = ServerService.serverActions(serverId)
        serverMenu.popup()
    }

    ContextMenu {
        id: serverMenu
        objectName: "railServerMenu"
        ContextMenuItem {
            objectName: "railMenuSettings"
            text: I18n.t("serverSidebar.menu.settings")
            visible: rail.menuActions.canOpenSettings === true
            height: visible ? implicitHeight : 0
            onTriggered: rail.settingsRequested(rail.menuServerId)
        }
        ContextMenuItem {
            objectName: "railMenuRemove"
            text: I18n.t(rail.menuActions.isOwner ? "serverSidebar.menu.delete" : "serverSidebar.menu.leave")
            onTriggered: { removal.serverId = rail.menuServerId; removal.fromRail = true; removal.open() }
        }
    }
    ServerRemovalDialog { id: removal }

    Column {
        id: column
        anchors.top: parent.top
        anchors.topMargin: 12
        width: parent.width
        spacing: 10

        RailButton {
            objectName: "homeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            label: "⌂"
            accessibleName: I18n.t("serverSidebar.homeAria")
            active: WorkspaceStore.activeWorkspace === "friends"
            // Unread notifications and every unread channel message.
            badgeCount: NotificationCenterStore.unreadCount + ReadStateStore.totalCount
            onClicked: ServerService.showFriends()
        }
        RailButton {
            id: bell
            objectName: "notificationBell"
            anchors.horizontalCenter: parent.horizontalCenter
            label: "🔔"
            accessibleName: "Bildirimleri aç"
            badgeCount: NotificationCenterStore.unreadCount
            onClicked: rail.notificationsRequested()
            Rectangle {
                objectName: "notificationDot"
                visible: NotificationCenterStore.unreadCount > 0
                x: parent.width - width - 2; y: 2
                width: 10; height: 10; radius: 5
                color: Theme.danger
            }
        }
        Rectangle { width: 32; height: 2; radius: 1; color: Theme.border; anchors.horizontalCenter: parent.horizontalCenter }

        ListView {
            id: servers
            objectName: "serverList"
            // As wide as the rail, so the active mark at its edge is not clipped.
            width: parent.width
            height: Math.min(contentHeight, rail.height - 160)
            spacing: 10
            clip: true
            model: ServerService.rail
            boundsBehavior: Flickable.StopAtBounds
            delegate: RailButton {
                required property string id
                required property string name
                required property string initials
                required property string iconUrl
                objectName: "serverButton_" + id
                x: (ListView.view.width - width) / 2
                label: initials
                imageSource: iconUrl
                accessibleName: name
                active: ServerService.activeServer.id === id
                onClicked: ServerService.open(id)
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: rail.openMenu(id)
                }
                Keys.onMenuPressed: rail.openMenu(id)
            }
        }

        RailButton {
            objectName: "addServerButton"
            anchors.horizontalCenter: parent.horizontalCenter
            label: "+"
            accessibleName: I18n.t("serverSidebar.addServer")
            onClicked: rail.addServerRequested()
        }
    }
}
