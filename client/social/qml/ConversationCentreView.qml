import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Messaging
import Nivola.Social

// The conversation centre: the header with its chips and the owner's actions, the summary strip
// with the members, the message list opened by the lead block, the typing line and the
// conversation's own composer. With nothing selected, the empty state.
FocusScope {
    id: view
    objectName: "conversationCentre"
    readonly property bool chosen: ConversationCentre.mode !== "empty"
    // The window's "jump to the message box" key.
    function focusComposer() {
        if (composer.visible)
            input.forceActiveFocus(Qt.ShortcutFocusReason)
    }
    readonly property QtObject timeline: ConversationCentre.timeline
    // How far up from the bottom edge the composer reaches.
    readonly property real composerClearance: chosen ? height - composer.y : 0

    Binding {
        target: ConversationCentre
        property: "attached"
        value: view.visible
    }
    Component.onDestruction: ConversationCentre.attached = false

    // Nothing selected.
    Column {
        objectName: "conversationEmpty"
        visible: !view.chosen
        anchors.centerIn: parent
        width: Math.min(440, parent.width - 48)
        spacing: 8
        PlainText {
            text: I18n.t("social.conversationCenter.kicker").toUpperCase()
            color: Theme.accent
            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
        }
        PlainText {
            width: parent.width
            text: I18n.t("social.conversationCenter.title")
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: "Manrope"; font.pixelSize: 24; font.weight: Font.ExtraBold
        }
        PlainText {
            width: parent.width
            text: I18n.t("social.conversationCenter.subtitle")
            wrapMode: Text.Wrap
            color: Theme.textMuted
            font.family: "Inter"; font.pixelSize: 14
        }
        Rectangle {
            width: parent.width
            height: emptyCard.implicitHeight + 28
            radius: 12 * Theme.radiusScale
            color: Theme.panelBackground
            border.color: Theme.border
            Column {
                id: emptyCard
                x: 14; y: 14
                width: parent.width - 28
                spacing: 4
                PlainText {
                    text: I18n.t("social.conversationCenter.emptyKicker").toUpperCase()
                    color: Theme.textSecondary
                    font.family: "Inter"; font.pixelSize: 10; font.weight: Font.Bold; font.letterSpacing: 1
                }
                PlainText {
                    width: parent.width
                    text: I18n.t("social.conversationCenter.emptyTitle")
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.family: "Inter"; font.pixelSize: 14; font.weight: Font.Bold
                }
                PlainText {
                    width: parent.width
                    text: I18n.t("social.conversationCenter.emptyBody")
                    wrapMode: Text.Wrap
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 13
                }
            }
        }
    }

    component Chip: Rectangle {
        property alias text: chipText.text
        property bool accent: false
        implicitWidth: chipText.implicitWidth + 16
        width: visible ? implicitWidth : 0
        height: 22
        radius: 11
        color: accent ? Theme.accentTint : Theme.hoverBackground
        PlainText {
            id: chipText
            anchors.centerIn: parent
            color: parent.accent ? Theme.accent : Theme.textSecondary
            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.DemiBold
        }
    }

    // Header: avatar, kicker, title and subtitle; chips and the owner's actions.
    Item {
        id: header
        visible: view.chosen
        anchors.left: parent.left
        anchors.right: parent.right
        height: 72
        ConversationAvatar {
            id: headerAvatar
            anchors.verticalCenter: parent.verticalCenter
            x: 18
            size: 42
            source: ConversationCentre.avatarUrl
            initial: ConversationCentre.initial
            ringColor: Theme.baseBackground
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: headerAvatar.right
            anchors.leftMargin: 12
            anchors.right: actions.left
            anchors.rightMargin: 12
            spacing: 1
            PlainText {
                objectName: "conversationKicker"
                text: ConversationCentre.kicker.toUpperCase()
                color: Theme.accent
                font.family: "Inter"; font.pixelSize: 10; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                objectName: "conversationTitle"
                width: parent.width
                text: ConversationCentre.title
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.family: "Manrope"; font.pixelSize: 18; font.weight: Font.ExtraBold
            }
            Row {
                width: parent.width
                spacing: 6
                PlainText {
                    id: subtitleText
                    objectName: "conversationSubtitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - typeChip.width - lastChip.width - 12)
                    text: ConversationCentre.subtitle
                    elide: Text.ElideRight
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 12
                }
                Chip {
                    id: typeChip
                    anchors.verticalCenter: parent.verticalCenter
                    accent: true
                    text: I18n.t(ConversationCentre.isGroup ? "social.conversationCenter.groupChip" : "social.conversationCenter.directChip")
                }
                Chip {
                    id: lastChip
                    objectName: "lastMessageChip"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: ConversationCentre.lastMessageChip.length > 0
                    text: ConversationCentre.lastMessageChip
                }
            }
        }
        Row {
            id: actions
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 8
            GhostButton {
                objectName: "addPeopleButton"
                visible: ConversationCentre.canAddMembers
                height: 34
                text: I18n.t("social.conversationCenter.addPeople")
                onClicked: MemberPicker.openForConversation()
            }
            GhostButton {
                objectName: "renameGroupButton"
                visible: ConversationCentre.canRename
                height: 34
                text: I18n.t("social.conversationCenter.renameGroup")
                onClicked: GroupRename.openForShown()
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    // Summary strip: what this place is, the safe chat note and the members.
    Rectangle {
        id: strip
        visible: view.chosen
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 70
        color: Theme.panelBackground
        Column {
            x: 18; y: 8
            width: parent.width - 36
            spacing: 6
            PlainText {
                objectName: "conversationSummary"
                width: parent.width
                text: ConversationCentre.summaryText + "  •  " + I18n.t("social.conversationCenter.safeChatBody")
                elide: Text.ElideRight
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 12
            }
            ListView {
                id: pills
                objectName: "memberPills"
                width: parent.width
                height: 26
                orientation: ListView.Horizontal
                spacing: 6
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: ConversationCentre.memberPills
                delegate: Rectangle {
                    required property var modelData
                    width: pillRow.implicitWidth + 16
                    height: 24
                    radius: 12
                    color: Theme.hoverBackground
                    border.color: Theme.border
                    Row {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 5
                        Rectangle {
                            visible: modelData.status.length > 0
                            anchors.verticalCenter: parent.verticalCenter
                            width: 7; height: 7; radius: 3.5
                            color: (Theme.presenceColors[modelData.status] || Theme.presenceColors.offline)
                        }
                        PlainText {
                            objectName: "memberPill"
                            text: modelData.label
                            color: Theme.textSecondary
                            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.DemiBold
                        }
                    }
                }
                footer: Item {
                    width: morePill.visible ? morePill.width + 6 : 0
                    height: 24
                    Rectangle {
                        id: morePill
                        objectName: "hiddenMembersPill"
                        visible: ConversationCentre.hiddenMembers > 0
                        x: 6
                        width: moreText.implicitWidth + 16; height: 24; radius: 12
                        color: Theme.accentTint
                        PlainText {
                            id: moreText
                            anchors.centerIn: parent
                            text: I18n.t("social.conversationCenter.moreMembers", { count: ConversationCentre.hiddenMembers })
                            color: Theme.accent
                            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold
                        }
                    }
                }
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    ListView {
        id: list
        objectName: "conversationMessages"
        visible: view.chosen
        anchors.top: strip.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: typing.top
        clip: true
        model: view.timeline.model
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: false
        ScrollBar.vertical: ScrollBar { id: verticalBar; policy: ScrollBar.AsNeeded; Accessible.name: I18n.t("a11y.messages") }
        readonly property bool settled: scroll.settled

        onContentYChanged: scroll.contentMoved(moving || dragging || verticalBar.pressed || activeFocus)
        onMovementEnded: scroll.movementEnded()
        onHeightChanged: scroll.viewportResized()
        onContentHeightChanged: scroll.contentResized()
        onCountChanged: scroll.rowsCounted()

        // The start of the history: the lead block once nothing older is left; else "Load more".
        header: Item {
            width: list.width
            height: lead.visible ? lead.height + 16 : (view.timeline.hasMore || view.timeline.loading ? 44 : 8)
            GhostButton {
                objectName: "conversationLoadOlder"
                anchors.centerIn: parent
                visible: view.timeline.hasMore && !view.timeline.loading
                text: I18n.t("common.loadMore")
                onClicked: view.timeline.loadOlderMessages()
            }
            PlainText {
                anchors.centerIn: parent
                visible: view.timeline.loading && list.count > 0
                text: I18n.t("common.loading")
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 12
            }
            Column {
                id: lead
                objectName: "conversationLead"
                visible: !view.timeline.loading && !view.timeline.hasMore
                x: 18; y: 16
                width: parent.width - 36
                spacing: 6
                ConversationAvatar {
                    size: 64
                    source: ConversationCentre.avatarUrl
                    initial: ConversationCentre.initial
                }
                PlainText {
                    width: parent.width
                    text: ConversationCentre.title
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
                }
                PlainText {
                    objectName: "conversationLeadSecond"
                    width: parent.width
                    text: ConversationCentre.leadSecondLine
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.family: "Inter"; font.pixelSize: 13; font.weight: Font.DemiBold
                }
                PlainText {
                    width: parent.width
                    text: ConversationCentre.leadText
                    wrapMode: Text.Wrap
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 13
                }
            }
        }
        footer: Item { width: list.width; height: 8 }

        delegate: MessageRow {
            timeline: view.timeline
        }
    }

    TimelineScroll {
        id: scroll
        view: list
        timeline: ConversationCentre.timeline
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
        onOlderWanted: view.timeline.loadOlderMessages()
    }

    // Who is typing here; the line keeps its place when empty.
    Row {
        id: typing
        visible: view.chosen
        anchors.bottom: composer.top
        anchors.left: parent.left
        anchors.leftMargin: 20
        height: 22
        spacing: 6
        Row {
            anchors.verticalCenter: parent.verticalCenter
            visible: view.timeline.typingLine.count > 0
            spacing: 3
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    width: 5; height: 5; radius: 2.5
                    color: Theme.textMuted
                    SequentialAnimation on opacity {
                        running: view.timeline.typingLine.count > 0 && Theme.animationsEnabled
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
            objectName: "conversationTypingLine"
            anchors.verticalCenter: parent.verticalCenter
            text: view.timeline.typingLine.text
            color: Theme.textMuted
            font.family: "Inter"; font.pixelSize: 12
        }
    }

    // The conversation's own composer: a text box and the send button; attachments, GIFs and
    // emojis are not offered here.
    Rectangle {
        id: composer
        visible: view.chosen
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        x: 16
        width: parent.width - 32
        height: Math.min(160, Math.max(48, input.implicitHeight + 12))
        radius: 12 * Theme.radiusScale
        color: Theme.inputBackground
        border.color: input.activeFocus ? Theme.accent : Theme.border
        Row {
            id: disabledTools
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Repeater {
                model: [{ glyph: "+", label: "social.conversationCenter.composer.attachments" }, { glyph: "GIF", label: "social.conversationCenter.composer.gif" }, { glyph: "☺", label: "chat.emoji" }]
                delegate: ToolButton {
                    required property var modelData
                    enabled: false
                    width: 30; height: 30
                    Accessible.name: I18n.t(modelData.label)
                    contentItem: ControlLabel {
                        text: modelData.glyph
                        color: Theme.textMuted
                        opacity: 0.5
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.family: "Inter"; font.pixelSize: modelData.glyph.length > 1 ? 10 : 16; font.weight: Font.Bold
                    }
                    background: Item {}
                }
            }
        }
        Flickable {
            id: inputFlick
            anchors.left: disabledTools.right
            anchors.leftMargin: 4
            anchors.right: sendButton.left
            anchors.rightMargin: 6
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            contentHeight: input.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            PlainTextArea {
                id: input
                objectName: "conversationComposerInput"
                width: inputFlick.width
                focus: true
                wrapMode: TextEdit.Wrap
                placeholderText: ConversationCentre.composerPlaceholder
                placeholderTextColor: Theme.textMuted
                color: Theme.textPrimary
                selectionColor: Theme.accentTint
                font.family: "Inter"; font.pixelSize: 14
                background: Item {}
                text: ConversationComposer.text
                onTextChanged: if (text !== ConversationComposer.text) ConversationComposer.text = text
                Accessible.name: ConversationCentre.composerPlaceholder
                Keys.onReturnPressed: event => {
                    if (event.modifiers & Qt.ShiftModifier) {
                        event.accepted = false
                        return
                    }
                    ConversationComposer.send()
                    event.accepted = true
                }
                Keys.onEnterPressed: event => Keys.returnPressed(event)
                // Tab leaves the box (a text area would type a tab and keep the focus).
                Keys.onTabPressed: event => {
                    const next = input.nextItemInFocusChain(true)
                    if (next)
                        next.forceActiveFocus(Qt.TabFocusReason)
                    event.accepted = true
                }
                Keys.onBacktabPressed: event => {
                    const previous = input.nextItemInFocusChain(false)
                    if (previous)
                        previous.forceActiveFocus(Qt.BacktabFocusReason)
                    event.accepted = true
                }
            }
        }
        AccentButton {
            id: sendButton
            objectName: "conversationSend"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 72; height: 36
            enabled: ConversationComposer.canSend
            text: I18n.t("chat.send")
            onClicked: ConversationComposer.send()
        }
    }
}
