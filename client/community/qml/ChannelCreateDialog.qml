import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// Creates a channel (name, kind, short description) or a category (name) at a chosen place.
ModalFrame {
    id: dialog
    objectName: "channelCreateDialog"
    readonly property bool forChannel: form.mode === "channel"
    busy: form.busy
    focusOrder: forChannel ? [nameField.input, textKind, voiceKind, topicField.input, cancelButton, submit]
                           : [nameField.input, cancelButton, submit]

    // `mode` "channel" or "category"; `target` {categoryId, index}, or nothing for the end of the list.
    function openFor(mode, target) {
        form.prepare(mode, target || {})
        open()
    }

    ChannelCreateViewModel {
        id: form
        onDone: dialog.close()
    }

    component KindButton: Button {
        id: choice
        property bool chosen: false
        width: (body.width - 10) / 2
        height: 40
        font.family: "Inter"; font.pixelSize: 14; font.weight: Font.DemiBold
        Accessible.role: Accessible.RadioButton
        Accessible.checked: chosen
        Accessible.name: text
        Accessible.onPressAction: if (enabled) clicked()
        contentItem: ControlLabel {
            text: choice.text
            font: choice.font
            color: choice.chosen ? Theme.textPrimary : Theme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 8 * Theme.radiusScale
            color: choice.chosen ? Theme.accentTint : choice.hovered ? Theme.hoverBackground : Theme.inputBackground
            border.width: choice.chosen || choice.visualFocus ? 2 : 1
            border.color: choice.chosen || choice.visualFocus ? Theme.accent : Theme.border
        }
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
                text: I18n.t(dialog.forChannel ? "channelSidebar.modal.channelKicker" : "channelSidebar.modal.categoryKicker").toUpperCase()
                color: Theme.accent
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                objectName: "channelCreateTitle"
                width: parent.width
                text: I18n.t(form.titleKey)
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
            }
            PlainText {
                objectName: "channelCreateBody"
                width: parent.width
                text: I18n.t(form.bodyKey, form.bodyParameters)
                color: Theme.textMuted
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 14
            }
            FormField {
                id: nameField
                objectName: "channelCreateName"
                label: I18n.t("channelSidebar.modal.nameLabel")
                placeholder: I18n.t(form.placeholderKey)
                text: form.name
                input.maximumLength: 100
                input.onTextEdited: form.name = input.text
                input.onAccepted: form.submit()
            }
            Column {
                visible: dialog.forChannel
                width: parent.width
                spacing: 6
                PlainText {
                    text: I18n.t("channelSidebar.modal.typeLabel")
                    color: Theme.textSecondary
                    font.family: "Inter"; font.pixelSize: 13; font.weight: Font.DemiBold
                }
                Row {
                    spacing: 10
                    KindButton {
                        id: textKind
                        objectName: "channelCreateKindText"
                        text: "#  " + I18n.t("channelSidebar.modal.typeText")
                        chosen: form.channelType === "text"
                        onClicked: form.channelType = "text"
                    }
                    KindButton {
                        id: voiceKind
                        objectName: "channelCreateKindVoice"
                        text: "◉  " + I18n.t("channelSidebar.modal.typeVoice")
                        chosen: form.channelType === "voice"
                        onClicked: form.channelType = "voice"
                    }
                }
            }
            Item {
                visible: dialog.forChannel
                width: parent.width
                height: topicField.height
                FormField {
                    id: topicField
                    objectName: "channelCreateTopic"
                    label: I18n.t("channelSidebar.modal.topicLabel")
                    placeholder: I18n.t("channelSidebar.modal.topicPlaceholder")
                    text: form.topic
                    input.maximumLength: 120
                    input.onTextEdited: form.topic = input.text
                    input.onAccepted: form.submit()
                }
                PlainText {
                    objectName: "channelCreateTopicCounter"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    text: form.topicCounter
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 12
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                GhostButton {
                    id: cancelButton
                    objectName: "channelCreateCancel"
                    height: 44
                    text: I18n.t("common.cancel")
                    onClicked: dialog.close()
                }
                AccentButton {
                    id: submit
                    objectName: "channelCreateSubmit"
                    width: Math.max(implicitWidth, 140)
                    enabled: form.canSubmit
                    text: I18n.t(form.busy ? "common.creating" : "common.create")
                    onClicked: form.submit()
                }
            }
        }
    }
}
