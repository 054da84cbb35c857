import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Shell

// The vertical list of the user's servers: home, one button per server, then "Add server".
Rectangle {
    id: rail
    objectName: "serverRail"
    color: Theme.railBackground
    signal addServerRequested()
    Accessible.role: Accessible.List
    Accessible.name: I18n.t("serverSidebar.dockLabel")

    Column {
        id: column
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10

        RailButton {
            objectName: "homeButton"
            label: "⌂"
            accessibleName: I18n.t("serverSidebar.homeAria")
            active: WorkspaceStore.activeWorkspace === "friends"
            onClicked: ServerService.showFriends()
        }
        Rectangle { width: 32; height: 2; radius: 1; color: Theme.border; anchors.horizontalCenter: parent.horizontalCenter }

        ListView {
            id: servers
            objectName: "serverList"
            width: 48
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
                label: initials
                imageSource: iconUrl
                accessibleName: name
                active: ServerService.activeServer.id === id
                onClicked: ServerService.open(id)
            }
        }

        RailButton {
            objectName: "addServerButton"
            label: "+"
            accessibleName: I18n.t("serverSidebar.addServer")
            onClicked: rail.addServerRequested()
        }
    }
}
