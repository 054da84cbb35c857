import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Controls

// The active server's members, grouped by hoisted role, then online, then offline.
ListView {
    id: list
    objectName: "memberList"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    topMargin: 12
    bottomMargin: 12
    Accessible.role: Accessible.List
    Accessible.name: I18n.t("a11y.members")
    // The keyboard walks the rows with the arrows; Enter or the menu key opens a member's menu.
    activeFocusOnTab: true
    keyNavigationEnabled: true
    currentIndex: -1
    onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
    Keys.onMenuPressed: openMenuOfCurrent()
    Keys.onReturnPressed: openMenuOfCurrent()
    Keys.onEnterPressed: openMenuOfCurrent()
    function openMenuOfCurrent() {
        const row = currentItem
        if (row && row.userId.length > 0 && row.userId !== SessionStore.user.id)
            row.openMenu(24, row.height)
    }
    ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("a11y.members") }
    model: MemberListModel {
        id: members
        serverId: ServerService.activeServer.id || ""
        onFetchMoreRequested: ServerService.loadMoreMembers(serverId)
    }
    // "Send message" from a member's menu: the page opens the direct conversation.
    signal directMessageRequested(var contact)
    // "Block" or "Unblock" from a member's menu; the page knows who is blocked (`blockedLookup`,
    // user id → bool) and carries it out.
    signal blockRequested(var contact, bool block)
    property var blockedLookup: null

    // Near the end, fetch more without a click.
    onContentYChanged: members.viewportChanged(contentY, contentHeight, height)
    onContentHeightChanged: members.viewportChanged(contentY, contentHeight, height)

    footer: Item {
        width: list.width
        height: members.canShowMore || members.canFetchMore ? 48 : 0
        GhostButton {
            objectName: "membersMore"
            anchors.centerIn: parent
            visible: members.canShowMore || members.canFetchMore
            enabled: !members.loading
            text: I18n.t(members.canShowMore ? "members.loadMore.render" : "members.loadMore.fetch")
            onClicked: members.canShowMore ? members.showMore() : members.fetchNextPage()
        }
    }

    delegate: Item {
        id: row
        readonly property string kind: model.kind || ""
        readonly property string title: model.label || ""
        readonly property string name: model.name || ""
        readonly property string avatarUrl: model.avatarUrl || ""
        readonly property string status: model.status || ""
        readonly property string roleColor: model.roleColor || ""
        readonly property bool isBot: model.isBot || false
        readonly property string statusLine: model.statusKey || ""
        readonly property string userId: model.userId || ""
        readonly property string username: model.username || ""
        width: list.width
        height: kind === "header" ? 34 : 44
        Accessible.role: kind === "header" ? Accessible.Heading : Accessible.ListItem
        Accessible.name: kind === "header" ? title : Bidi.isolate(name) + ", " + I18n.t(statusLine)

        ControlLabel {
            objectName: "memberGroupTitle"
            visible: row.kind === "header"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            // A long role name gives way in the middle, so the count stays readable.
            elide: Text.ElideMiddle
            text: row.title
            color: Theme.textMuted
            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 0.8
        }
        Row {
            visible: row.kind !== "header"
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            spacing: 10
            opacity: row.status === "offline" ? 0.55 : 1
            Item {
                width: 32; height: 32
                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    color: Theme.accentTint
                    clip: true
                    ControlLabel {
                        anchors.centerIn: parent
                        text: row.name.charAt(0).toUpperCase()
                        color: Theme.accent
                        font.family: "Manrope"; font.pixelSize: 13; font.weight: Font.ExtraBold
                    }
                    Image {
                        anchors.fill: parent
                        source: row.avatarUrl
                        visible: row.avatarUrl.length > 0
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                }
                Rectangle {
                    objectName: "memberPresenceDot"
                    width: 10; height: 10; radius: 5
                    anchors.right: parent.right; anchors.bottom: parent.bottom
                    border.width: 2; border.color: Theme.sideBackground
                    color: (Theme.presenceColors[row.status] || Theme.presenceColors.offline)
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: list.width - 70
                Row {
                    spacing: 6
                    ControlLabel {
                        objectName: "memberName"
                        width: Math.min(implicitWidth, list.width - 110)
                        text: row.name
                        color: row.roleColor.length > 0 ? (Theme.light ? Theme.readableText(row.roleColor) : row.roleColor) : Theme.textPrimary
                        elide: Text.ElideRight
                        font.family: "Inter"; font.pixelSize: 13; font.weight: Font.DemiBold
                    }
                    Rectangle {
                        visible: row.isBot
                        width: bot.implicitWidth + 8; height: 16; radius: 4
                        color: Theme.accent
                        ControlLabel { id: bot; anchors.centerIn: parent; text: I18n.t("common.botBadge"); color: "#1b1d21"; font.pixelSize: 9; font.weight: Font.Bold }
                    }
                }
                ControlLabel {
                    width: parent.width
                    text: I18n.t(row.statusLine)
                    color: Theme.textMuted
                    elide: Text.ElideRight
                    font.family: "Inter"; font.pixelSize: 11
                }
            }
        }
        function openMenu(x, y) {
            memberMenu.contact = { userId: row.userId, username: row.username, displayName: row.name,
                                   avatarUrl: row.avatarUrl }
            memberMenu.isBot = row.isBot
            memberMenu.blocked = list.blockedLookup ? list.blockedLookup(row.userId) : false
            memberMenu.popup(row, x, y)
        }
        // The keyboard's place in the list.
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 6; anchors.rightMargin: 6
            visible: row.ListView.isCurrentItem && list.activeFocus
            radius: 8 * Theme.radiusScale
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
        }
        // A right click offers a direct message to anyone but oneself.
        MouseArea {
            objectName: "memberRowArea"
            anchors.fill: parent
            enabled: row.userId.length > 0 && row.userId !== SessionStore.user.id
            acceptedButtons: Qt.RightButton
            onClicked: mouse => row.openMenu(mouse.x, mouse.y)
        }
    }

    ContextMenu {
        id: memberMenu
        objectName: "memberMenu"
        property var contact: ({})
        property bool isBot: false
        property bool blocked: false
        ContextMenuItem {
            objectName: "memberMenuMessage"
            text: I18n.t("social.directMessage.open")
            onTriggered: list.directMessageRequested(memberMenu.contact)
        }
        // Bots are never blocked.
        ContextMenuItem {
            objectName: "memberMenuBlock"
            visible: !memberMenu.isBot && list.blockedLookup !== null
            height: visible ? implicitHeight : 0
            text: I18n.t(memberMenu.blocked ? "social.friends.unblock" : "social.friends.block")
            onTriggered: list.blockRequested(memberMenu.contact, !memberMenu.blocked)
        }
    }
}
