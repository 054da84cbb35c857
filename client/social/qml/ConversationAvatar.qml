import QtQuick
import Nivola.Core
import Nivola.Controls

// A conversation's or a person's round avatar: the image when there is one, else the initial
// ("GR" for a group), with a presence dot when a presence is given.
Item {
    id: avatar
    property string source
    property string initial
    property string presence
    property color ringColor: Theme.sideBackground
    property real size: 40
    width: size; height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.accentTint
        clip: true
        PlainText {
            anchors.centerIn: parent
            visible: image.status !== Image.Ready
            text: avatar.initial
            color: Theme.accent
            font.family: "Manrope"; font.pixelSize: avatar.size * 0.38; font.weight: Font.ExtraBold
        }
        Image {
            id: image
            anchors.fill: parent
            source: avatar.source
            visible: avatar.source.length > 0
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
        }
    }
    Rectangle {
        objectName: "presenceDot"
        visible: avatar.presence.length > 0
        width: Math.max(10, avatar.size * 0.28); height: width; radius: width / 2
        anchors.right: parent.right; anchors.bottom: parent.bottom
        border.width: 2; border.color: avatar.ringColor
        color: (Theme.presenceColors[avatar.presence] || Theme.presenceColors.offline)
    }
}
