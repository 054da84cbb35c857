import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core

// A round rail entry: an image or a short text, with the active mark at the rail's edge.
AbstractButton {
    id: button
    property string label
    property string imageSource
    property string accessibleName
    property bool active: false
    width: 48
    height: 48
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: clicked()
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.text: accessibleName
    ToolTip.delay: 400

    background: Rectangle {
        radius: button.active || button.hovered ? 16 * Theme.radiusScale : 24
        color: button.active ? Theme.accent : button.hovered ? Theme.hoverBackground : Theme.panelBackground
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.textPrimary
        Behavior on radius { enabled: Theme.animationsEnabled; NumberAnimation { duration: 120 } }
        clip: true
        Image {
            anchors.fill: parent
            visible: button.imageSource.length > 0
            source: button.imageSource
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        Rectangle {
            x: -12
            anchors.verticalCenter: parent.verticalCenter
            width: 4
            height: button.active ? 32 : 0
            radius: 2
            color: Theme.textPrimary
        }
    }
    contentItem: Text {
        visible: button.imageSource.length === 0
        text: button.label
        color: button.active ? (Theme.light ? "#ffffff" : "#1b1d21") : Theme.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font.family: "Manrope"; font.pixelSize: 16; font.weight: Font.ExtraBold
    }
}
