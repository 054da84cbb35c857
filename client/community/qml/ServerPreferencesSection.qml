import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// The user's own preferences in the active server: nickname and mention notifications.
Column {
    id: section
    objectName: "serverPreferencesSection"
    spacing: 16

    ServerPreferencesViewModel { id: prefs }

    Column {
        width: parent.width
        spacing: 4
        PlainText {
            text: I18n.t("settings.server.kicker").toUpperCase()
            color: Theme.accent
            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
        }
        PlainText {
            width: parent.width
            text: prefs.serverName
            color: Theme.textPrimary
            elide: Text.ElideRight
            font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
        }
    }

    Rectangle {
        width: parent.width
        height: nicknameColumn.height + 36
        radius: 12 * Theme.radiusScale
        color: Theme.sideBackground
        border.color: Theme.border
        Column {
            id: nicknameColumn
            x: 18; y: 18
            width: parent.width - 36
            spacing: 12
            FormField {
                objectName: "serverNicknameField"
                label: I18n.t("settings.profile.nicknameTitle")
                placeholder: I18n.t("settings.profile.nicknamePlaceholder")
                hint: I18n.t("settings.profile.nicknameHint", { server: prefs.serverName })
                text: prefs.nickname
                input.maximumLength: 32
                input.onTextEdited: prefs.nickname = input.text
                input.onAccepted: prefs.saveNickname()
            }
            AccentButton {
                objectName: "serverNicknameSave"
                width: Math.max(140, implicitWidth + 32)
                enabled: prefs.canSaveNickname
                text: I18n.t(prefs.busy ? "settings.profile.saving" : "common.save")
                onClicked: prefs.saveNickname()
            }
        }
    }

    Rectangle {
        width: parent.width
        height: mentionRow.height + 36
        radius: 12 * Theme.radiusScale
        color: Theme.sideBackground
        border.color: Theme.border
        Item {
            id: mentionRow
            x: 18; y: 18
            width: parent.width - 36
            height: Math.max(mentionText.height, mentionSwitch.height)
            Column {
                id: mentionText
                width: parent.width - mentionSwitch.width - 16
                spacing: 4
                PlainText {
                    width: parent.width
                    text: I18n.t("settings.server.mentionsTitle")
                    color: Theme.textPrimary
                    wrapMode: Text.Wrap
                    font.family: "Inter"; font.pixelSize: 15; font.weight: Font.DemiBold
                }
                PlainText {
                    width: parent.width
                    text: I18n.t("settings.server.mentionsSubtitle")
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                    font.family: "Inter"; font.pixelSize: 13
                }
            }
            Switch {
                id: mentionSwitch
                objectName: "serverMentionsSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: prefs.mentionsEnabled
                onToggled: prefs.setMentionsEnabled(checked)
                Accessible.name: I18n.t("settings.server.mentionsTitle")
                contentItem: ControlLabel {
                    leftPadding: mentionSwitch.indicator.width + mentionSwitch.spacing
                    text: mentionSwitch.text
                    font: mentionSwitch.font
                    color: Theme.textPrimary
                    verticalAlignment: Text.AlignVCenter
                }
                indicator: Rectangle {
                    implicitWidth: 44; implicitHeight: 24
                    x: mentionSwitch.leftPadding
                    y: (mentionSwitch.height - height) / 2
                    radius: 12
                    color: mentionSwitch.checked ? Theme.accent : Theme.inputBackground
                    border.color: mentionSwitch.visualFocus ? Theme.textPrimary : Theme.border
                    border.width: mentionSwitch.visualFocus ? 2 : 1
                    Rectangle {
                        width: 18; height: 18; radius: 9
                        y: 3
                        x: mentionSwitch.checked ? parent.width - width - 3 : 3
                        color: mentionSwitch.checked ? Theme.panelBackground : Theme.textSecondary
                        Behavior on x { enabled: Theme.animationsEnabled; NumberAnimation { duration: 120 * Theme.durationScale } }
                    }
                }
            }
        }
    }
}
