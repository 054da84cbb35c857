import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls

// Reading view of one agreement. A click outside or Escape closes it.
Popup {
    id: dialog
    property var document: ({})
    signal closeRequested()

    parent: Overlay.overlay
    visible: document && document.slug !== undefined
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(640, (parent ? parent.width : 640) - 48)
    height: Math.min(body.contentHeight + 150, (parent ? parent.height : 600) - 48)
    padding: 0
    onClosed: closeRequested()
    // The focus moves into the dialog, so Enter or Space closes it and the keys reach it.
    onOpened: Qt.callLater(() => closeButton.forceActiveFocus(Qt.TabFocusReason))

    Overlay.modal: Rectangle { color: Theme.overlay }
    background: Rectangle {
        radius: 16 * Theme.radiusScale
        color: Theme.panelBackground
        border.color: Theme.border
    }

    contentItem: Item {
        Flickable {
            id: body
            objectName: "legalDocumentBody"
            anchors.fill: parent
            anchors.margins: 28
            anchors.bottomMargin: 80
            contentHeight: documentText.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { Accessible.name: dialog.document.title || "" }

            Column {
                id: documentText
                width: body.width
                spacing: 10
                PlainText {
                    text: (dialog.document.eyebrow || "").toUpperCase()
                    color: Theme.accent
                    font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold; font.letterSpacing: 1
                }
                PlainText {
                    width: parent.width
                    text: dialog.document.title || ""
                    color: Theme.textPrimary
                    wrapMode: Text.Wrap
                    font.family: "Manrope"; font.pixelSize: 24; font.weight: Font.ExtraBold
                }
                PlainText {
                    width: parent.width
                    text: dialog.document.summary || ""
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    font.family: "Inter"; font.pixelSize: 14
                }
                PlainText {
                    text: I18n.t("login.legal.version", { value: dialog.document.updatedAt || "" })
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 12
                }
                Repeater {
                    model: dialog.document.sections || []
                    delegate: Column {
                        required property var modelData
                        width: documentText.width
                        spacing: 6
                        PlainText {
                            width: parent.width
                            topPadding: 8
                            text: modelData.title || ""
                            color: Theme.textPrimary
                            wrapMode: Text.Wrap
                            font.family: "Inter"; font.pixelSize: 16; font.weight: Font.Bold
                        }
                        Repeater {
                            model: modelData.paragraphs || []
                            delegate: PlainText {
                                required property string modelData
                                objectName: "legalParagraph"
                                width: documentText.width
                                text: modelData
                                color: Theme.textSecondary
                                wrapMode: Text.Wrap
                                font.family: "Inter"; font.pixelSize: 14
                            }
                        }
                        Repeater {
                            model: modelData.bullets || []
                            delegate: PlainText {
                                required property string modelData
                                objectName: "legalBullet"
                                width: documentText.width
                                leftPadding: 12
                                text: "•  " + modelData
                                color: Theme.textSecondary
                                wrapMode: Text.Wrap
                                font.family: "Inter"; font.pixelSize: 14
                            }
                        }
                    }
                }
            }
        }
        AccentButton {
            id: closeButton
            objectName: "closeLegalDocument"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 24
            width: 120
            text: I18n.t("common.close")
            onClicked: dialog.close()
        }
    }
}
