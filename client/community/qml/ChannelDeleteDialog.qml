import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// Confirms deleting a channel or a category.
ModalFrame {
    id: dialog
    objectName: "channelDeleteDialog"
    busy: form.busy
    focusOrder: [cancelButton, confirmButton]

    // `kind` "category" or a channel kind.
    function openFor(kind, id) {
        form.load(kind, id)
        open()
    }

    ChannelDeleteViewModel {
        id: form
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
                text: I18n.t(form.itemKind === "category" ? "channelSidebar.modal.categoryKicker" : "channelSidebar.modal.channelKicker").toUpperCase()
                color: Theme.danger
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                width: parent.width
                text: I18n.t("channelSidebar.modal.deleteTitle")
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
            }
            PlainText {
                objectName: "channelDeleteName"
                width: parent.width
                text: form.name
                color: Theme.accent
                elide: Text.ElideRight
                font.family: "Inter"; font.pixelSize: 15; font.weight: Font.Bold
            }
            PlainText {
                width: parent.width
                text: I18n.t(form.bodyKey)
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 14
            }
            PlainText {
                width: parent.width
                text: I18n.t("channelSidebar.modal.noUndo")
                color: Theme.textMuted
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 13
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                GhostButton {
                    id: cancelButton
                    objectName: "channelDeleteCancel"
                    text: I18n.t("common.cancel")
                    onClicked: dialog.close()
                }
                GhostButton {
                    id: confirmButton
                    objectName: "channelDeleteConfirm"
                    danger: true
                    enabled: form.canConfirm
                    text: I18n.t(form.busy ? "common.deleting" : "common.delete")
                    onClicked: form.confirm()
                }
            }
        }
    }
}
