import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// The server settings: a navigation of the tabs the user may use and the chosen tab's content.
Popup {
    id: dialog
    objectName: "serverSettingsDialog"
    property Item previousFocus: null

    function openFor(serverId) {
        frame.openFor(serverId)
        general.load(serverId)
        open()
    }

    ServerSettingsViewModel { id: frame }
    ServerGeneralViewModel {
        id: general
        onDone: dialog.close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | (general.busy ? Popup.NoAutoClose : Popup.CloseOnPressOutside)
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
            Layout.preferredWidth: 220
            color: Theme.sideBackground
            radius: 16 * Theme.radiusScale
            Rectangle { anchors.right: parent.right; width: 16; height: parent.height; color: parent.color }

            Column {
                anchors.fill: parent
                anchors.margins: 18
                spacing: 4
                PlainText {
                    text: I18n.t("serverSettings.modal.kicker").toUpperCase()
                    color: Theme.accent
                    font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
                }
                PlainText {
                    width: parent.width
                    text: frame.serverName
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                    font.family: "Manrope"; font.pixelSize: 17; font.weight: Font.ExtraBold
                    bottomPadding: 12
                }
                ListView {
                    id: navigation
                    objectName: "serverSettingsNav"
                    width: parent.width
                    height: contentHeight
                    interactive: false
                    model: frame.tabs
                    currentIndex: frame.tabs.findIndex(tab => tab.key === frame.currentTab)
                    keyNavigationEnabled: true
                    Keys.onReturnPressed: frame.currentTab = frame.tabs[currentIndex].key
                    Keys.onSpacePressed: frame.currentTab = frame.tabs[currentIndex].key
                    Accessible.role: Accessible.PageTabList
                    delegate: Rectangle {
                        objectName: "serverSettingsTab_" + modelData.key
                        width: ListView.view.width
                        height: 36
                        radius: 8 * Theme.radiusScale
                        readonly property bool current: modelData.key === frame.currentTab
                        color: current ? Theme.activeBackground : tabMouse.containsMouse ? Theme.hoverBackground : "transparent"
                        border.width: navigation.activeFocus && ListView.isCurrentItem ? 2 : 0
                        border.color: Theme.accent
                        Accessible.role: Accessible.PageTab
                        Accessible.name: I18n.t(modelData.labelKey)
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
                            onClicked: frame.currentTab = modelData.key
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Button {
                objectName: "serverSettingsClose"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 14
                z: 2
                width: 32; height: 32
                text: "✕"
                onClicked: dialog.close()
                Accessible.name: I18n.t("serverSettings.modal.closeAria")
                PlainToolTip {
                    visible: parent.hovered
                    text: I18n.t("serverSettings.modal.closeAria")
                }
                contentItem: ControlLabel { text: parent.text; color: Theme.textSecondary; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; font.pixelSize: 14 }
                background: Rectangle { radius: 16; color: parent.hovered ? Theme.hoverBackground : "transparent" }
            }

            Loader {
                anchors.fill: parent
                sourceComponent: frame.currentTab === "general" ? generalTab : laterTab
            }
        }
    }

    Component {
        id: generalTab
        ServerGeneralTab { form: general }
    }
    Component {
        id: laterTab
        Column {
            padding: 28
            spacing: 6
            PlainText {
                text: I18n.t("serverSettings.header." + frame.currentTab + "Kicker").toUpperCase()
                color: Theme.accent
                font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                text: I18n.t("serverSettings.header." + frame.currentTab + "Title")
                color: Theme.textPrimary
                font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
            }
            PlainText {
                width: 520
                text: I18n.t("serverSettings.header." + frame.currentTab + "Body")
                color: Theme.textMuted
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 14
            }
        }
    }
}
