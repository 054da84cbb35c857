import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls

// An entry of a ContextMenu; `danger` marks destructive ones.
MenuItem {
    id: item
    property bool danger: false
    leftPadding: 12
    rightPadding: 12
    font.family: "Inter"
    font.pixelSize: 13
    font.weight: Font.Medium
    Accessible.name: text
    contentItem: ControlLabel {
        text: item.text
        font: item.font
        color: !item.enabled ? Theme.textMuted : item.danger ? Theme.danger : Theme.textPrimary
        opacity: item.enabled ? 1 : 0.6
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        rightPadding: item.subMenu ? 14 : 0
    }
    arrow: PlainText {
        x: item.width - width - 10
        anchors.verticalCenter: parent.verticalCenter
        visible: item.subMenu !== null
        text: "›"
        color: Theme.textMuted
        font.family: "Inter"
        font.pixelSize: 15
    }
    indicator: Item {}
    background: Rectangle {
        implicitWidth: 188
        implicitHeight: 32
        x: 0
        width: item.width
        radius: 6 * Theme.radiusScale
        color: item.highlighted && item.enabled ? Theme.hoverBackground : "transparent"
    }
}
