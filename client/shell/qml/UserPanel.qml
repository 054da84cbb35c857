import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Shell
import Nivola.Controls

// The signed-in user at the foot of the side column: avatar, names, connection, presence, tools.
Rectangle {
    id: panel
    objectName: "userPanel"
    implicitHeight: 104
    color: Theme.railBackground
    readonly property string shownPresence: HubStatusStore.status === "disconnected" || HubStatusStore.status === "error"
                                            ? "offline" : PresencePreferenceStore.preference
    // The settings dialog on `tab`.
    signal settingsRequested(string tab)
    // The user's own profile (the avatar).
    signal ownProfileRequested()
    readonly property var presenceLabels: ({ online: "Çevrim içi", idle: "Dışarıda", dnd: "Meşgul", offline: "Çevrim dışı" })
    readonly property color presenceColor: (Theme.presenceColors[shownPresence] || Theme.presenceColors.offline)

    Column {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        Row {
            width: parent.width
            spacing: 10
            Item {
                objectName: "ownAvatar"
                width: 38; height: 38
                Rectangle {
                    anchors.fill: parent
                    radius: 19
                    color: Theme.accentTint
                    clip: true
                    ControlLabel {
                        anchors.centerIn: parent
                        text: (SessionStore.user.displayName || SessionStore.user.username || "?").charAt(0).toUpperCase()
                        color: Theme.accent
                        font.family: "Manrope"; font.pixelSize: 16; font.weight: Font.ExtraBold
                    }
                    Image {
                        anchors.fill: parent
                        source: SessionStore.user.avatarUrl || ""
                        visible: source != ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                }
                Rectangle {
                    objectName: "ownPresenceDot"
                    width: 12; height: 12; radius: 6
                    anchors.right: parent.right; anchors.bottom: parent.bottom
                    color: panel.presenceColor
                    border.width: 2; border.color: Theme.railBackground
                }
                TapHandler { onTapped: panel.ownProfileRequested() }
                HoverHandler { id: avatarHover; cursorShape: Qt.PointingHandCursor }
                PlainToolTip {
                    visible: avatarHover.hovered
                    text: "Profili aç"
                    delay: 400
                }
                Accessible.role: Accessible.Button
                Accessible.name: "Profili aç"
                Accessible.onPressAction: panel.ownProfileRequested()
            }
            // The names open the settings on the profile section.
            Column {
                objectName: "ownNames"
                width: parent.width - 48
                spacing: 2
                TapHandler { onTapped: panel.settingsRequested("profile") }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                Accessible.role: Accessible.Button
                Accessible.name: I18n.t("settings.nav.profile")
                Accessible.onPressAction: panel.settingsRequested("profile")
                Row {
                    width: parent.width
                    spacing: 6
                    ControlLabel {
                        objectName: "ownName"
                        width: Math.min(implicitWidth, parent.width - indicator.width - 6)
                        text: SessionStore.user.displayName || SessionStore.user.username || ""
                        color: Theme.textPrimary
                        elide: Text.ElideRight
                        font.family: "Inter"; font.pixelSize: 13; font.weight: Font.Bold
                    }
                    ConnectionIndicator { id: indicator; anchors.verticalCenter: parent.verticalCenter }
                }
                ControlLabel {
                    objectName: "ownUsername"
                    width: parent.width
                    text: "@" + (SessionStore.user.username || "")
                    color: Theme.textMuted
                    elide: Text.ElideRight
                    font.family: "Inter"; font.pixelSize: 11
                }
            }
        }

        Row {
            width: parent.width
            spacing: 6
            Button {
                id: presenceButton
                objectName: "presenceButton"
                width: parent.width - tools.width - 6
                height: 30
                text: UserPresence.saving ? "Kaydediliyor..." : I18n.t("presence." + panel.shownPresence)
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: presenceMenu.open()
                contentItem: Row {
                    spacing: 6
                    leftPadding: 8
                    Rectangle {
                        width: 8; height: 8; radius: 4
                        anchors.verticalCenter: parent.verticalCenter
                        color: panel.presenceColor
                    }
                    ControlLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        text: presenceButton.text
                        color: panel.presenceColor
                        font.family: "Inter"; font.pixelSize: 12; font.weight: Font.DemiBold
                    }
                }
                background: Rectangle {
                    radius: 8 * Theme.radiusScale
                    color: presenceButton.hovered ? Theme.hoverBackground : "transparent"
                    border.width: presenceButton.visualFocus ? 2 : 1
                    border.color: presenceButton.visualFocus ? Theme.accent : Theme.border
                }
                Menu {
                    id: presenceMenu
                    objectName: "presenceMenu"
                    y: -height - 4
                    Repeater {
                        model: ["online", "idle", "dnd", "offline"]
                        MenuItem {
                            required property string modelData
                            objectName: "presenceOption_" + modelData
                            text: panel.presenceLabels[modelData]
                            checkable: true
                            checked: PresencePreferenceStore.preference === modelData
                            onTriggered: UserPresence.choosePresence(modelData)
                            contentItem: ControlLabel {
                                leftPadding: parent.checkable && parent.indicator ? parent.indicator.width + parent.spacing : 0
                                text: parent.text
                                font: parent.font
                                color: parent.palette.windowText
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }
                }
            }
            Row {
                id: tools
                spacing: 4
                ToolIcon { objectName: "profileTool"; glyph: "☺"; label: "Profil"; onClicked: panel.settingsRequested("profile") }
                ToolIcon { objectName: "settingsTool"; glyph: "⚙"; label: "Ayarlar"; onClicked: panel.settingsRequested("audio") }
                ToolIcon { objectName: "signOutTool"; glyph: "⎋"; label: "Çıkış yap"; onClicked: SessionStore.signOut() }
            }
        }
    }

    component ToolIcon: AbstractButton {
        id: tool
        property string glyph
        property string label
        width: 30; height: 30
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: clicked()
        Accessible.ignored: !visible
        PlainToolTip {
            visible: parent.hovered
            text: parent.label
            delay: 400
        }
        background: Rectangle {
            radius: 8 * Theme.radiusScale
            color: tool.hovered ? Theme.hoverBackground : "transparent"
            border.width: tool.visualFocus ? 2 : 0
            border.color: Theme.accent
        }
        contentItem: ControlLabel {
            text: tool.glyph
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 15
        }
    }
}
