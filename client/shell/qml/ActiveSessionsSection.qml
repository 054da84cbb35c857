import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Shell

// Where the account is signed in, with revoking one session or every other one.
Column {
    id: section
    objectName: "activeSessionsSection"
    spacing: 14

    ActiveSessionsViewModel {
        id: vm
        objectName: "activeSessionsViewModel"
    }

    Item {
        width: parent.width
        height: Math.max(heading.height, revokeOthers.height)
        Column {
            id: heading
            width: parent.width - revokeOthers.width - 16
            spacing: 4
            PlainText {
                text: I18n.t("settings.security.sessionsTitle")
                color: Theme.textPrimary
                font.family: "Inter"; font.pixelSize: 16; font.weight: Font.Bold
            }
            PlainText {
                width: parent.width
                text: I18n.t("settings.security.sessionsSubtitle")
                color: Theme.textMuted
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 13
            }
        }
        GhostButton {
            id: revokeOthers
            objectName: "revokeOthersButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            danger: true
            enabled: vm.canRevokeOthers
            text: vm.revokingOthers ? I18n.t("settings.security.revokingOthers") : I18n.t("settings.security.revokeOthers")
            onClicked: vm.signOutOthers()
        }
    }

    PlainText {
        visible: vm.loading && vm.sessions.length === 0
        text: I18n.t("common.loading")
        color: Theme.textMuted
        font.family: "Inter"; font.pixelSize: 14
    }
    PlainText {
        objectName: "sessionsError"
        visible: vm.error !== ""
        width: parent.width
        text: vm.error
        color: Theme.danger
        wrapMode: Text.Wrap
        font.family: "Inter"; font.pixelSize: 14
    }
    PlainText {
        visible: !vm.loading && vm.error === "" && vm.sessions.length === 0
        text: I18n.t("settings.security.empty")
        color: Theme.textMuted
        font.family: "Inter"; font.pixelSize: 14
    }

    Repeater {
        model: vm.sessions
        delegate: Rectangle {
            required property var modelData
            objectName: "session_" + modelData.id
            width: section.width
            height: 64
            radius: 10 * Theme.radiusScale
            color: Theme.sideBackground
            border.color: modelData.isCurrent ? Theme.accent : Theme.border
            Accessible.role: Accessible.ListItem
            Accessible.name: Bidi.isolate(modelData.device) + (modelData.isCurrent ? ", " + I18n.t("settings.security.thisDevice") : "")

            Column {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: revoke.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Row {
                    spacing: 8
                    PlainText {
                        text: modelData.device
                        color: Theme.textPrimary
                        elide: Text.ElideRight
                        font.family: "Inter"; font.pixelSize: 14; font.weight: Font.DemiBold
                    }
                    Rectangle {
                        visible: modelData.isCurrent
                        width: current.implicitWidth + 14
                        height: 20
                        radius: 10
                        color: Theme.accentTint
                        PlainText {
                            id: current
                            anchors.centerIn: parent
                            text: I18n.t("settings.security.thisDevice")
                            color: Theme.accent
                            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold
                        }
                    }
                }
                PlainText {
                    text: modelData.address + (modelData.lastSeen !== ""
                          ? " · " + I18n.t("settings.security.lastSeen", { date: modelData.lastSeen }) : "")
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 12
                }
            }
            GhostButton {
                id: revoke
                objectName: "revoke_" + modelData.id
                visible: !modelData.isCurrent
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                enabled: vm.revokingId === ""
                text: vm.revokingId === modelData.id ? I18n.t("settings.security.revoking") : I18n.t("settings.security.revoke")
                onClicked: vm.revoke(modelData.id)
            }
        }
    }
}
