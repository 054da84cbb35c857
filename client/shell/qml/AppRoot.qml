import QtQuick
import Nivola.Core

// The client's root view inside the main window.
Rectangle {
    id: root
    objectName: "appRoot"
    anchors.fill: parent
    color: Theme.baseBackground

    Column {
        anchors.centerIn: parent
        spacing: 8

        Text {
            objectName: "brandName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Nivola"
            color: Theme.accent
            font.family: "Manrope"
            font.weight: Font.ExtraBold
            font.pixelSize: 44
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 4
            radius: 2 * Theme.radiusScale
            color: Theme.accentTint
        }
    }
}
