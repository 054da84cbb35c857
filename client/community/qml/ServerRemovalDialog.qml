import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// Confirms deleting a server (typing its name) or leaving it.
ModalFrame {
    id: dialog
    objectName: "serverRemovalDialog"
    property alias serverId: model.serverId
    property alias fromRail: model.fromRail
    busy: model.busy
    focusOrder: model.deleting ? [nameField.input, cancelButton, confirmButton] : [cancelButton, confirmButton]
    onDismissed: model.confirmation = ""

    ServerRemovalViewModel {
        id: model
        onDone: dialog.close()
    }

    contentItem: FocusScope {
        implicitHeight: body.height
        Keys.onTabPressed: event => { dialog.cycle(1); event.accepted = true }
        Keys.onBacktabPressed: event => { dialog.cycle(-1); event.accepted = true }

        Column {
            id: body
            width: parent.width
            spacing: 12
            PlainText {
                text: I18n.t("serverManage.kicker").toUpperCase()
                color: Theme.danger
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                width: parent.width
                text: I18n.t(model.deleting ? "serverManage.title.delete" : "serverManage.title.leave")
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
            }
            PlainText {
                width: parent.width
                text: model.serverName
                color: Theme.accent
                elide: Text.ElideRight
                font.family: "Inter"; font.pixelSize: 15; font.weight: Font.Bold
            }
            PlainText {
                width: parent.width
                text: I18n.t(model.deleting ? "serverManage.body.delete" : "serverManage.body.leave")
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 14
            }
            PlainText {
                width: parent.width
                text: I18n.t(model.deleting ? "serverManage.detail.delete" : "serverManage.detail.leave")
                color: Theme.textMuted
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 13
            }
            FormField {
                id: nameField
                objectName: "removalConfirmation"
                visible: model.deleting
                label: I18n.t("serverManage.confirmLabel")
                hint: I18n.t("serverManage.confirmHint", { name: model.serverName })
                text: model.confirmation
                input.onTextEdited: model.confirmation = input.text
                input.onAccepted: model.confirm()
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                GhostButton {
                    id: cancelButton
                    objectName: "removalCancel"
                    text: I18n.t("common.cancel")
                    onClicked: dialog.close()
                }
                GhostButton {
                    id: confirmButton
                    objectName: "removalConfirm"
                    danger: true
                    enabled: model.canConfirm
                    text: I18n.t(model.deleting ? "serverManage.action.delete" : "serverManage.action.leave")
                    onClicked: model.confirm()
                }
            }
        }
    }
}
