import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// The line above the channel tree: its title and, for those who may, the buttons that create a
// channel or a category.
Item {
    id: toolbar
    // "channel" or "category"
    signal createRequested(string kind)
    height: 28

    component ToolbarButton: ToolButton {
        id: toolButton
        property string label
        width: 26; height: 26
        font.family: "Inter"; font.pixelSize: 15; font.weight: Font.Bold
        Accessible.name: label
        Accessible.onPressAction: if (enabled) clicked()
        Accessible.ignored: !visible
        PlainToolTip {
            visible: parent.hovered
            text: parent.label
            delay: 500
        }
        contentItem: ControlLabel {
            text: toolButton.text
            font: toolButton.font
            color: toolButton.hovered ? Theme.textPrimary : Theme.textMuted
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6 * Theme.radiusScale
            color: toolButton.hovered ? Theme.hoverBackground : "transparent"
            border.width: toolButton.visualFocus ? 2 : 0
            border.color: Theme.accent
        }
    }

    PlainText {
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: I18n.t("channelSidebar.toolbar.channels").toUpperCase()
        color: Theme.textMuted
        font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        visible: ChannelActions.permissions.canCreate === true
        ToolbarButton {
            objectName: "addChannelButton"
            text: "#"
            label: I18n.t("channelSidebar.toolbar.addChannel")
            onClicked: toolbar.createRequested("channel")
        }
        ToolbarButton {
            objectName: "addCategoryButton"
            text: "≡"
            label: I18n.t("channelSidebar.toolbar.addCategory")
            onClicked: toolbar.createRequested("category")
        }
    }
}
