import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Shell

// Confirmation before a link leaves the app.
ModalFrame {
    id: dialog
    objectName: "externalLinkDialog"
    readonly property var link: ExternalLinkStore.pendingLink
    visible: link.url !== undefined
    busy: ExternalLinkStore.busy
    focusOrder: [cancelButton, openButton]
    onDismissed: ExternalLinkStore.clearPendingLink()

    contentItem: FocusScope {
        implicitHeight: body.height
        Keys.onTabPressed: event => { dialog.cycle(1); event.accepted = true }
        Keys.onBacktabPressed: event => { dialog.cycle(-1); event.accepted = true }

        Column {
            id: body
            width: parent.width
            spacing: 12
            PlainText {
                text: I18n.t("externalLink.modal.kicker").toUpperCase()
                color: Theme.accent
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                width: parent.width
                text: I18n.t("externalLink.modal.title")
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
            }
            PlainText {
                width: parent.width
                text: I18n.t("externalLink.modal.body")
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 14
            }
            Rectangle {
                width: parent.width
                height: card.height + 24
                radius: 10 * Theme.radiusScale
                color: Theme.sideBackground
                border.color: Theme.border
                Column {
                    id: card
                    x: 14; y: 12
                    width: parent.width - 28
                    spacing: 4
                    PlainText {
                        width: parent.width
                        text: dialog.link.title || dialog.link.host || I18n.t("externalLink.modal.defaultTitle")
                        color: Theme.textPrimary
                        elide: Text.ElideRight
                        font.family: "Inter"; font.pixelSize: 15; font.weight: Font.Bold
                    }
                    PlainText {
                        visible: !!dialog.link.host
                        text: dialog.link.host || ""
                        color: Theme.accent
                        font.family: "Inter"; font.pixelSize: 13
                    }
                    PlainText {
                        objectName: "externalLinkUrl"
                        width: parent.width
                        text: dialog.link.url || ""
                        color: Theme.textMuted
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.family: "Inter"; font.pixelSize: 12
                    }
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                GhostButton {
                    id: cancelButton
                    objectName: "externalLinkCancel"
                    height: 40
                    enabled: !ExternalLinkStore.busy
                    text: I18n.t("common.cancel")
                    onClicked: dialog.close()
                }
                AccentButton {
                    id: openButton
                    objectName: "externalLinkOpen"
                    height: 40
                    width: Math.max(140, implicitWidth)
                    enabled: !ExternalLinkStore.busy
                    text: ExternalLinkStore.busy ? I18n.t("externalLink.modal.opening") : I18n.t("externalLink.modal.open")
                    onClicked: ExternalLinkStore.openPending()
                }
            }
        }
    }
}
