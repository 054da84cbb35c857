import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls

// A round rail entry: an image or a short text, with the active mark at the rail's edge.
AbstractButton {
    id: button
    property string label
    property string imageSource
    property string accessibleName
    property bool active: false
    // A count in a badge at the lower right ("99+" above 99), hidden at 0.
    property int badgeCount: 0
    width: 48
    height: 48
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.ignored: !visible
    hoverEnabled: true
    PlainToolTip {
        objectName: "railToolTip"
        visible: parent.hovered
        text: parent.accessibleName
        delay: 400
    }

    background: Item {
        Rectangle {
            id: shape
            anchors.fill: parent
            radius: button.active || button.hovered ? 16 * Theme.radiusScale : 24
            // Under a shown image the fill would fringe its soft edge.
            color: railImage.visible && railImage.status === Image.Ready ? "transparent"
                 : button.active ? Theme.accent : button.hovered ? Theme.hoverBackground : Theme.panelBackground
            Behavior on radius { enabled: Theme.animationsEnabled; NumberAnimation { duration: 120 } }
        }
        RoundedImage {
            id: railImage
            anchors.fill: parent
            visible: button.imageSource.length > 0
            source: button.imageSource
            radius: shape.radius
        }
        Rectangle {
            anchors.fill: parent
            radius: shape.radius
            color: "transparent"
            border.width: button.visualFocus ? 2 : 0
            border.color: Theme.textPrimary
        }
        Rectangle {
            objectName: "railBadge"
            visible: button.badgeCount > 0
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: -4
            anchors.bottomMargin: -4
            height: 20
            width: Math.max(20, badgeText.implicitWidth + 10)
            radius: 10
            color: Theme.danger
            border.width: 3
            border.color: Theme.railBackground
            PlainText {
                id: badgeText
                objectName: "railBadgeText"
                anchors.centerIn: parent
                text: button.badgeCount > 99 ? "99+" : String(button.badgeCount)
                color: "white"
                font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold
            }
        }
        // The active mark at the rail's edge.
        Rectangle {
            x: -12
            anchors.verticalCenter: parent.verticalCenter
            width: 4
            height: button.active ? 32 : 0
            radius: 2
            color: Theme.textPrimary
        }
    }
    contentItem: ControlLabel {
        visible: button.imageSource.length === 0
        text: button.label
        color: button.active ? (Theme.light ? "#ffffff" : "#1b1d21") : Theme.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font.family: "Manrope"; font.pixelSize: 16; font.weight: Font.ExtraBold
    }
}
