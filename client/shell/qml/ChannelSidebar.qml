import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Shell

// The active server's header, its toolbar and the channel tree in layout order.
Item {
    id: sidebar
    objectName: "channelSidebar"
    readonly property var server: ServerService.activeServer
    readonly property var actions: ServerService.serverActions(server.id || "")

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
                width: 28; height: 28; radius: 8 * Theme.radiusScale
                color: Theme.accentTint
                clip: true
                Text {
                    anchors.centerIn: parent
                    text: sidebar.server.initials || ""
                    color: Theme.accent
                    font.family: "Manrope"; font.pixelSize: 12; font.weight: Font.ExtraBold
                }
                Image {
                    anchors.fill: parent
                    source: sidebar.server.iconUrl || ""
                    visible: source != ""
                    fillMode: Image.PreserveAspectCrop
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

    Menu {
        id: serverMenu
        objectName: "serverMenu"
        MenuItem {
            text: I18n.t("channelSidebar.serverMenu.settings")
            visible: sidebar.actions.canOpenSettings === true
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            objectName: "serverMenuRemove"
            text: I18n.t(sidebar.actions.isOwner ? "channelSidebar.serverMenu.deleteServer" : "channelSidebar.serverMenu.leaveServer")
            onTriggered: { removal.serverId = sidebar.server.id; removal.fromRail = false; removal.open() }
        }
    }
    ServerRemovalDialog { id: removal }

    Text {
        id: toolbar
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.margins: 14
        anchors.topMargin: 14
        text: I18n.t("channelSidebar.toolbar.channels").toUpperCase()
        color: Theme.textMuted
        font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
    }

    ListView {
        id: tree
        objectName: "channelTree"
        anchors.top: toolbar.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: ChannelTreeModel { id: treeModel; serverId: sidebar.server.id || "" }
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            id: row
            required property string id
            required property string kind
            required property string name
            required property int depth
            required property bool collapsed
            required property bool selected
            objectName: "channelRow_" + name
            width: tree.width
            height: kind === "category" ? 32 : 34
            leftPadding: 10 + depth * 10
            Accessible.role: Accessible.ListItem
            Accessible.name: (kind === "category" ? "" : kind === "voice" ? "◉ " : "# ") + name
            Accessible.onPressAction: clicked()
            onClicked: kind === "category" ? treeModel.toggleCategory(id) : ServerService.selectChannel(id)
            background: Rectangle {
                x: 6; width: parent.width - 12
                radius: 8 * Theme.radiusScale
                color: row.selected ? Theme.activeBackground : row.hovered ? Theme.hoverBackground : "transparent"
                border.width: row.visualFocus ? 2 : 0
                border.color: Theme.accent
            }
            contentItem: Row {
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.kind === "category" ? (row.collapsed ? "›" : "⌄") : row.kind === "voice" ? "◉" : "#"
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: row.kind === "category" ? 12 : 15
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.width - row.leftPadding - 40
                    text: row.kind === "category" ? row.name.toUpperCase() : row.name
                    color: row.selected ? Theme.textPrimary : row.kind === "category" ? Theme.textMuted : Theme.textSecondary
                    elide: Text.ElideRight
                    font.family: "Inter"
                    font.pixelSize: row.kind === "category" ? 11 : 14
                    font.weight: row.kind === "category" || row.selected ? Font.Bold : Font.Medium
                    font.letterSpacing: row.kind === "category" ? 0.8 : 0
                }
            }
        }
    }
}
