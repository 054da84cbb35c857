import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// The general tab: banner and avatar, identity (name, vanity code), summary, save.
Flickable {
    id: tab
    objectName: "serverGeneralTab"
    required property ServerGeneralViewModel form
    contentHeight: body.height + 56
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("serverSettings.nav.general") }

    // Which image the file picker is choosing for.
    property string pickingImage

    FileDialog {
        id: picker
        objectName: "serverImagePicker"
        nameFilters: ["Images (*.png *.jpg *.jpeg *.webp)"]
        currentFolder: tab.form.pictureFolder
        onAccepted: tab.form.uploadImage(tab.pickingImage, selectedFile)
    }
    function pick(image) {
        pickingImage = image
        picker.open()
    }

    Column {
        id: body
        x: 28
        y: 28
        width: tab.width - 56 - 40
        spacing: 18

        Column {
            width: parent.width
            spacing: 4
            PlainText {
                text: I18n.t("serverSettings.general.headerKicker").toUpperCase()
                color: Theme.accent
                font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                text: I18n.t("serverSettings.general.title")
                color: Theme.textPrimary
                font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
            }
            PlainText {
                width: parent.width
                text: I18n.t("serverSettings.general.body")
                color: Theme.textMuted
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 14
            }
        }

        // Banner preview with the avatar over its lower edge.
        Rectangle {
            objectName: "serverBannerPreview"
            width: parent.width
            height: 150
            radius: 14 * Theme.radiusScale
            clip: true
            color: Theme.sideBackground
            border.color: Theme.border
            gradient: tab.form.backgroundUrl.length > 0 ? null : bannerGradient
            Gradient {
                id: bannerGradient
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.accentTint }
                GradientStop { position: 1; color: Theme.sideBackground }
            }
            Image {
                anchors.fill: parent
                visible: tab.form.backgroundUrl.length > 0
                source: tab.form.backgroundUrl
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            PlainText {
                x: 16; y: 12
                text: I18n.t("serverSettings.general.bannerKicker").toUpperCase()
                color: Theme.textPrimary
                opacity: 0.8
                font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
            }
            Row {
                x: 16
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 14
                spacing: 12
                Rectangle {
                    id: previewIcon
                    width: 56; height: 56
                    radius: 18 * Theme.radiusScale
                    color: Theme.panelBackground
                    border.color: Theme.border
                    RoundedImage {
                        anchors.fill: parent
                        visible: tab.form.iconUrl.length > 0
                        source: tab.form.iconUrl
                        radius: previewIcon.radius
                    }
                    PlainText {
                        anchors.centerIn: parent
                        visible: tab.form.iconUrl.length === 0
                        text: tab.form.initials
                        color: Theme.textPrimary
                        font.family: "Manrope"; font.pixelSize: 18; font.weight: Font.ExtraBold
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    PlainText {
                        width: Math.min(implicitWidth, body.width - 120)
                        text: tab.form.serverName
                        color: Theme.textPrimary
                        elide: Text.ElideRight
                        font.family: "Manrope"; font.pixelSize: 18; font.weight: Font.ExtraBold
                    }
                    PlainText {
                        text: I18n.t("serverSettings.general.bannerBody")
                        color: Theme.textSecondary
                        font.family: "Inter"; font.pixelSize: 12
                    }
                }
            }
        }

        Flow {
            width: parent.width
            spacing: 8
            GhostButton {
                id: iconButton
                objectName: "serverIconUpload"
                enabled: tab.form.canEdit && tab.form.imageBusy === ""
                text: tab.form.imageBusy === "icon" ? I18n.t("serverSettings.general.iconUploading")
                      : I18n.t(tab.form.iconUrl.length > 0 ? "serverSettings.general.iconChange" : "serverSettings.general.iconAdd")
                onClicked: tab.pick("icon")
            }
            GhostButton {
                id: bannerButton
                objectName: "serverBannerUpload"
                enabled: tab.form.canEdit && tab.form.imageBusy === ""
                text: tab.form.imageBusy === "background" ? I18n.t("serverSettings.general.backgroundUploading")
                      : I18n.t(tab.form.backgroundUrl.length > 0 ? "serverSettings.general.backgroundChange" : "serverSettings.general.backgroundAdd")
                onClicked: tab.pick("background")
            }
            GhostButton {
                objectName: "serverIconRemove"
                visible: tab.form.iconUrl.length > 0
                enabled: tab.form.canEdit && tab.form.imageBusy === ""
                danger: true
                text: I18n.t("serverSettings.general.removeIcon")
                onClicked: tab.form.removeImage("icon")
            }
            GhostButton {
                objectName: "serverBannerRemove"
                visible: tab.form.backgroundUrl.length > 0
                enabled: tab.form.canEdit && tab.form.imageBusy === ""
                danger: true
                text: I18n.t("serverSettings.general.removeBackground")
                onClicked: tab.form.removeImage("background")
            }
        }

        // Identity.
        Rectangle {
            width: parent.width
            height: identity.height + 36
            radius: 12 * Theme.radiusScale
            color: Theme.sideBackground
            border.color: Theme.border
            Column {
                id: identity
                x: 18; y: 18
                width: parent.width - 36
                spacing: 12
                Row {
                    spacing: 10
                    PlainText {
                        text: I18n.t("serverSettings.general.identityTitle")
                        color: Theme.textPrimary
                        font.family: "Manrope"; font.pixelSize: 16; font.weight: Font.Bold
                    }
                    Rectangle {
                        objectName: "serverRoleChip"
                        anchors.verticalCenter: parent.verticalCenter
                        width: chipText.implicitWidth + 16; height: 22
                        radius: 11
                        color: Theme.accentTint
                        PlainText {
                            id: chipText
                            anchors.centerIn: parent
                            text: I18n.t(tab.form.chipKey)
                            color: Theme.accent
                            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold
                        }
                    }
                }
                PlainText {
                    width: parent.width
                    text: I18n.t("serverSettings.general.identityBody")
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                    font.family: "Inter"; font.pixelSize: 13
                }
                FormField {
                    id: nameField
                    objectName: "serverNameField"
                    label: I18n.t("serverSettings.general.nameLabel")
                    text: tab.form.name
                    enabled: tab.form.canEdit
                    input.maximumLength: 100
                    input.onTextEdited: tab.form.name = input.text
                    input.onAccepted: tab.form.save()
                }
                FormField {
                    id: vanityField
                    objectName: "serverVanityField"
                    label: I18n.t("serverSettings.general.vanityLabel")
                    placeholder: I18n.t("serverSettings.general.vanityPlaceholder")
                    hint: I18n.t("serverSettings.general.vanityHint")
                    text: tab.form.vanityCode
                    enabled: tab.form.canEdit
                    // The model filters what was typed; the binding above shows the result.
                    input.onTextEdited: tab.form.vanityCode = input.text
                    input.onAccepted: tab.form.saveVanity()
                }
                GhostButton {
                    objectName: "serverVanitySave"
                    enabled: tab.form.canSaveVanity
                    text: I18n.t(tab.form.vanitySaving ? "serverSettings.general.vanitySaving" : "serverSettings.general.vanitySave")
                    onClicked: tab.form.saveVanity()
                }
            }
        }

        // Summary.
        Column {
            width: parent.width
            spacing: 8
            PlainText {
                text: I18n.t("serverSettings.general.summaryTitle")
                color: Theme.textPrimary
                font.family: "Manrope"; font.pixelSize: 16; font.weight: Font.Bold
            }
            PlainText {
                width: parent.width
                text: I18n.t("serverSettings.general.summaryBody")
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 13
            }
            // Values wrap instead of being cut; the cards of a row share the tallest one's height.
            GridLayout {
                id: summaryCards
                objectName: "serverSummaryCards"
                width: parent.width
                columns: width >= 4 * 150 + 30 ? 4 : 2
                columnSpacing: 10
                rowSpacing: 10
                readonly property real cardWidth: (width - columnSpacing * (columns - 1)) / columns
                Repeater {
                    model: [
                        { key: "members", label: "serverSettings.general.memberLabel", value: tab.form.memberCountText },
                        { key: "ownership", label: "serverSettings.general.ownershipLabel", value: I18n.t(tab.form.ownershipKey) },
                        { key: "createdAt", label: "serverSettings.general.createdAtLabel", value: tab.form.createdAtText },
                        { key: "appearance", label: "serverSettings.general.appearanceLabel", value: I18n.t(tab.form.appearanceKey) }
                    ]
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "summaryCard_" + modelData.key
                        Layout.preferredWidth: summaryCards.cardWidth
                        Layout.maximumWidth: summaryCards.cardWidth
                        Layout.fillHeight: true
                        implicitHeight: Math.max(66, cardColumn.implicitHeight + 24)
                        radius: 10 * Theme.radiusScale
                        color: Theme.sideBackground
                        border.color: Theme.border
                        Column {
                            id: cardColumn
                            x: 12; y: 12
                            width: parent.width - 24
                            spacing: 4
                            PlainText {
                                width: parent.width
                                text: I18n.t(modelData.label).toUpperCase()
                                color: Theme.textMuted
                                elide: Text.ElideRight
                                font.family: "Inter"; font.pixelSize: 10; font.weight: Font.Bold; font.letterSpacing: 0.8
                            }
                            PlainText {
                                objectName: "summaryValue"
                                width: parent.width
                                text: modelData.value
                                color: Theme.textPrimary
                                wrapMode: Text.Wrap
                                font.family: "Inter"; font.pixelSize: 15; font.weight: Font.DemiBold
                            }
                        }
                    }
                }
            }
        }

        AccentButton {
            id: saveButton
            objectName: "serverGeneralSave"
            anchors.right: parent.right
            width: Math.max(180, implicitWidth + 32)
            enabled: tab.form.canSave
            text: I18n.t(tab.form.busy ? "serverSettings.general.saveBusy" : "serverSettings.general.save")
            onClicked: tab.form.save()
        }
    }
}
