import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// Create a server by name, or join one with an invite code or link.
ModalFrame {
    id: dialog
    objectName: "createServerDialog"
    property bool joining: false
    busy: model.busy
    focusOrder: [createTab, joinTab, joining ? codeField.input : nameField.input, submit]
    onDismissed: { model.reset(); joining = false }

    CreateServerViewModel {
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
            spacing: 14

            Row {
                spacing: 8
                GhostButton {
                    id: createTab
                    objectName: "createServerTab"
                    text: I18n.t("createServer.modal.tabCreate")
                    highlighted: !dialog.joining
                    onClicked: dialog.joining = false
                }
                GhostButton {
                    id: joinTab
                    objectName: "joinServerTab"
                    text: I18n.t("createServer.modal.tabJoin")
                    highlighted: dialog.joining
                    onClicked: dialog.joining = true
                }
            }
            PlainText {
                text: I18n.t(dialog.joining ? "createServer.modal.joinKicker" : "createServer.modal.createKicker").toUpperCase()
                color: Theme.accent
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                width: parent.width
                text: I18n.t(dialog.joining ? "createServer.modal.joinTitle" : "createServer.modal.createTitle")
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
            }
            PlainText {
                width: parent.width
                text: I18n.t(dialog.joining ? "createServer.modal.joinBody" : "createServer.modal.createBody")
                color: Theme.textMuted
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 14
            }
            FormField {
                id: nameField
                objectName: "serverName"
                visible: !dialog.joining
                label: I18n.t("createServer.modal.nameLabel")
                placeholder: I18n.t("createServer.modal.namePlaceholder")
                text: model.name
                // A refusal is about the name: read with the field, shown under it.
                error: dialog.joining ? "" : model.error
                input.maximumLength: 100
                input.onTextEdited: model.name = input.text
                input.onAccepted: model.create()
            }
            FormField {
                id: codeField
                objectName: "inviteCode"
                visible: dialog.joining
                label: I18n.t("createServer.modal.joinCodeLabel")
                placeholder: I18n.t("createServer.modal.joinCodePlaceholder")
                text: model.code
                error: dialog.joining ? model.error : ""
                input.onTextEdited: model.code = input.text
                input.onAccepted: model.join()
            }
            AccentButton {
                id: submit
                objectName: "createServerSubmit"
                width: parent.width
                enabled: dialog.joining ? model.canJoin : model.canCreate
                text: dialog.joining ? (model.busy ? I18n.t("createServer.modal.validating") : I18n.t("createServer.modal.joinSubmit"))
                                     : (model.busy ? I18n.t("common.creating") : I18n.t("createServer.modal.createSubmit"))
                onClicked: dialog.joining ? model.join() : model.create()
            }
        }
    }
}
