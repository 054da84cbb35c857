import QtQuick
import Nivola.Core
import Nivola.Controls

// The right column of the social workspace. Friends, requests and blocks take this place; until
// then it says so.
Item {
    id: panel
    objectName: "friendsPanel"

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 18
        spacing: 8
        PlainText {
            text: I18n.t("social.friendsPanel.kicker").toUpperCase()
            color: Theme.accent
            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
        }
        PlainText {
            width: parent.width
            text: I18n.t("social.friendsPanel.title")
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            font.family: "Manrope"; font.pixelSize: 17; font.weight: Font.ExtraBold
        }
        PlainText {
            width: parent.width
            text: I18n.t("social.friendsPanel.body")
            color: Theme.textMuted
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 13
        }
    }
}
