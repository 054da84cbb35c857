import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Community
import Nivola.Messaging
import Nivola.Controls

// The open text channel: its header, the timeline, the typing line and the composer. The
// timeline follows new messages only while the reader is at the bottom, pages older messages
// near the top without moving what is on screen, and brings a jumped-to message into view.
FocusScope {
    id: view
    objectName: "textChannelView"
    property string channelName: ServerService.centreChannel.name || ""
    property string subtitle: ServerService.centreSubtitle
    readonly property string serverId: ServerService.activeServer.id || ""
    // Whether the page shows its member column; the header's toggle asks to flip it.
    property bool memberListShown
    signal memberListToggled()
    // "Send message" from a message author's menu: the page opens the direct conversation.
    signal directMessageRequested(string userId)
    // How far up from the bottom edge the composer reaches, its open suggestions included.
    readonly property real composerClearance: height - composer.y + composer.overhang

    // The timeline follows the active text channel while this view is shown.
    Binding {
        target: ChannelTimeline
        property: "attached"
        value: view.visible
    }
    Component.onDestruction: ChannelTimeline.attached = false
    // An opened channel starts in its composer, unless a dialog or menu holds the focus.
    function takeFocus() {
        for (let item = view.Window.activeFocusItem; item; item = item.parent)
            if (item === Overlay.overlay)
                return
        composer.focusText()
    }
    Component.onCompleted: Qt.callLater(takeFocus)
    // The window's "jump to the message box" key.
    function focusComposer() { composer.focusText() }

    // Header: "#", the name and the topic.
    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 52
        color: "transparent"
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 20
            width: parent.width - 40
            spacing: 10
            PlainText {
                id: channelTitle
                objectName: "centreChannelName"
                text: "# " + view.channelName
                color: Theme.textPrimary
                width: Math.min(implicitWidth, parent.width * 0.5)
                elide: Text.ElideRight
                font.family: "Manrope"; font.pixelSize: 18; font.weight: Font.ExtraBold
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - channelTitle.width - membersChip.width - memberListToggle.width - 26
                objectName: "centreChannelTopic"
                text: view.subtitle
                elide: Text.ElideRight
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 13
            }
        }
        Rectangle {
            id: membersChip
            objectName: "membersChip"
            anchors.right: memberListToggle.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: membersText.implicitWidth + 20
            height: 24
            radius: 12
            color: Theme.hoverBackground
            PlainText {
                id: membersText
                anchors.centerIn: parent
                text: I18n.t("common.membersCount", { count: ServerService.centreChannel.memberCount || 0 })
                color: Theme.textSecondary
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.DemiBold
            }
        }
        // Shows or hides the member column (narrow windows start without it).
        ToolButton {
            id: memberListToggle
            objectName: "memberListToggle"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 32; height: 32
            checkable: false
            readonly property string label: I18n.t(view.memberListShown ? "app.page.memberList.hide" : "app.page.memberList.show")
            Accessible.role: Accessible.Button
            Accessible.name: label
            Accessible.onPressAction: if (enabled) clicked()
            Accessible.ignored: !visible
            PlainToolTip {
                visible: parent.hovered
                text: parent.label
                delay: 400
            }
            onClicked: view.memberListToggled()
            padding: 0
            // Two people, drawn so they take the theme's colours.
            contentItem: Item {
                id: people
                readonly property color ink: view.memberListShown ? Theme.accent : Theme.textSecondary
                Repeater {
                    // Centre and size of each figure, the one behind first.
                    model: [{ cx: 12.5, size: 0.8 }, { cx: 19, size: 1 }]
                    Item {
                        required property var modelData
                        anchors.fill: parent
                        opacity: modelData.size < 1 ? 0.75 : 1
                        Rectangle {
                            width: 7 * modelData.size; height: width; radius: width / 2
                            x: modelData.cx - width / 2; y: 16 - 7.5 * modelData.size
                            color: people.ink
                        }
                        Rectangle {
                            width: 12 * modelData.size; height: 6.5 * modelData.size; radius: height / 2
                            x: modelData.cx - width / 2; y: 16.5
                            color: people.ink
                        }
                    }
                }
            }
            background: Rectangle {
                radius: 8 * Theme.radiusScale
                color: view.memberListShown ? Theme.activeBackground
                     : memberListToggle.hovered ? Theme.hoverBackground : "transparent"
                border.width: memberListToggle.visualFocus ? 2 : 0
                border.color: Theme.accent
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width; height: 1
            color: Theme.border
        }
    }

    ListView {
        id: list
        objectName: "messageList"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: typing.top
        clip: true
        model: ChannelTimeline.model
        activeFocusOnTab: true
        keyNavigationEnabled: true
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: false
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("a11y.messages")
        ScrollBar.vertical: ScrollBar {
            id: verticalBar
            policy: ScrollBar.AsNeeded
            Accessible.name: I18n.t("a11y.messages")
        }

        // The first positioning of the opened channel is done.
        readonly property bool settled: scroll.settled

        // The reader's own scrolling moves the content; so do rows that settle their heights.
        onContentYChanged: scroll.contentMoved(moving || dragging || verticalBar.pressed || activeFocus)
        onMovementEnded: scroll.movementEnded()
        onHeightChanged: scroll.viewportResized()
        // Rows settle their heights after they are made (wrapped text, a divider, an edit box).
        onContentHeightChanged: scroll.contentResized()
        onCountChanged: scroll.rowsCounted()
        Connections {
            target: ChannelTimeline
            function onChannelIdChanged() {
                Qt.callLater(view.takeFocus)
                list.currentIndex = -1
            }
            function onEditingChanged() {
                if (ChannelTimeline.editingMessageId.length === 0 && list.activeFocus === false && !deleteDialog.opened)
                    composer.focusText()
            }
        }

        header: Item {
            width: list.width
            height: ChannelTimeline.hasMore || ChannelTimeline.loading ? 44 : 8
            GhostButton {
                objectName: "loadOlderButton"
                anchors.centerIn: parent
                visible: ChannelTimeline.hasMore && !ChannelTimeline.loading
                text: I18n.t("common.loadMore")
                onClicked: ChannelTimeline.loadOlderMessages()
            }
            Rectangle {
                anchors.centerIn: parent
                visible: ChannelTimeline.loading && list.count > 0
                width: loadingText.implicitWidth + 20; height: 24
                radius: 12
                color: Theme.hoverBackground
                PlainText {
                    id: loadingText
                    anchors.centerIn: parent
                    text: I18n.t("common.loading")
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 12
                }
            }
        }
        footer: Item { width: list.width; height: 8 }

        delegate: MessageRow {
            serverId: view.serverId
            current: ListView.isCurrentItem && list.activeFocus
            onDeleteRequested: id => deleteDialog.openFor(id)
            onHistoryRequested: (id, content) => historyDialog.openFor(id, content)
            onAuthorMenuRequested: (authorId, x, y) => authorMenu.openFor(this, authorId, x, y)
        }

        // Keyboard: Up/Down choose a message; R replies, E edits, Delete deletes, H shows the
        // edit history of the chosen one.
        Keys.onPressed: event => {
            const row = list.currentItem
            if (!row)
                return
            if (event.key === Qt.Key_R) { row.act("reply"); composer.focusText() }
            else if (event.key === Qt.Key_E) row.act("edit")
            else if (event.key === Qt.Key_Delete) row.act("delete")
            else if (event.key === Qt.Key_H) row.act("history")
            else return
            event.accepted = true
        }
        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = count - 1

        // A skeleton while the first page loads; a card for an empty channel.
        Column {
            objectName: "timelineSkeleton"
            visible: list.count === 0 && ChannelTimeline.loading
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            x: 16
            width: parent.width - 32
            spacing: 14
            Repeater {
                model: 5
                Row {
                    spacing: 16
                    Rectangle { width: 40; height: 40; radius: 20; color: Theme.hoverBackground }
                    Column {
                        spacing: 6
                        Rectangle { width: 120; height: 12; radius: 6; color: Theme.hoverBackground }
                        Rectangle { width: 260 + (index % 3) * 60; height: 12; radius: 6; color: Theme.hoverBackground }
                    }
                }
            }
        }
        Column {
            objectName: "timelineEmpty"
            visible: list.count === 0 && !ChannelTimeline.loading && ChannelTimeline.channelId.length > 0
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 48)
            spacing: 8
            PlainText {
                text: I18n.t("chat.empty.kicker").toUpperCase()
                color: Theme.accent
                font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                width: parent.width
                text: I18n.t("chat.empty.title")
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.family: "Manrope"; font.pixelSize: 20; font.weight: Font.ExtraBold
            }
            PlainText {
                width: parent.width
                text: I18n.t("chat.empty.body")
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 13
            }
        }
    }

    // Decides where the list stands: it follows the end while the reader is there, pages older
    // messages near the top without moving what is on screen, and centres a jumped-to message.
    TimelineScroll {
        id: scroll
        view: list
        timeline: ChannelTimeline
        onEndWanted: list.positionViewAtEnd()
        onCentreWanted: row => list.positionViewAtIndex(row, ListView.Center)
        onPlaceWanted: row => {
            list.cancelFlick()
            list.positionViewAtIndex(row, ListView.Beginning)
            const item = list.itemAtIndex(row)
            list.contentY = scroll.anchoredContentY(item ? item.y : list.contentY)
        }
        onAnchorWanted: probeY => {
            const row = list.indexAt(list.width / 2, probeY)
            const first = row >= 0 ? list.itemAtIndex(row) : null
            scroll.setAnchor(first ? first.messageId : "", first ? first.y : 0)
        }
        onOlderWanted: ChannelTimeline.loadOlderMessages()
    }

    // Who is typing here; the line keeps its place when empty.
    Row {
        id: typing
        anchors.bottom: composer.top
        anchors.left: parent.left
        anchors.leftMargin: 20
        height: 22
        spacing: 6
        Row {
            anchors.verticalCenter: parent.verticalCenter
            visible: ChannelTimeline.typingLine.count > 0
            spacing: 3
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    width: 5; height: 5; radius: 2.5
                    color: Theme.textMuted
                    SequentialAnimation on opacity {
                        running: ChannelTimeline.typingLine.count > 0
                        loops: Animation.Infinite
                        PauseAnimation { duration: index * 150 }
                        NumberAnimation { from: 1; to: 0.3; duration: 300 }
                        NumberAnimation { from: 0.3; to: 1; duration: 300 }
                        PauseAnimation { duration: (2 - index) * 150 }
                    }
                }
            }
        }
        PlainText {
            objectName: "typingLine"
            anchors.verticalCenter: parent.verticalCenter
            text: ChannelTimeline.typingLine.text
            color: Theme.textMuted
            font.family: "Inter"; font.pixelSize: 12
        }
    }

    MessageComposer {
        id: composer
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        x: 16
        width: parent.width - 32
        channelName: view.channelName
        focus: true
    }

    // The author's menu: a direct message to anyone but oneself.
    ContextMenu {
        id: authorMenu
        objectName: "authorMenu"
        property string userId
        function openFor(row, authorId, x, y) {
            if (authorId === SessionStore.user.id)
                return
            userId = authorId
            popup(row, x, y)
        }
        ContextMenuItem {
            objectName: "authorMenuMessage"
            text: I18n.t("social.directMessage.open")
            onTriggered: view.directMessageRequested(authorMenu.userId)
        }
    }

    MessageDeleteDialog { id: deleteDialog }
    EditHistoryDialog { id: historyDialog }
}
