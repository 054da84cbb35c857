import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nivola.Core
import Nivola.Community
import Nivola.Shell
import Nivola.Controls

// The user's settings ("Control center"): a sidebar of tabs and the chosen tab's sections.
Popup {
    id: dialog
    objectName: "settingsDialog"
    property Item previousFocus: null

    // `tab` empty opens the default tab.
    function openOn(tab) {
        vm.prepare(tab || "")
        open()
    }

    SettingsDialogViewModel { id: vm }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(900, (parent ? parent.width : 900) - 48)
    height: Math.min(680, (parent ? parent.height : 680) - 48)

    Overlay.modal: Rectangle { color: Theme.overlay }
    background: Rectangle {
        radius: 16 * Theme.radiusScale
        color: Theme.panelBackground
        border.color: Theme.border
    }
    onAboutToShow: previousFocus = dialog.parent && dialog.parent.Window.window ? dialog.parent.Window.window.activeFocusItem : null
    onOpened: Qt.callLater(() => navigation.forceActiveFocus())
    onClosed: {
        if (previousFocus)
            previousFocus.forceActiveFocus()
        previousFocus = null
    }

    contentItem: RowLayout {
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 240
            color: Theme.sideBackground
            radius: 16 * Theme.radiusScale
            Rectangle { anchors.right: parent.right; width: 16; height: parent.height; color: parent.color }

            Column {
                anchors.fill: parent
                anchors.margins: 18
                spacing: 4
                PlainText {
                    text: I18n.t("settings.kicker").toUpperCase()
                    color: Theme.accent
                    font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
                }
                PlainText {
                    text: I18n.t("settings.title")
                    color: Theme.textPrimary
                    font.family: "Manrope"; font.pixelSize: 19; font.weight: Font.ExtraBold
                }
                PlainText {
                    width: parent.width
                    text: I18n.t("settings.subtitle")
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                    font.family: "Inter"; font.pixelSize: 12
                    bottomPadding: 12
                }
                ListView {
                    id: navigation
                    objectName: "settingsNav"
                    width: parent.width
                    height: contentHeight
                    interactive: false
                    model: vm.tabs
                    currentIndex: vm.tabs.findIndex(tab => tab.key === vm.currentTab)
                    keyNavigationEnabled: true
                    activeFocusOnTab: true
                    Keys.onReturnPressed: vm.currentTab = vm.tabs[currentIndex].key
                    Keys.onSpacePressed: vm.currentTab = vm.tabs[currentIndex].key
                    // The arrows show the tab they move to, as a tab list does.
                    onCurrentIndexChanged: if (activeFocus && currentIndex >= 0) vm.currentTab = vm.tabs[currentIndex].key
                    Accessible.role: Accessible.PageTabList
                    Accessible.name: I18n.t("settings.title")
                    delegate: Rectangle {
                        objectName: "settingsTab_" + modelData.key
                        width: ListView.view.width
                        height: 36
                        radius: 8 * Theme.radiusScale
                        readonly property bool current: modelData.key === vm.currentTab
                        color: current ? Theme.activeBackground : tabMouse.containsMouse ? Theme.hoverBackground : "transparent"
                        border.width: navigation.activeFocus && ListView.isCurrentItem ? 2 : 0
                        border.color: Theme.accent
                        Accessible.role: Accessible.PageTab
                        Accessible.name: I18n.t(modelData.labelKey)
                        Accessible.selectable: true
                        Accessible.selected: current
                        Accessible.onPressAction: vm.currentTab = modelData.key
                        PlainText {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 12
                            text: I18n.t(modelData.labelKey)
                            color: parent.current ? Theme.textPrimary : Theme.textSecondary
                            font.family: "Inter"; font.pixelSize: 14; font.weight: parent.current ? Font.DemiBold : Font.Normal
                        }
                        MouseArea {
                            id: tabMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: vm.currentTab = modelData.key
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Button {
                objectName: "settingsClose"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 14
                z: 2
                width: 32; height: 32
                text: "✕"
                onClicked: dialog.close()
                Accessible.name: I18n.t("settings.close")
                PlainToolTip {
                    visible: parent.hovered
                    text: I18n.t("settings.close")
                }
                contentItem: ControlLabel { text: parent.text; color: Theme.textSecondary; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; font.pixelSize: 14 }
                background: Rectangle { radius: 16; color: parent.hovered ? Theme.hoverBackground : "transparent" }
            }

            Flickable {
                anchors.fill: parent
                contentHeight: page.height + 56
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("settings.title") }
                Loader {
                    id: page
                    x: 28; y: 28
                    width: parent.width - 96
                    sourceComponent: vm.currentTab === "server" ? serverTab
                                   : vm.currentTab === "security" ? securityTab
                                   : vm.currentTab === "audio" ? audioTab
                                   : vm.currentTab === "app" ? appTab : headerOnly
                }
            }
        }
    }

    Component {
        id: serverTab
        ServerPreferencesSection { width: page.width }
    }
    Component {
        id: securityTab
        Column {
            width: page.width
            spacing: 18
            SectionHeader { width: parent.width; tab: "security" }
            ActiveSessionsSection { width: parent.width }
        }
    }
    Component {
        id: audioTab
        Column {
            width: page.width
            spacing: 18
            SectionHeader { width: parent.width; tab: "audio" }
            LanguageSection { width: parent.width }
        }
    }
    Component {
        id: appTab
        Column {
            width: page.width
            spacing: 18
            SectionHeader { width: parent.width; tab: "app" }
            Column {
                width: parent.width
                spacing: 6
                PlainText {
                    text: I18n.t("shortcuts.title")
                    color: Theme.textPrimary
                    font.family: "Inter"; font.pixelSize: 15; font.weight: Font.Bold
                }
                PlainText {
                    width: parent.width
                    text: I18n.t("shortcuts.openHint")
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                    font.family: "Inter"; font.pixelSize: 13
                }
                GhostButton {
                    objectName: "settingsShortcuts"
                    text: I18n.t("shortcuts.action.shortcuts")
                    // The list opens in place of the settings, so it is never hidden behind them.
                    onClicked: {
                        dialog.close()
                        KeyboardShortcuts.openHelp()
                    }
                }
            }
            AppUpdatesPanel { width: parent.width }
        }
    }
    Component {
        id: headerOnly
        SectionHeader { width: page.width; tab: vm.currentTab }
    }
    component SectionHeader: Column {
        property string tab
        spacing: 4
        PlainText {
            text: I18n.t("settings." + parent.tab + ".kicker").toUpperCase()
            color: Theme.accent
            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
        }
        PlainText {
            text: I18n.t("settings." + parent.tab + ".title")
            color: Theme.textPrimary
            font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
        }
        PlainText {
            width: parent.width
            text: I18n.t("settings." + parent.tab + ".subtitle")
            color: Theme.textMuted
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 14
        }
    }
}
