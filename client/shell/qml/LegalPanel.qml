import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls

// The agreements a new account must accept, each with its own check box.
Rectangle {
    id: panel
    property var viewModel
    height: content.height + 24
    radius: 12 * Theme.radiusScale
    color: Theme.sideBackground
    border.color: Theme.border

    Column {
        id: content
        x: 14; y: 12
        width: parent.width - 28
        spacing: 6

        PlainText {
            text: I18n.t("login.legal.title")
            color: Theme.textPrimary
            font.family: "Inter"; font.pixelSize: 14; font.weight: Font.Bold
        }
        PlainText {
            width: parent.width
            text: I18n.t("login.legal.subtitle")
            color: Theme.textMuted
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 12
        }
        PlainText {
            visible: panel.viewModel.legalLoading
            text: I18n.t("login.legal.loading")
            color: Theme.textMuted
            font.family: "Inter"; font.pixelSize: 13
        }
        PlainText {
            objectName: "legalError"
            visible: panel.viewModel.legalError !== ""
            width: parent.width
            text: panel.viewModel.legalError
            color: Theme.danger
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 13
        }
        Repeater {
            model: panel.viewModel.legalDocuments
            delegate: Row {
                required property var modelData
                width: content.width
                spacing: 10
                CheckBox {
                    id: box
                    objectName: "accept_" + modelData.slug
                    checked: panel.viewModel.acceptedVersions[modelData.slug] === modelData.version
                    onToggled: panel.viewModel.setAccepted(modelData.slug, checked)
                    Accessible.name: I18n.t("login.legal.accept", { title: modelData.title })
                    contentItem: ControlLabel {
                        leftPadding: box.indicator.width + box.spacing
                        text: box.text
                        font: box.font
                        color: Theme.textPrimary
                        verticalAlignment: Text.AlignVCenter
                    }
                    indicator: Rectangle {
                        implicitWidth: 20; implicitHeight: 20
                        x: box.leftPadding; y: (box.height - height) / 2
                        radius: 5
                        color: box.checked ? Theme.accent : Theme.inputBackground
                        border.color: box.visualFocus ? Theme.textPrimary : (box.checked ? Theme.accent : Theme.border)
                        border.width: box.visualFocus ? 2 : 1
                        PlainText {
                            anchors.centerIn: parent
                            visible: box.checked
                            text: "✓"
                            color: Theme.light ? "#ffffff" : "#1b1d21"
                            font.pixelSize: 14; font.weight: Font.Bold
                        }
                    }
                }
                Column {
                    width: parent.width - box.width - 10
                    spacing: 3
                    PlainText {
                        width: parent.width
                        text: modelData.title
                        color: Theme.textPrimary
                        wrapMode: Text.Wrap
                        font.family: "Inter"; font.pixelSize: 14; font.weight: Font.DemiBold
                    }
                    PlainText {
                        width: parent.width
                        text: modelData.summary
                        color: Theme.textMuted
                        wrapMode: Text.Wrap
                        font.family: "Inter"; font.pixelSize: 12
                    }
                    Row {
                        spacing: 12
                        PlainText {
                            text: I18n.t("login.legal.version", { value: modelData.updatedAt })
                            color: Theme.textMuted
                            font.family: "Inter"; font.pixelSize: 12
                        }
                        PlainText {
                            objectName: "open_" + modelData.slug
                            text: I18n.t("login.legal.open")
                            color: Theme.accent
                            font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold
                            activeFocusOnTab: true
                            font.underline: activeFocus || openArea.containsMouse
                            Accessible.role: Accessible.Button
                            Accessible.name: text + ": " + modelData.title
                            Accessible.onPressAction: panel.viewModel.openDocument(modelData.slug)
                            Keys.onReturnPressed: panel.viewModel.openDocument(modelData.slug)
                            Keys.onSpacePressed: panel.viewModel.openDocument(modelData.slug)
                            MouseArea {
                                id: openArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: panel.viewModel.openDocument(modelData.slug)
                            }
                        }
                    }
                }
            }
        }
    }
}
