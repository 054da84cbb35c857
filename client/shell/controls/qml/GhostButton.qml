import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls

// A secondary action: outlined, quiet until hovered.
Button {
    id: button
    property bool danger: false
    height: 34
    leftPadding: 14
    rightPadding: 14
    font.family: "Inter"
    font.pixelSize: 13
    font.weight: Font.DemiBold
    Accessible.name: text
    // Qt 6.4 does not tell assistive technology that a Qt Quick control is disabled, so a button
    // that waits (busy) or cannot act says so itself.
    Accessible.description: enabled ? "" : I18n.t("a11y.unavailable")
    // A disabled (or busy) button stays unpressed for assistive technology too.
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.ignored: !visible
    contentItem: ControlLabel {
        text: button.text
        font: button.font
        color: button.danger ? Theme.danger : Theme.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: button.enabled ? 1 : 0.5
    }
    background: Rectangle {
        radius: 8 * Theme.radiusScale
        color: button.hovered && button.enabled ? Theme.hoverBackground : "transparent"
        border.width: button.visualFocus ? 2 : 1
        border.color: button.visualFocus ? Theme.accent : Theme.border
        opacity: button.enabled ? 1 : 0.6
    }
}
