import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// The active server's header: its banner, icon and name. A click opens the server's menu.
Rectangle {
    id: header
    objectName: "serverHeader"
    readonly property var server: ServerService.activeServer
    readonly property var actions: ServerService.serverActions(server.id || "")
    signal settingsRequested(string serverId)
    // "channel" or "category"
    signal createRequested(string kind)
    // Deleting the server (its owner) or leaving it.
    signal removeRequested(string serverId)

    height: header.server.backgroundUrl ? 96 : 56
    color: Theme.panelBackground
    clip: true
    Image {
        anchors.fill: parent
        visible: !!header.server.backgroundUrl
        source: header.server.backgroundUrl || ""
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
            ControlLabel {
                anchors.centerIn: parent
                text: header.server.initials || ""
                color: Theme.accent
                font.family: "Manrope"; font.pixelSize: 12; font.weight: Font.ExtraBold
            }
            RoundedImage {
                anchors.fill: parent
                source: header.server.iconUrl || ""
                visible: source != ""
                radius: headerIcon.radius
            }
        }
        ControlLabel {
            objectName: "serverHeaderName"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 64
            text: header.server.name || ""
            color: Theme.textPrimary
            elide: Text.ElideRight
            font.family: "Manrope"; font.pixelSize: 15; font.weight: Font.ExtraBold
        }
        ControlLabel {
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
    Accessible.onPressAction: openMenu()
    // The keyboard opens the menu under the header.
    activeFocusOnTab: true
    Keys.onReturnPressed: openMenu()
    Keys.onEnterPressed: openMenu()
    Keys.onSpacePressed: openMenu()
    Keys.onMenuPressed: openMenu()
    function openMenu() { serverMenu.popup(header, 12, header.height) }
    Rectangle {
        anchors.fill: parent
        visible: header.activeFocus
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
    }

    ContextMenu {
        id: serverMenu
        objectName: "serverMenu"
        ContextMenuItem {
            objectName: "serverMenuSettings"
            text: I18n.t("channelSidebar.serverMenu.settings")
            visible: header.actions.canOpenSettingsFromSidebar === true
            height: visible ? implicitHeight : 0
            onTriggered: header.settingsRequested(header.server.id)
        }
        ContextMenuItem {
            objectName: "serverMenuCreateChannel"
            text: I18n.t("channelSidebar.serverMenu.createChannel")
            visible: ChannelActions.permissions.canCreate === true
            height: visible ? implicitHeight : 0
            onTriggered: header.createRequested("channel")
        }
        ContextMenuItem {
            objectName: "serverMenuCreateCategory"
            text: I18n.t("channelSidebar.serverMenu.createCategory")
            visible: ChannelActions.permissions.canCreate === true
            height: visible ? implicitHeight : 0
            onTriggered: header.createRequested("category")
        }
        ContextMenuItem {
            objectName: "serverMenuRemove"
            danger: true
            text: I18n.t(header.actions.isOwner ? "channelSidebar.serverMenu.deleteServer" : "channelSidebar.serverMenu.leaveServer")
            onTriggered: header.removeRequested(header.server.id)
        }
    }
}
