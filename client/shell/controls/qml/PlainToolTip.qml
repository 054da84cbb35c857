import QtQuick
import QtQuick.Controls.Basic
import Nivola.Controls

// A tool tip drawn as plain text. The attached `ToolTip.text` shares the style's tool tip, whose
// label reads markup; controls carry one of these instead: PlainToolTip { visible: hovered; text: … }.
ToolTip {
    id: tip
    contentItem: ControlLabel {
        objectName: tip.objectName !== "" ? tip.objectName + "Text" : ""
        text: tip.text
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
