import QtQuick
import Nivola.Core
import Nivola.Controls

// Transient messages, newest at the bottom; a click dismisses one.
Column {
    id: stack
    objectName: "toastStack"
    spacing: 8
    width: 360

    Repeater {
        model: ToastStore.model
        delegate: Rectangle {
            id: toast
            required property string id
            required property string message
            required property string type
            objectName: "toast_" + type
            width: stack.width
            height: Math.max(48, text.implicitHeight + 24)
            radius: 12 * Theme.radiusScale
            color: Theme.panelBackground
            border.color: type === "error" ? Theme.danger : (type === "success" ? Theme.online : Theme.border)
            // Spoken when it appears, as a polite live region would be.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: message
            Component.onCompleted: Announcements.shown(toast)

            Rectangle {
                id: mark
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 26; height: 26; radius: 13
                color: toast.type === "error" ? Theme.danger : (toast.type === "success" ? Theme.online : Theme.accent)
                PlainText {
                    anchors.centerIn: parent
                    Accessible.ignored: true
                    text: toast.type === "error" ? "!" : (toast.type === "success" ? "OK" : "i")
                    color: "#1b1d21"
                    font.family: "Inter"; font.pixelSize: toast.type === "success" ? 10 : 13; font.weight: Font.ExtraBold
                }
            }
            PlainText {
                id: text
                objectName: "toastText"
                Accessible.ignored: true
                anchors.left: mark.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: toast.message
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 14
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: ToastStore.remove(toast.id)
            }
        }
    }
}
