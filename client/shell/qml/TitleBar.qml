import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Shell
import Nivola.Controls

// The window's own title bar: brand and drag area, and the window buttons inside the host.
Rectangle {
    id: bar
    objectName: "titleBar"
    height: 38
    color: Theme.railBackground

    TitleBarController {
        id: controller
        objectName: "titleBarController"
    }

    MouseArea {
        id: dragArea
        objectName: "titleDragArea"
        anchors.left: parent.left
        anchors.right: buttons.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        acceptedButtons: Qt.LeftButton
        enabled: controller.available
        onPressed: mouse => controller.press(mouse.x, mouse.y)
        onPositionChanged: mouse => controller.move(mouse.x, mouse.y)
        onReleased: controller.release()
        onExited: controller.release()
        onDoubleClicked: controller.doubleClick()
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 9
        ProductMark { size: 16; anchors.verticalCenter: parent.verticalCenter }
        PlainText {
            text: "Nivola"
            color: Theme.textPrimary
            font.family: "Manrope"; font.pixelSize: 14; font.weight: Font.ExtraBold
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        visible: controller.available

        component WindowButton: Button {
            id: windowButton
            property string glyph
            property bool danger: false
            width: 46
            height: bar.height
            focusPolicy: Qt.TabFocus
            Accessible.name: text
            Accessible.onPressAction: if (enabled) clicked()
            Accessible.ignored: !visible
            contentItem: ControlLabel {
                text: windowButton.glyph
                color: windowButton.hovered && windowButton.danger ? "#ffffff" : Theme.textSecondary
                font.family: "DejaVu Sans"; font.pixelSize: 13
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: windowButton.hovered || windowButton.visualFocus
                       ? (windowButton.danger ? "#d9342b" : Theme.hoverBackground) : "transparent"
            }
        }

        WindowButton {
            objectName: "minimizeButton"
            text: "Küçült"
            glyph: "—"
            onClicked: controller.minimize()
        }
        WindowButton {
            objectName: "maximizeButton"
            text: controller.maximized ? "Eski boyuta getir" : "Büyüt"
            glyph: controller.maximized ? "❐" : "☐"
            onClicked: controller.toggleMaximize()
        }
        WindowButton {
            objectName: "closeButton"
            text: "Kapat"
            glyph: "✕"
            danger: true
            onClicked: controller.close()
        }
    }
}
