import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls

// The primary action of a form.
Button {
    id: button
    height: 44
    font.family: "Inter"
    font.pixelSize: 15
    font.weight: Font.Bold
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
        color: Theme.light ? "#ffffff" : "#1b1d21"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: button.enabled ? 1 : 0.7
    }
    background: Rectangle {
        radius: 10 * Theme.radiusScale
        color: button.down || button.hovered ? Theme.accentHover : Theme.accent
        opacity: button.enabled ? 1 : 0.55
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.textPrimary
    }
}
