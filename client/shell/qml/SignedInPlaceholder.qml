import QtQuick
import Nivola.Core
import Nivola.Shell

// Stands where the workspace will be: who is signed in, and the way out.
Item {
    id: area
    objectName: "signedInArea"

    Column {
        anchors.centerIn: parent
        width: Math.min(420, area.width - 48)
        spacing: 16

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Nivola"
            color: Theme.accent
            font.family: "Manrope"; font.pixelSize: 40; font.weight: Font.ExtraBold
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            ConnectionIndicator { anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "connectionLatency"
                anchors.verticalCenter: parent.verticalCenter
                text: HubStatusStore.indicatorTooltip
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 12
            }
        }
        Text {
            objectName: "signedInAs"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t("app.session.signedInAs", { name: SessionStore.user.displayName || SessionStore.user.username || "" })
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 18; font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t("app.session.workspaceSoon")
            color: Theme.textMuted
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 14
        }
        AccentButton {
            objectName: "signOutButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            text: I18n.t("app.session.signOut")
            onClicked: SessionStore.signOut()
        }
    }
}
