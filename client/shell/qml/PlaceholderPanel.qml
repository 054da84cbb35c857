import QtQuick
import Nivola.Core
import Nivola.Controls

// A quiet stand-in for a column with nothing to show yet.
Item {
    id: panel
    property string kicker
    property string title
    property string body

    Column {
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 6
        PlainText {
            visible: panel.kicker.length > 0
            width: parent.width
            text: panel.kicker.toUpperCase()
            color: Theme.accent
            horizontalAlignment: Text.AlignHCenter
            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
        }
        PlainText {
            width: parent.width
            text: panel.title
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: "Manrope"; font.pixelSize: 16; font.weight: Font.Bold
        }
        PlainText {
            width: parent.width
            text: panel.body
            color: Theme.textMuted
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: "Inter"; font.pixelSize: 13
        }
    }
}
