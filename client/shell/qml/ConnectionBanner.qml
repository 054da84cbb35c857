import QtQuick
import Nivola.Core
import Nivola.Controls
import Nivola.Shell

// A floating notice while the live connection is down or coming back.
Rectangle {
    id: banner
    objectName: "connectionBanner"
    readonly property bool connecting: HubStatusStore.status === "connecting"
    visible: HubStatusStore.status !== "connected"
    width: Math.min(560, parent ? parent.width - 32 : 560)
    height: content.height + 24
    radius: 14 * Theme.radiusScale
    color: Theme.panelBackground
    border.color: connecting ? Theme.accent : Theme.danger
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title.text
    Accessible.description: body.text
    Accessible.ignored: !visible
    // Spoken when it appears; out of the tree while hidden.
    onVisibleChanged: if (visible) Qt.callLater(Announcements.shown, banner)

    Row {
        id: content
        x: 16; y: 12
        width: parent.width - 32
        spacing: 14

        Rectangle {
            width: note.implicitWidth + 14
            height: 22
            radius: 11
            anchors.verticalCenter: parent.verticalCenter
            color: banner.connecting ? Theme.accentTint : Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.16)
            PlainText {
                id: note
                Accessible.ignored: true
                anchors.centerIn: parent
                text: banner.connecting ? "sync" : "offline"
                color: banner.connecting ? Theme.accent : Theme.danger
                font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold
            }
        }
        Column {
            width: parent.width - reconnect.width - note.implicitWidth - 56
            spacing: 2
            PlainText {
                id: title
                Accessible.ignored: true
                text: banner.connecting ? I18n.t("connection.reconnectingTitle") : I18n.t("connection.disconnectedTitle")
                color: Theme.textPrimary
                font.family: "Inter"; font.pixelSize: 14; font.weight: Font.Bold
            }
            PlainText {
                id: body
                Accessible.ignored: true
                width: parent.width
                text: banner.connecting ? I18n.t("connection.reconnectingBody") : I18n.t("connection.disconnectedBody")
                color: Theme.textMuted
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 12
            }
        }
        GhostButton {
            id: reconnect
            objectName: "reconnectButton"
            anchors.verticalCenter: parent.verticalCenter
            enabled: !banner.connecting && !ReconnectAction.busy
            text: banner.connecting || ReconnectAction.busy ? I18n.t("connection.connecting") : I18n.t("connection.reconnect")
            onClicked: ReconnectAction.reconnect()
        }
    }
}
