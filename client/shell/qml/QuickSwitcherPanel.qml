import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Shell

// Ctrl+K: jump to a server, channel or conversation by name.
Popup {
    id: panel
    objectName: "quickSwitcher"
    parent: Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round(parent.height * 0.14)
    width: Math.min(560, parent.width - 48)
    padding: 0
    modal: true
    focus: true
    visible: QuickSwitcher.open
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: QuickSwitcher.close()
    onOpened: Qt.callLater(() => search.forceActiveFocus())

    Overlay.modal: Rectangle { color: Theme.overlay }
    background: Rectangle {
        radius: 16 * Theme.radiusScale
        color: Theme.panelBackground
        border.color: Theme.border
    }

    contentItem: Column {
        PlainTextField {
            id: search
            objectName: "quickSwitcherInput"
            width: parent.width
            height: 54
            leftPadding: 18
            placeholderText: I18n.t("quickSwitcher.placeholder")
            placeholderTextColor: Theme.textMuted
            color: Theme.textPrimary
            font.family: "Inter"; font.pixelSize: 16
            text: QuickSwitcher.query
            Accessible.name: I18n.t("quickSwitcher.placeholder")
            background: Item {
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
            }
            onTextEdited: QuickSwitcher.query = text
            Keys.onDownPressed: QuickSwitcher.moveDown()
            Keys.onUpPressed: QuickSwitcher.moveUp()
            Keys.onReturnPressed: QuickSwitcher.activateSelected()
            Keys.onEnterPressed: QuickSwitcher.activateSelected()
            Keys.onMenuPressed: searchMenu.openAtPointer(search.cursorRectangle.x, search.cursorRectangle.bottom)
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: eventPoint => searchMenu.openAtPointer(eventPoint.position.x, eventPoint.position.y)
            }
            TextEditMenu {
                id: searchMenu
                target: search
            }
        }
        ListView {
            id: list
            objectName: "quickSwitcherResults"
            width: parent.width
            height: Math.min(contentHeight, 360)
            clip: true
            model: QuickSwitcher.results
            currentIndex: QuickSwitcher.selectedIndex
            boundsBehavior: Flickable.StopAtBounds
            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                width: list.width
                height: 46
                color: index === QuickSwitcher.selectedIndex ? Theme.activeBackground : "transparent"
                Accessible.role: Accessible.ListItem
                Accessible.name: Bidi.isolate(modelData.name) + (modelData.detail ? ", " + Bidi.isolate(modelData.detail) : "")
                // Name and detail share what the kind label leaves; each gives way at its end.
                Item {
                    id: texts
                    anchors.left: parent.left
                    anchors.leftMargin: 18
                    anchors.right: kindLabel.left
                    anchors.rightMargin: 12
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    PlainText {
                        id: glyph
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        text: row.modelData.kind === "server" ? "◆" : row.modelData.kind === "conversation" ? "@"
                              : row.modelData.channelType === "voice" ? "🔊" : "#"
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 15; font.weight: Font.Bold
                    }
                    PlainText {
                        id: nameText
                        objectName: "quickSwitcherName"
                        anchors.verticalCenter: parent.verticalCenter
                        x: glyph.width + 12
                        // A long name leaves the detail up to a third of the room.
                        width: Math.max(0, Math.min(implicitWidth, texts.width - x
                                        - (detailText.text ? Math.min(detailText.implicitWidth, texts.width / 3) + 12 : 0)))
                        elide: Text.ElideRight
                        text: row.modelData.name
                        color: Theme.textPrimary
                        font.family: "Inter"; font.pixelSize: 14; font.weight: Font.DemiBold
                    }
                    PlainText {
                        id: detailText
                        objectName: "quickSwitcherDetail"
                        anchors.verticalCenter: parent.verticalCenter
                        x: nameText.x + nameText.width + 12
                        width: Math.max(0, texts.width - x)
                        elide: Text.ElideRight
                        text: row.modelData.kind === "server" ? "" : row.modelData.detail
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 13
                    }
                }
                PlainText {
                    id: kindLabel
                    anchors.right: parent.right
                    anchors.rightMargin: 18
                    anchors.verticalCenter: parent.verticalCenter
                    text: I18n.t("quickSwitcher.kind." + row.modelData.kind)
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 12
                }
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: QuickSwitcher.selectedIndex = row.index
                    onClicked: QuickSwitcher.activate(row.index)
                }
            }
        }
        PlainText {
            visible: QuickSwitcher.results.length === 0
            width: parent.width
            padding: 18
            text: I18n.t("quickSwitcher.empty")
            color: Theme.textMuted
            font.family: "Inter"; font.pixelSize: 14
        }
        Rectangle {
            width: parent.width
            height: 36
            color: Theme.sideBackground
            radius: 16 * Theme.radiusScale
            PlainText {
                anchors.left: parent.left
                anchors.leftMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                text: "↑ ↓ " + I18n.t("quickSwitcher.navigate") + "    Enter " + I18n.t("quickSwitcher.open")
                      + "    Esc " + I18n.t("quickSwitcher.close")
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 12
            }
        }
    }
}
