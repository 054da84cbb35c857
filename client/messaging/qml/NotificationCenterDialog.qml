import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Messaging
import Nivola.Controls

// The notification centre: the entries newest first (mentions, replies, reactions, friend
// requests, conversations, calls), marking all read, and opening one. Every name and text from
// the service is drawn as plain text.
ModalFrame {
    id: dialog
    objectName: "notificationCenterDialog"
    focusOrder: [markAllButton, closeButton, list]
    width: Math.min(560, (parent ? parent.width : 560) - 48)
    // The bell opens and closes it through the centre; Escape, a click outside and the close
    // button close it here and tell the centre.
    Connections {
        target: NotificationCenter
        function onIsOpenChanged() {
            if (NotificationCenter.isOpen)
                dialog.open()
            else
                dialog.close()
        }
    }
    onClosed: NotificationCenter.close()

    contentItem: FocusScope {
        implicitHeight: body.height
        Keys.onTabPressed: event => { dialog.cycle(1); event.accepted = true }
        Keys.onBacktabPressed: event => { dialog.cycle(-1); event.accepted = true }
        Column {
            id: body
            width: parent.width
            spacing: 12
            Row {
                width: parent.width
                spacing: 10
                PlainText {
                    objectName: "notificationCenterTitle"
                    text: I18n.t("notifications.center.title")
                    color: Theme.textPrimary
                    font.family: "Manrope"; font.pixelSize: 20; font.weight: Font.ExtraBold
                }
                Rectangle {
                    objectName: "notificationUnreadChip"
                    visible: NotificationCenter.unreadCount > 0
                    anchors.verticalCenter: parent.verticalCenter
                    height: 22; radius: 11
                    width: chipText.implicitWidth + 16
                    color: Theme.accentTint
                    PlainText {
                        id: chipText
                        anchors.centerIn: parent
                        text: NotificationCenter.unreadChip
                        color: Theme.accent
                        font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold
                    }
                }
            }
            PlainText {
                width: parent.width
                text: I18n.t(NotificationCenter.unreadCount > 0 ? "notifications.center.subtitleUnread"
                                                                : "notifications.center.subtitleEmpty")
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 13
            }
            Column {
                objectName: "notificationEmpty"
                visible: list.count === 0
                width: parent.width
                spacing: 4
                PlainText {
                    text: I18n.t("notifications.center.emptyTitle")
                    color: Theme.textPrimary
                    font.family: "Inter"; font.pixelSize: 15; font.weight: Font.Bold
                }
                PlainText {
                    width: parent.width
                    text: I18n.t("notifications.center.emptyBody")
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                    font.family: "Inter"; font.pixelSize: 13
                }
            }
            ListView {
                id: list
                objectName: "notificationList"
                visible: count > 0
                width: parent.width
                height: Math.min(contentHeight, 420)
                clip: true
                spacing: 4
                activeFocusOnTab: true
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                model: NotificationCenter.entries
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("notifications.center.title")
                Accessible.ignored: !visible
                Keys.onReturnPressed: if (currentItem) currentItem.clicked()
                Keys.onEnterPressed: if (currentItem) currentItem.clicked()
                delegate: ItemDelegate {
                    id: entry
                    required property string key
                    required property string kind
                    required property string kindLabel
                    required property string headline
                    required property string preview
                    required property string context
                    required property string time
                    required property bool unread
                    required property string initial
                    required property string avatarUrl
                    required property int index
                    objectName: "notification_" + index
                    width: ListView.view.width
                    height: 76
                    Accessible.role: Accessible.ListItem
                    Accessible.name: kindLabel + ": " + headline + ". " + preview
                    Accessible.onPressAction: if (enabled) clicked()
                    onClicked: NotificationCenter.openEntry(key)
                    background: Rectangle {
                        radius: 10 * Theme.radiusScale
                        color: entry.ListView.isCurrentItem && list.activeFocus ? Theme.activeBackground
                             : entry.hovered ? Theme.hoverBackground : "transparent"
                    }
                    contentItem: Item {
                        Rectangle {
                            id: avatar
                            width: 36; height: 36; radius: 18
                            anchors.verticalCenter: parent.verticalCenter
                            color: Theme.accentTint
                            PlainText {
                                anchors.centerIn: parent
                                visible: entry.avatarUrl.length === 0
                                text: entry.initial
                                color: Theme.accent
                                font.family: "Manrope"; font.pixelSize: 15; font.weight: Font.ExtraBold
                            }
                            RoundedImage {
                                anchors.fill: parent
                                visible: entry.avatarUrl.length > 0
                                source: entry.avatarUrl
                                radius: 18
                            }
                        }
                        Column {
                            anchors.left: avatar.right
                            anchors.leftMargin: 12
                            anchors.right: dot.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Row {
                                spacing: 6
                                PlainText {
                                    text: (entry.kind === "reaction" ? "☺ " : "@ ") + entry.kindLabel
                                    color: Theme.accent
                                    font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold
                                }
                                PlainText {
                                    text: "· " + entry.time
                                    color: Theme.textMuted
                                    font.family: "Inter"; font.pixelSize: 11
                                }
                            }
                            PlainText {
                                objectName: "notificationHeadline"
                                width: parent.width
                                text: entry.headline
                                elide: Text.ElideRight
                                color: Theme.textPrimary
                                font.family: "Inter"; font.pixelSize: 14
                                font.weight: entry.unread ? Font.Bold : Font.Medium
                            }
                            PlainText {
                                width: parent.width
                                text: entry.preview
                                elide: Text.ElideRight
                                color: Theme.textSecondary
                                font.family: "Inter"; font.pixelSize: 13
                            }
                            PlainText {
                                width: parent.width
                                text: entry.context
                                elide: Text.ElideRight
                                color: Theme.textMuted
                                font.family: "Inter"; font.pixelSize: 11
                            }
                        }
                        Rectangle {
                            id: dot
                            objectName: "notificationUnreadDot"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8; height: 8; radius: 4
                            color: entry.unread ? Theme.accent : "transparent"
                        }
                    }
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                GhostButton {
                    id: markAllButton
                    objectName: "notificationMarkAll"
                    text: I18n.t("notifications.center.markAllRead")
                    enabled: list.count > 0 && NotificationCenter.unreadCount > 0
                    // The button goes disabled; the keyboard moves on rather than out of the dialog.
                    onClicked: {
                        NotificationCenter.markAllRead()
                        closeButton.forceActiveFocus()
                    }
                }
                GhostButton {
                    id: closeButton
                    objectName: "notificationCenterClose"
                    text: I18n.t("common.close")
                    onClicked: dialog.close()
                }
            }
        }
    }
}
