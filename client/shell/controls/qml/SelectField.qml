import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls

// A themed drop-down list. Bind `selectedIndex` rather than `currentIndex`: a new model (the same
// entries in another language) sends a ComboBox back to its first entry, and the choice is put back.
ComboBox {
    id: box
    property int selectedIndex: 0
    currentIndex: selectedIndex
    onModelChanged: currentIndex = Qt.binding(() => box.selectedIndex)
    implicitHeight: 40
    font.family: "Inter"
    font.pixelSize: 14
    contentItem: ControlLabel {
        leftPadding: 12
        rightPadding: 32
        text: box.displayText
        font: box.font
        color: Theme.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: PlainText {
        x: box.width - width - 12
        anchors.verticalCenter: parent.verticalCenter
        text: "⌄"
        color: Theme.textSecondary
        font.pixelSize: 14
    }
    background: Rectangle {
        radius: 8 * Theme.radiusScale
        color: Theme.inputBackground
        border.width: box.visualFocus ? 2 : 1
        border.color: box.visualFocus ? Theme.accent : Theme.border
    }
    delegate: ItemDelegate {
        required property int index
        required property var modelData
        objectName: box.objectName + "Option_" + index
        width: box.width
        highlighted: box.highlightedIndex === index
        contentItem: ControlLabel {
            text: box.textRole ? modelData[box.textRole] : modelData
            font: box.font
            color: Theme.textPrimary
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { color: parent.highlighted ? Theme.hoverBackground : "transparent" }
    }
    popup: Popup {
        y: box.height + 4
        width: box.width
        padding: 4
        implicitHeight: contentItem.implicitHeight + 8
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
        }
        background: Rectangle {
            radius: 8 * Theme.radiusScale
            color: Theme.panelBackground
            border.color: Theme.border
        }
    }
}
