import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Social

// The right column of the social workspace: the hub's notes and the user search above, then one
// list of everything with people in it (search results, incoming and outgoing requests, the
// selected person's shared servers, friends, blocked users). One list, so thousands of friends or
// requests cost only the rows on screen; Up and Down walk it, Enter opens a person.
Item {
    id: panel
    objectName: "friendsPanel"

    component Kicker: PlainText {
        color: Theme.accent
        font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
    }
    component Heading: PlainText {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.family: "Manrope"; font.pixelSize: 15; font.weight: Font.ExtraBold
    }
    component Body: PlainText {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        color: Theme.textMuted
        font.family: "Inter"; font.pixelSize: 12
    }
    component SmallButton: Button {
        id: small
        property bool primary: false
        height: 26
        leftPadding: 10
        rightPadding: 10
        font.family: "Inter"; font.pixelSize: 12; font.weight: Font.DemiBold
        Accessible.name: text
        Accessible.onPressAction: clicked()
        Accessible.ignored: !visible
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: ControlLabel {
            text: small.text
            font: small.font
            color: small.primary ? (Theme.light ? "#ffffff" : "#1b1d21") : Theme.textPrimary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            opacity: small.enabled ? 1 : 0.6
        }
        background: Rectangle {
            radius: 7 * Theme.radiusScale
            color: small.primary ? (small.hovered ? Theme.accentHover : Theme.accent)
                                 : small.hovered && small.enabled ? Theme.hoverBackground : "transparent"
            border.width: small.visualFocus ? 2 : small.primary ? 0 : 1
            border.color: small.visualFocus ? Theme.textPrimary : Theme.border
            opacity: small.enabled ? 1 : 0.6
        }
    }
    component Card: Rectangle {
        default property alias content: inner.data
        width: parent ? parent.width : 0
        height: inner.implicitHeight + 20
        radius: 10 * Theme.radiusScale
        color: Theme.panelBackground
        border.color: Theme.border
        Column {
            id: inner
            x: 10; y: 10
            width: parent.width - 20
            spacing: 4
        }
    }

    ListView {
        id: list
        objectName: "friendsList"
        anchors.fill: parent
        clip: true
        model: Friends.rows
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        keyNavigationEnabled: true
        reuseItems: true
        cacheBuffer: 400
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("social.friends.listAccessible")
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: I18n.t("social.friends.listAccessible") }
        Keys.onReturnPressed: if (currentItem && currentItem.userId && currentItem.kind === "person") Friends.openPerson(currentItem.userId)

        header: Column {
            id: head
            x: 14
            width: list.width - 28
            spacing: 12
            topPadding: 14
            bottomPadding: 8

            Column {
                width: parent.width
                spacing: 3
                Kicker { text: I18n.t("social.conversationPanel.kicker").toUpperCase() }
                PlainText {
                    objectName: "friendsPanelTitle"
                    width: parent.width
                    text: I18n.t("social.conversationPanel.title")
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.family: "Manrope"; font.pixelSize: 18; font.weight: Font.ExtraBold
                }
                Body { text: I18n.t("social.conversationPanel.subtitle") }
            }

            Card {
                Kicker { text: I18n.t("social.conversationPanel.quickActionKicker").toUpperCase() }
                Heading { text: I18n.t("social.conversationPanel.newGroupTitle") }
                Item { width: 1; height: 2 }
                SmallButton {
                    objectName: "createGroupButton"
                    primary: true
                    text: I18n.t("social.conversationPanel.createGroup")
                    onClicked: MemberPicker.openForCreate()
                }
                Item { width: 1; height: 2 }
                Body { text: I18n.t("social.conversationPanel.newGroupBody") }
            }

            Card {
                Kicker { text: I18n.t("social.conversationPanel.safetyKicker").toUpperCase() }
                Heading { text: I18n.t("social.conversationPanel.safetyTitle") }
                PlainText {
                    width: parent.width
                    topPadding: 4
                    text: I18n.t("social.conversationPanel.safetyPrivacyTitle")
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold
                }
                Body { text: I18n.t("social.conversationPanel.safetyPrivacyBody") }
                PlainText {
                    width: parent.width
                    topPadding: 4
                    text: I18n.t("social.conversationPanel.safetyModerationTitle")
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold
                }
                Body { text: I18n.t("social.conversationPanel.safetyModerationBody") }
            }

            Column {
                width: parent.width
                spacing: 4
                Kicker { text: I18n.t("social.friends.searchKicker").toUpperCase() }
                Heading { text: I18n.t("social.friends.searchTitle") }
                Item { width: 1; height: 2 }
                PlainTextField {
                    id: search
                    objectName: "friendsSearch"
                    width: parent.width
                    height: 34
                    placeholderText: I18n.t("social.friends.searchPlaceholder")
                    placeholderTextColor: Theme.textMuted
                    color: Theme.textPrimary
                    font.family: "Inter"; font.pixelSize: 13
                    leftPadding: 10
                    text: Friends.searchQuery
                    onTextEdited: Friends.searchQuery = text
                    Accessible.name: I18n.t("social.friends.searchAccessible")
                    Keys.onDownPressed: { list.forceActiveFocus(); list.currentIndex = 0 }
                    background: Rectangle {
                        radius: 8 * Theme.radiusScale
                        color: Theme.inputBackground
                        border.color: search.activeFocus ? Theme.accent : Theme.border
                    }
                }
            }
        }

        delegate: Item {
            id: row
            required property int index
            required property string key
            required property string kind
            required property string section
            required property string title
            required property string subtitle
            required property string userId
            required property string displayName
            required property string username
            required property string initial
            required property string avatarUrl
            required property string status
            required property string presenceLabel
            required property string detail
            required property var actions
            required property string chip
            readonly property bool isPerson: kind === "person"
            readonly property bool current: ListView.isCurrentItem && list.activeFocus
            objectName: "friendsRow_" + key
            width: list.width
            height: kind === "heading" ? headingColumn.implicitHeight + 18
                  : kind === "note" ? noteText.implicitHeight + 12
                  // One line of buttons from the start: the flow lays its buttons out only after
                  // the row exists, and a row that grew then would push the rows below it.
                  : isPerson ? (actionsFlow.visible ? Math.max(84, 58 + actionsFlow.height) : 52)
                  : 44
            Accessible.role: Accessible.ListItem
            Accessible.name: isPerson ? displayName + ", " + presenceLabel + (detail ? ", " + detail : "")
                                        + (chip ? ", " + chip : "")
                           : kind === "heading" ? title + ", " + subtitle
                           : kind === "server" ? title + ", " + subtitle : title

            Column {
                id: headingColumn
                visible: row.kind === "heading"
                x: 14
                y: 14
                width: row.width - 28
                spacing: 2
                Kicker { text: row.kind === "heading" ? row.title.toUpperCase() : "" }
                PlainText {
                    objectName: "friendsHeadingCount"
                    width: parent.width
                    text: row.subtitle
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: "Manrope"; font.pixelSize: 14; font.weight: Font.ExtraBold
                }
            }

            PlainText {
                id: noteText
                objectName: "friendsNote"
                visible: row.kind === "note"
                x: 14
                y: 6
                width: row.width - 28
                text: row.kind === "note" ? row.title : ""
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 12
            }

            Rectangle {
                id: card
                visible: row.isPerson || row.kind === "server"
                x: 8
                y: 2
                width: row.width - 16
                height: row.height - 4
                radius: 10 * Theme.radiusScale
                color: area.containsMouse ? Theme.hoverBackground : row.section === "selected" ? Theme.activeBackground : "transparent"
                border.width: row.current ? 2 : 0
                border.color: Theme.accent

                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: row.isPerson && row.section !== "blocked"
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: { list.currentIndex = row.index; Friends.openPerson(row.userId) }
                }

                ConversationAvatar {
                    id: avatar
                    x: 8
                    y: 8
                    size: row.kind === "server" ? 28 : 34
                    source: row.avatarUrl
                    initial: row.initial
                    presence: row.isPerson && row.section !== "blocked" ? row.status : ""
                    ringColor: card.color.a > 0 ? card.color : Theme.sideBackground
                }
                Column {
                    anchors.left: avatar.right
                    anchors.leftMargin: 9
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    y: row.kind === "server" ? 6 : 7
                    spacing: 1
                    Row {
                        width: parent.width
                        spacing: 6
                        PlainText {
                            objectName: "friendsRowName"
                            width: Math.min(implicitWidth, parent.width - (chipBox.visible ? chipBox.width + 6 : 0))
                            text: row.displayName
                            elide: Text.ElideRight
                            color: Theme.textPrimary
                            font.family: "Inter"; font.pixelSize: 13; font.weight: Font.Bold
                        }
                        Rectangle {
                            id: chipBox
                            visible: row.chip !== ""
                            width: chipText.implicitWidth + 12
                            height: 18
                            radius: 9
                            color: Theme.accentTint
                            PlainText {
                                id: chipText
                                anchors.centerIn: parent
                                text: row.chip
                                color: Theme.accent
                                font.family: "Inter"; font.pixelSize: 10; font.weight: Font.Bold
                            }
                        }
                    }
                    Row {
                        visible: row.isPerson
                        width: parent.width
                        spacing: 6
                        PlainText {
                            objectName: "friendsRowPresence"
                            visible: row.section !== "blocked"
                            text: row.presenceLabel
                            color: Theme.presenceColor(row.status)
                            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.DemiBold
                        }
                        PlainText {
                            width: parent.width - (row.section !== "blocked" ? x : 0)
                            text: row.detail
                            elide: Text.ElideRight
                            color: Theme.textMuted
                            font.family: "Inter"; font.pixelSize: 11
                        }
                    }
                    PlainText {
                        visible: row.kind === "server"
                        width: parent.width
                        text: row.subtitle
                        elide: Text.ElideRight
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 11
                    }
                }
                Flow {
                    id: actionsFlow
                    visible: row.isPerson && row.actions.length > 0
                    anchors.left: parent.left
                    anchors.leftMargin: 51
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    y: 48
                    spacing: 6
                    Repeater {
                        model: row.actions
                        delegate: SmallButton {
                            required property var modelData
                            objectName: "friendsAction_" + modelData.action
                            // The answers a row waits for stand out; opening a chat stays quiet.
                            primary: modelData.action === "accept" || modelData.action === "send"
                            text: modelData.label
                            enabled: modelData.enabled
                            Accessible.description: row.displayName
                            onClicked: Friends.act(modelData.action, modelData.key)
                        }
                    }
                }
            }
        }
    }
}
