import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Shell

// Every key the window answers to, in one list (Ctrl+/ or F1, or from the settings). The list
// takes the focus: the arrows read it line by line, each line as its action and its keys.
ModalFrame {
    id: dialog
    objectName: "shortcutsDialog"
    visible: KeyboardShortcuts.helpOpen
    focusOrder: [closeButton, list]
    initialFocus: list
    width: Math.min(680, (parent ? parent.width : 680) - 48)
    height: Math.min(640, (parent ? parent.height : 640) - 48)
    onDismissed: KeyboardShortcuts.closeHelp()

    // The key that opened the list closes it (the window's shortcuts wait behind a dialog).
    Shortcut {
        sequences: KeyboardShortcuts.sequences("shortcuts")
        enabled: dialog.opened
        onActivated: dialog.close()
    }

    // Groups flattened into lines: a heading, then its shortcuts.
    readonly property var lines: {
        const out = []
        for (const group of KeyboardShortcuts.groups) {
            out.push({ heading: true, title: group.title, id: group.id })
            for (const entry of group.entries)
                out.push(Object.assign({ heading: false }, entry))
        }
        return out
    }

    contentItem: FocusScope {
        Keys.onTabPressed: event => { dialog.cycle(1); event.accepted = true }
        Keys.onBacktabPressed: event => { dialog.cycle(-1); event.accepted = true }

        Column {
            id: header
            width: parent.width - closeButton.width - 12
            spacing: 6
            PlainText {
                text: I18n.t("shortcuts.kicker").toUpperCase()
                color: Theme.accent
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                width: parent.width
                text: I18n.t("shortcuts.title")
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
            }
            PlainText {
                width: parent.width
                text: I18n.t("shortcuts.subtitle")
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 14
                bottomPadding: 8
            }
        }

        Button {
            id: closeButton
            objectName: "shortcutsClose"
            anchors.top: parent.top
            anchors.right: parent.right
            width: 32; height: 32
            text: "✕"
            onClicked: dialog.close()
            Accessible.name: I18n.t("shortcuts.close")
            Accessible.onPressAction: clicked()
            PlainToolTip {
                visible: parent.hovered
                text: I18n.t("shortcuts.close")
            }
            contentItem: ControlLabel { text: parent.text; color: Theme.textSecondary; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; font.pixelSize: 14 }
            background: Rectangle {
                radius: 16
                color: parent.hovered ? Theme.hoverBackground : "transparent"
                border.width: parent.visualFocus ? 2 : 0
                border.color: Theme.accent
            }
        }

        Rectangle {
            id: separator
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }

        ListView {
            id: list
            objectName: "shortcutsList"
            anchors.top: separator.bottom
            anchors.topMargin: 4
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            model: dialog.lines
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            highlightMoveDuration: 0
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("shortcuts.title")
            // Always drawn: the list is longer than the dialog, and says so.
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; Accessible.name: I18n.t("shortcuts.title") }
            // Each opening starts at the first shortcut, not the heading above it.
            Component.onCompleted: currentIndex = Math.min(1, count - 1)
            Connections {
                target: dialog
                function onAboutToShow() {
                    list.currentIndex = Math.min(1, list.count - 1)
                    list.positionViewAtBeginning()
                }
            }

            delegate: Rectangle {
                id: line
                required property var modelData
                required property int index
                objectName: modelData.heading ? "shortcutsGroup_" + modelData.id : "shortcut_" + modelData.id
                width: ListView.view.width - 14
                height: modelData.heading ? 40 : Math.max(36, label.implicitHeight + 12)
                radius: 8 * Theme.radiusScale
                color: ListView.isCurrentItem && list.activeFocus ? Theme.activeBackground : "transparent"
                border.width: ListView.isCurrentItem && list.activeFocus ? 2 : 0
                border.color: Theme.accent
                Accessible.role: modelData.heading ? Accessible.Heading : Accessible.ListItem
                Accessible.name: modelData.heading ? modelData.title : modelData.spoken

                ControlLabel {
                    visible: line.modelData.heading
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    width: parent.width - 20
                    elide: Text.ElideRight
                    text: line.modelData.heading ? line.modelData.title.toUpperCase() : ""
                    color: Theme.accent
                    font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
                }
                ControlLabel {
                    id: label
                    visible: !line.modelData.heading
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.right: keys.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.Wrap
                    text: line.modelData.heading ? "" : line.modelData.label
                    color: Theme.textPrimary
                    font.family: "Inter"; font.pixelSize: 14
                }
                Row {
                    id: keys
                    visible: !line.modelData.heading
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Repeater {
                        model: line.modelData.heading ? [] : line.modelData.alternatives
                        Row {
                            id: alternative
                            required property var modelData
                            required property int index
                            spacing: 4
                            ControlLabel {
                                visible: alternative.index > 0
                                anchors.verticalCenter: parent.verticalCenter
                                text: I18n.t("shortcuts.or").trim()
                                color: Theme.textMuted
                                font.family: "Inter"; font.pixelSize: 12
                                rightPadding: 2
                            }
                            Repeater {
                                model: alternative.modelData
                                Rectangle {
                                    required property string modelData
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.max(26, cap.implicitWidth + 14)
                                    height: 26
                                    radius: 6 * Theme.radiusScale
                                    color: Theme.inputBackground
                                    border.color: Theme.border
                                    // The key's lower edge, as on a keyboard.
                                    Rectangle {
                                        anchors.bottom: parent.bottom
                                        anchors.left: parent.left
                                        anchors.right: parent.right
                                        anchors.margins: 1
                                        height: 2
                                        radius: 1
                                        color: Theme.border
                                    }
                                    ControlLabel {
                                        id: cap
                                        anchors.centerIn: parent
                                        text: parent.modelData
                                        color: Theme.textPrimary
                                        font.family: "Inter"; font.pixelSize: 12; font.weight: Font.DemiBold
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
