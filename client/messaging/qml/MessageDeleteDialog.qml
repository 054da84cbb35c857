import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Messaging
import Nivola.Controls

// Asks before a message is deleted; yes deletes it (a failure leaves it and says nothing).
ModalFrame {
    id: dialog
    objectName: "messageDeleteDialog"
    focusOrder: [cancelButton, confirmButton]
    property string messageId

    function openFor(id) {
        messageId = id
        open()
    }

    contentItem: FocusScope {
        implicitHeight: body.height
        Keys.onTabPressed: event => { dialog.cycle(1); event.accepted = true }
        Keys.onBacktabPressed: event => { dialog.cycle(-1); event.accepted = true }
        Column {
            id: body
            width: parent.width
            spacing: 16
            PlainText {
                objectName: "messageDeleteQuestion"
                width: parent.width
                text: I18n.t("chat.deleteConfirm")
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                font.family: "Manrope"; font.pixelSize: 18; font.weight: Font.ExtraBold
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                GhostButton {
                    id: cancelButton
                    objectName: "messageDeleteCancel"
                    text: I18n.t("common.cancel")
                    onClicked: dialog.close()
                }
                GhostButton {
                    id: confirmButton
                    objectName: "messageDeleteConfirm"
                    danger: true
                    text: I18n.t("common.delete")
                    onClicked: {
                        ChannelTimeline.confirmDelete(dialog.messageId)
                        dialog.close()
                    }
                }
            }
        }
    }
}
