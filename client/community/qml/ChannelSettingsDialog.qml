import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// Edits a channel (name, short description, slowmode for text channels) or a category (name).
ModalFrame {
    id: dialog
    objectName: "channelSettingsDialog"
    busy: form.busy
    focusOrder: form.isCategory ? [nameField.input, cancelButton, saveButton]
                                 : form.showsSlowmode ? [nameField.input, topicField.input, slowmode, cancelButton, saveButton]
                                                       : [nameField.input, topicField.input, cancelButton, saveButton]

    // `kind` "category" or a channel kind.
    function openFor(kind, id) {
        form.load(kind, id)
        open()
    }

    ChannelSettingsViewModel {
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
            spacing: 14
            PlainText {
                text: I18n.t(form.kickerKey).toUpperCase()
                color: Theme.accent
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                width: parent.width
                text: I18n.t("common.settings")
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
            }
            PlainText {
                width: parent.width
                text: I18n.t(form.bodyKey)
                color: Theme.textMuted
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 14
            }
            FormField {
                id: nameField
                objectName: "channelSettingsName"
                label: I18n.t("channelSidebar.modal.nameLabel")
                placeholder: I18n.t(form.isCategory ? "channelSidebar.modal.categoryNamePlaceholder" : "channelSidebar.modal.channelNamePlaceholder")
                text: form.name
                input.maximumLength: 100
                input.onTextEdited: form.name = input.text
                input.onAccepted: form.nameAccepted()
            }
            Item {
                visible: form.showsTopic
                width: parent.width
                height: topicField.height
                FormField {
                    id: topicField
                    objectName: "channelSettingsTopic"
                    label: I18n.t("channelSidebar.modal.topicLabel")
                    placeholder: I18n.t("channelSidebar.modal.topicPlaceholder")
                    text: form.topic
                    input.maximumLength: 120
                    input.onTextEdited: form.topic = input.text
                }
                PlainText {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    text: form.topicCounter
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 12
                }
            }
            Column {
                visible: form.showsSlowmode
                width: parent.width
                spacing: 6
                PlainText {
                    text: I18n.t("channelSidebar.modal.slowmodeLabel")
                    color: Theme.textSecondary
                    font.family: "Inter"; font.pixelSize: 13; font.weight: Font.DemiBold
                }
                SelectField {
                    id: slowmode
                    objectName: "channelSettingsSlowmode"
                    width: parent.width
                    model: form.slowmodeChoices
                    textRole: "label"
                    valueRole: "seconds"
                    selectedIndex: form.slowmodeIndex
                    onActivated: index => form.slowmodeIndex = index
                    Accessible.name: I18n.t("channelSidebar.modal.slowmodeLabel")
                }
                PlainText {
                    width: parent.width
                    text: I18n.t("channelSidebar.modal.slowmodeHint")
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                    font.family: "Inter"; font.pixelSize: 12
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                GhostButton {
                    id: cancelButton
                    objectName: "channelSettingsCancel"
                    height: 44
                    text: I18n.t("common.cancel")
                    onClicked: dialog.close()
                }
                AccentButton {
                    id: saveButton
                    objectName: "channelSettingsSave"
                    width: Math.max(implicitWidth, 120)
                    enabled: form.canSave
                    text: I18n.t("common.save")
                    onClicked: form.save()
                }
            }
        }
    }
}
