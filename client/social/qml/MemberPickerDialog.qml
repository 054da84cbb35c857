import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Social

// Chooses friends for a new group, or people to add to the shown conversation.
ModalFrame {
    id: dialog
    objectName: "memberPickerDialog"
    busy: MemberPicker.submitting
    focusOrder: [nameField.input, contactList, cancelButton, submit]

    Connections {
        target: MemberPicker
        function onOpenChanged() {
            if (MemberPicker.open)
                dialog.open()
            else
                dialog.close()
        }
    }
    onClosed: MemberPicker.close()

    contentItem: FocusScope {
        implicitHeight: body.height
        Keys.onTabPressed: event => { dialog.cycle(1); event.accepted = true }
        Keys.onBacktabPressed: event => { dialog.cycle(-1); event.accepted = true }

        Column {
            id: body
            width: parent.width
            spacing: 12
            PlainText {
                objectName: "memberPickerTitle"
                width: parent.width
                text: MemberPicker.title
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
            }
            PlainText {
                width: parent.width
                text: MemberPicker.description
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 14
            }
            FormField {
                id: nameField
                objectName: "memberPickerName"
                label: I18n.t("social.memberPicker.nameLabel")
                placeholder: I18n.t("social.memberPicker.namePlaceholder")
                text: MemberPicker.name
                input.maximumLength: 64
                input.onTextEdited: MemberPicker.name = input.text
            }
            PlainText {
                objectName: "memberPickerCount"
                text: MemberPicker.countText
                color: Theme.textSecondary
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.DemiBold
            }
            ListView {
                id: contactList
                objectName: "memberPickerList"
                width: parent.width
                height: Math.min(260, Math.max(48, contentHeight))
                clip: true
                spacing: 2
                activeFocusOnTab: true
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                model: MemberPicker.contacts
                Keys.onSpacePressed: if (currentItem) MemberPicker.toggle(currentItem.modelData.userId)
                delegate: Rectangle {
                    id: contact
                    required property var modelData
                    required property int index
                    objectName: "memberPickerContact_" + modelData.userId
                    width: contactList.width
                    height: 48
                    radius: 8 * Theme.radiusScale
                    color: modelData.selected ? Theme.accentTint : contactArea.containsMouse ? Theme.hoverBackground : "transparent"
                    border.width: ListView.isCurrentItem && contactList.activeFocus ? 2 : 0
                    border.color: Theme.accent
                    Accessible.role: Accessible.CheckBox
                    Accessible.checked: modelData.selected
                    Accessible.name: modelData.displayName
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 8
                        spacing: 10
                        ConversationAvatar {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 32
                            source: contact.modelData.avatarUrl
                            initial: contact.modelData.initial
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: contact.width - 100
                            PlainText {
                                width: parent.width
                                text: contact.modelData.displayName
                                elide: Text.ElideRight
                                color: Theme.textPrimary
                                font.family: "Inter"; font.pixelSize: 13; font.weight: Font.DemiBold
                            }
                            PlainText {
                                width: parent.width
                                text: "@" + contact.modelData.username
                                      + (contact.modelData.sharedServerLabel ? " • " + contact.modelData.sharedServerLabel : "")
                                elide: Text.ElideRight
                                color: Theme.textMuted
                                font.family: "Inter"; font.pixelSize: 11
                            }
                        }
                    }
                    Rectangle {
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18; height: 18; radius: 4
                        color: contact.modelData.selected ? Theme.accent : "transparent"
                        border.color: contact.modelData.selected ? Theme.accent : Theme.border
                        border.width: 2
                        PlainText {
                            anchors.centerIn: parent
                            visible: contact.modelData.selected
                            text: "✓"
                            color: Theme.panelBackground
                            font.pixelSize: 12; font.weight: Font.Bold
                        }
                    }
                    MouseArea {
                        id: contactArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: MemberPicker.toggle(contact.modelData.userId)
                    }
                }
                PlainText {
                    objectName: "memberPickerEmpty"
                    visible: contactList.count === 0
                    anchors.centerIn: parent
                    width: parent.width - 24
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t("social.memberPicker.noContacts")
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 13
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                GhostButton {
                    id: cancelButton
                    objectName: "memberPickerCancel"
                    height: 44
                    enabled: !MemberPicker.submitting
                    text: I18n.t("common.cancel")
                    onClicked: MemberPicker.close()
                }
                AccentButton {
                    id: submit
                    objectName: "memberPickerSubmit"
                    width: Math.max(implicitWidth, 140)
                    enabled: MemberPicker.canSubmit
                    text: MemberPicker.confirmLabel
                    onClicked: MemberPicker.confirm()
                }
            }
        }
    }
}
