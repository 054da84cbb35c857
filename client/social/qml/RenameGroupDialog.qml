import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Social

// Renames the shown group.
ModalFrame {
    id: dialog
    objectName: "renameGroupDialog"
    busy: GroupRename.submitting
    focusOrder: [nameField.input, cancelButton, submit]

    Connections {
        target: GroupRename
        function onStateChanged() {
            if (GroupRename.open && !dialog.opened)
                dialog.open()
            else if (!GroupRename.open && dialog.opened)
                dialog.close()
        }
    }
    onClosed: GroupRename.close()

    contentItem: FocusScope {
        implicitHeight: body.height
        Keys.onTabPressed: event => { dialog.cycle(1); event.accepted = true }
        Keys.onBacktabPressed: event => { dialog.cycle(-1); event.accepted = true }

        Column {
            id: body
            width: parent.width
            spacing: 14
            PlainText {
                width: parent.width
                text: I18n.t("social.conversationCenter.modal.renameTitle")
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
            }
            FormField {
                id: nameField
                objectName: "renameGroupName"
                label: I18n.t("social.memberPicker.nameLabel")
                placeholder: I18n.t("social.conversationCenter.modal.renamePlaceholder")
                text: GroupRename.name
                input.maximumLength: 64
                input.onTextEdited: GroupRename.name = input.text
                input.onAccepted: GroupRename.confirm()
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                GhostButton {
                    id: cancelButton
                    objectName: "renameGroupCancel"
                    height: 44
                    enabled: !GroupRename.submitting
                    text: I18n.t("common.cancel")
                    onClicked: GroupRename.close()
                }
                AccentButton {
                    id: submit
                    objectName: "renameGroupSubmit"
                    width: Math.max(implicitWidth, 140)
                    enabled: GroupRename.canSubmit
                    text: GroupRename.confirmLabel
                    onClicked: GroupRename.confirm()
                }
            }
        }
    }
}
