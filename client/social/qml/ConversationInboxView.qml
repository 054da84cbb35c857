import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Social

// The inbox: the conversations newest first, a search field and the type filter, the draft
// contact's entry while one is being written to.
Item {
    id: inbox
    objectName: "conversationInbox"

    Column {
        id: head
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 4
        PlainText {
            text: I18n.t("social.inbox.kicker").toUpperCase()
            color: Theme.accent
            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
        }
        PlainText {
            objectName: "inboxTitle"
            text: I18n.t("social.inbox.title")
            color: Theme.textPrimary
            font.family: "Manrope"; font.pixelSize: 18; font.weight: Font.ExtraBold
        }
        PlainText {
            objectName: "inboxSubtitle"
            width: parent.width
            text: ConversationInbox.subtitle
            elide: Text.ElideRight
            color: Theme.textMuted
            font.family: "Inter"; font.pixelSize: 12
        }
        Item { width: 1; height: 6 }
        PlainTextField {
            id: search
            objectName: "inboxSearch"
            width: parent.width
            height: 34
            placeholderText: I18n.t("social.inbox.searchPlaceholder")
            placeholderTextColor: Theme.textMuted
            color: Theme.textPrimary
            font.family: "Inter"; font.pixelSize: 13
            leftPadding: 10
            text: ConversationInbox.search
            onTextEdited: ConversationInbox.search = text
            Accessible.name: I18n.t("social.inbox.searchPlaceholder")
            background: Rectangle {
                radius: 8 * Theme.radiusScale
                color: Theme.inputBackground
                border.color: search.activeFocus ? Theme.accent : Theme.border
            }
        }
        Row {
            spacing: 6
            Repeater {
                model: ["all", "direct", "group"]
                delegate: Button {
                    id: filterButton
                    required property string modelData
                    objectName: "inboxFilter_" + modelData
                    readonly property bool chosen: ConversationInbox.filter === modelData
                    height: 26
                    text: I18n.t("social.inbox.filter." + modelData)
                    Accessible.role: Accessible.RadioButton
                    Accessible.checked: chosen
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) clicked()
                    onClicked: ConversationInbox.filter = modelData
                    contentItem: ControlLabel {
                        text: filterButton.text
                        color: filterButton.chosen ? Theme.accent : Theme.textSecondary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.family: "Inter"; font.pixelSize: 12; font.weight: Font.DemiBold
                    }
                    background: Rectangle {
                        radius: 13
                        color: filterButton.chosen ? Theme.accentTint : filterButton.hovered ? Theme.hoverBackground : "transparent"
                        border.width: filterButton.visualFocus ? 2 : 1
                        border.color: filterButton.chosen || filterButton.visualFocus ? Theme.accent : Theme.border
                    }
                }
            }
        }
    }

    // A contact being written to for the first time.
    Rectangle {
        id: draftEntry
        objectName: "inboxDraftEntry"
        visible: ConversationInbox.draft.displayName !== undefined
        anchors.top: head.bottom
        anchors.topMargin: 10
        x: 8
        width: parent.width - 16
        height: visible ? 58 : 0
        radius: 10 * Theme.radiusScale
        color: Theme.activeBackground
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            spacing: 10
            ConversationAvatar {
                anchors.verticalCenter: parent.verticalCenter
                size: 36
                source: ConversationInbox.draft.avatarUrl || ""
                initial: ConversationInbox.draft.initial || ""
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: draftEntry.width - 70
                PlainText {
                    width: parent.width
                    text: ConversationInbox.draft.displayName || ""
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: "Inter"; font.pixelSize: 13; font.weight: Font.Bold
                }
                PlainText {
                    width: parent.width
                    text: I18n.t("social.conversationCenter.newConversation")
                          + (ConversationInbox.draft.sharedServerLabel ? " • " + ConversationInbox.draft.sharedServerLabel : "")
                    elide: Text.ElideRight
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 12
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "inboxList"
        anchors.top: draftEntry.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        spacing: 2
        model: ConversationInbox
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        keyNavigationEnabled: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: I18n.t("social.inbox.title") }
        Keys.onReturnPressed: if (currentItem) ConversationInbox.select(currentItem.conversationId)

        delegate: Rectangle {
            id: entry
            required property int index
            required property string conversationId
            required property string title
            required property string kind
            required property string time
            required property string preview
            required property string avatarUrl
            required property string initial
            required property string presence
            required property bool selected
            required property int unread
            objectName: "inboxEntry_" + conversationId
            x: 8
            width: list.width - 16
            height: 64
            radius: 10 * Theme.radiusScale
            color: selected ? Theme.activeBackground : area.containsMouse ? Theme.hoverBackground : "transparent"
            border.width: ListView.isCurrentItem && list.activeFocus ? 2 : 0
            border.color: Theme.accent
            Accessible.role: Accessible.ListItem
            Accessible.name: title + ": " + preview
            Accessible.selected: selected

            ConversationAvatar {
                id: avatar
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                size: 38
                source: entry.avatarUrl
                initial: entry.initial
                presence: entry.presence
                ringColor: entry.color.a > 0 ? entry.color : Theme.sideBackground
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: avatar.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 10
                spacing: 1
                Item {
                    width: parent.width
                    height: titleText.implicitHeight
                    PlainText {
                        id: titleText
                        objectName: "inboxEntryTitle"
                        width: parent.width - timeText.implicitWidth - 6
                        text: entry.title
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.family: "Inter"; font.pixelSize: 13; font.weight: Font.Bold
                    }
                    PlainText {
                        id: timeText
                        anchors.right: parent.right
                        anchors.baseline: titleText.baseline
                        text: entry.time
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 10
                    }
                }
                PlainText {
                    width: parent.width
                    text: I18n.t(entry.kind === "group" ? "social.inbox.groupLabel" : "social.inbox.directLabel")
                    color: Theme.textSecondary
                    font.family: "Inter"; font.pixelSize: 10; font.weight: Font.DemiBold
                }
                Item {
                    width: parent.width
                    height: previewText.implicitHeight
                    PlainText {
                        id: previewText
                        objectName: "inboxEntryPreview"
                        width: parent.width - (unreadBadge.visible ? unreadBadge.width + 6 : 0)
                        text: entry.preview
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: entry.unread > 0 ? Theme.textPrimary : Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 12
                    }
                    // Unread notifications of the conversation.
                    Rectangle {
                        id: unreadBadge
                        objectName: "inboxEntryUnread"
                        visible: entry.unread > 0
                        anchors.right: parent.right
                        anchors.verticalCenter: previewText.verticalCenter
                        height: 18
                        width: Math.max(18, unreadText.implicitWidth + 10)
                        radius: 9
                        color: Theme.danger
                        PlainText {
                            id: unreadText
                            anchors.centerIn: parent
                            text: entry.unread > 99 ? "99+" : String(entry.unread)
                            color: "white"
                            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold
                        }
                    }
                }
            }
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: ConversationInbox.select(entry.conversationId)
            }
        }

        Column {
            objectName: "inboxEmpty"
            visible: list.count === 0
            anchors.top: parent.top
            anchors.topMargin: 18
            x: 16
            width: parent.width - 32
            spacing: 6
            PlainText {
                width: parent.width
                text: I18n.t(ConversationInbox.totalCount > 0 ? "social.inbox.noResultsTitle" : "social.inbox.emptyTitle")
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.family: "Inter"; font.pixelSize: 14; font.weight: Font.Bold
            }
            PlainText {
                width: parent.width
                text: I18n.t(ConversationInbox.totalCount > 0 ? "social.inbox.noResultsBody" : "social.inbox.emptyBody")
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 12
            }
        }
    }
}
