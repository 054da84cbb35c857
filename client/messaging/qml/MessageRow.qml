import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Messaging
import Nivola.Controls

// One message of the timeline: the unread divider above it when it starts the unread part, the
// quoted reply, a header (avatar, name, time) for a group's first message or only the time for
// the rest, the text or the edit box, "Edited", and the actions offered on hover or while the
// row is the list's current one.
Item {
    id: row
    required property int index
    required property string messageId
    required property string authorId
    required property string authorDisplayName
    required property var authorAvatarUrl
    required property string content
    required property var createdAt
    required property var editedAt
    required property bool isDeleted
    required property var pinnedAt
    required property var replyTo
    required property var forwardedFrom
    required property var linkPreview
    required property bool isOwn
    required property bool showsHeader
    required property bool showsUnreadDivider
    required property bool highlighted
    property bool current: false
    property string serverId
    // The timeline the row belongs to: the open channel's, or a conversation's.
    property QtObject timeline: ChannelTimeline
    signal deleteRequested(string messageId)
    // A right click on the author's name or avatar, at a point of the row.
    signal authorMenuRequested(string authorId, real x, real y)
    signal historyRequested(string messageId, string content)

    objectName: "messageRow_" + messageId
    // Read as one line; the texts below that it already says stay out of the tree.
    Accessible.role: Accessible.ListItem
    Accessible.name: row.timeline.spokenRow(authorDisplayName, String(createdAt), content, replyTo,
                                               editedAt ? true : false, isDeleted)
    Accessible.selected: current
    width: ListView.view ? ListView.view.width : 600
    implicitHeight: column.implicitHeight + (showsHeader ? 10 : 2)
    height: implicitHeight

    readonly property bool editing: row.timeline.editingMessageId === messageId
    readonly property var actions: row.timeline.rowActions(isOwn, isDeleted)
    readonly property bool showActions: !editing && (hover.hovered || current)
    readonly property string avatarSource: authorAvatarUrl ? String(authorAvatarUrl) : ""

    HoverHandler { id: hover }

    Rectangle {
        anchors.fill: parent
        color: row.highlighted ? Theme.accentTint
             : row.editing || row.showActions ? Theme.hoverBackground : "transparent"
        Rectangle {
            visible: row.highlighted
            width: 3; height: parent.height
            color: Theme.accent
        }
    }

    Column {
        id: column
        y: row.showsHeader ? 8 : 1
        x: 16
        width: row.width - 32
        spacing: 2

        // "New": above the first of the unread messages.
        Item {
            objectName: "unreadDivider"
            visible: row.showsUnreadDivider
            width: parent.width
            height: visible ? 18 : 0
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width; height: 1
                color: Theme.danger
            }
            Rectangle {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: newLabel.implicitWidth + 12; height: 16
                radius: 4 * Theme.radiusScale
                color: Theme.danger
                PlainText {
                    id: newLabel
                    anchors.centerIn: parent
                    text: I18n.t("chat.unreadDivider")
                    color: "white"
                    font.family: "Inter"; font.pixelSize: 10; font.weight: Font.Bold
                }
            }
        }

        // The quoted message of a reply, on one line.
        Row {
            objectName: "replyPreview"
            visible: row.replyTo !== null && row.replyTo !== undefined
            x: 56
            width: parent.width - 56
            height: visible ? 18 : 0
            spacing: 6
            PlainText {
                Accessible.ignored: true
                text: "↱"
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 12
            }
            PlainText {
                Accessible.ignored: true
                id: replyAuthor
                text: row.replyTo ? "@" + (row.replyTo.authorDisplayName || "") : ""
                color: Theme.textSecondary
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.DemiBold
            }
            PlainText {
                Accessible.ignored: true
                width: parent.width - replyAuthor.implicitWidth - 30
                text: !row.replyTo ? "" : row.replyTo.isDeleted ? I18n.t("chat.deletedMessage")
                                          : row.timeline.replyPreview(row.replyTo.content || "")
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 12
                font.italic: row.replyTo ? row.replyTo.isDeleted === true : false
            }
        }

        // A forwarded copy names where it came from.
        PlainText {
            objectName: "forwardBanner"
            visible: row.forwardedFrom ? true : false
            x: 56
            width: parent.width - 56
            height: visible ? implicitHeight : 0
            text: row.forwardedFrom ? I18n.t("chat.forward.banner", { channel: row.forwardedFrom.channelName || "",
                                                                       author: row.forwardedFrom.authorDisplayName || "" }) : ""
            elide: Text.ElideRight
            color: Theme.textMuted
            font.family: "Inter"; font.pixelSize: 12; font.italic: true
        }

        Item {
            width: parent.width
            height: Math.max(body.implicitHeight, row.showsHeader ? 40 : 0)

            // The avatar for a group's first message, the time for the others.
            Rectangle {
                visible: row.showsHeader
                width: 40; height: 40
                radius: 20
                color: Theme.accentTint
                clip: true
                PlainText {
                    anchors.centerIn: parent
                    Accessible.ignored: true
                    visible: avatarImage.status !== Image.Ready
                    text: row.authorDisplayName.charAt(0).toUpperCase()
                    color: Theme.accent
                    font.family: "Manrope"; font.pixelSize: 16; font.weight: Font.ExtraBold
                }
                Image {
                    id: avatarImage
                    anchors.fill: parent
                    source: row.avatarSource
                    visible: row.avatarSource.length > 0
                    asynchronous: true
                    fillMode: Image.PreserveAspectCrop
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    cursorShape: Qt.PointingHandCursor
                    onClicked: mouse => row.authorClicked(this, mouse)
                }
            }
            PlainText {
                Accessible.ignored: true
                visible: !row.showsHeader && row.showActions
                width: 48
                y: 2
                horizontalAlignment: Text.AlignRight
                text: I18n.time(row.createdAt)
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 10
            }

            Column {
                id: body
                x: 56
                width: parent.width - 56
                spacing: 2

                Row {
                    visible: row.showsHeader
                    spacing: 8
                    width: parent.width
                    PlainText {
                        id: authorName
                        objectName: "messageAuthor"
                        Accessible.ignored: true
                        width: Math.min(implicitWidth, body.width - timeText.implicitWidth - 80)
                        text: row.authorDisplayName
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.family: "Inter"; font.pixelSize: 14; font.weight: Font.Bold
                        MouseArea {
                            objectName: "messageAuthorArea"
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            cursorShape: Qt.PointingHandCursor
                            onClicked: mouse => row.authorClicked(this, mouse)
                        }
                    }
                    PlainText {
                        id: timeText
                        objectName: "messageTime"
                        Accessible.ignored: true
                        anchors.baseline: authorName.baseline
                        text: I18n.dateTime(row.createdAt)
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 11
                    }
                    PlainText {
                        visible: row.pinnedAt ? true : false
                        anchors.baseline: authorName.baseline
                        text: I18n.t("chat.pinnedBadge")
                        color: Theme.accent
                        font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold
                    }
                }

                PlainText {
                    Accessible.ignored: true
                    visible: row.isDeleted
                    text: I18n.t("chat.deletedMessage")
                    color: Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 14; font.italic: true
                }

                MessageContent {
                    objectName: "messageContent"
                    visible: !row.isDeleted && !row.editing && row.timeline.showsText(row.content, row.linkPreview)
                    width: parent.width
                    height: visible ? implicitHeight : 0
                    text: row.content
                    serverId: row.serverId
                    timeline: row.timeline
                }

                // Editing in place, with its own mention-aware box.
                Column {
                    visible: row.editing
                    width: parent.width
                    spacing: 4
                    Rectangle {
                        width: parent.width
                        height: editField.implicitHeight
                        radius: 8 * Theme.radiusScale
                        color: Theme.inputBackground
                        border.color: editField.activeFocus ? Theme.accent : Theme.border
                        MentionField {
                            id: editField
                            objectName: "messageEdit"
                            anchors.fill: parent
                            editor: row.editing ? row.timeline.editEditor : null
                            keyHandler: (key, modifiers) => row.timeline.editKeyPressed(key, modifiers)
                        }
                    }
                    PlainText {
                        text: I18n.t("chat.editHint")
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 11
                    }
                }

                PlainText {
                    objectName: "editedMark"
                    visible: row.editedAt && !row.isDeleted && !row.editing ? true : false
                    // Opens the edit history.
                    Accessible.role: Accessible.Button
                    Accessible.name: I18n.t("chat.edited")
                    Accessible.onPressAction: row.historyRequested(row.messageId, row.content)
                    text: "(" + I18n.t("chat.edited") + ")"
                    color: editedArea.containsMouse ? Theme.textSecondary : Theme.textMuted
                    font.family: "Inter"; font.pixelSize: 11
                    MouseArea {
                        id: editedArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: row.historyRequested(row.messageId, row.content)
                    }
                }
            }
        }
    }

    onEditingChanged: if (editing) Qt.callLater(editField.focusText)

    // Actions within the user's permissions.
    Row {
        objectName: "messageActions"
        visible: row.showActions
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: -6
        z: 5
        spacing: 2
        Repeater {
            model: [
                { name: "reply", label: "chat.action.reply", glyph: "↩", shown: row.actions.reply === true },
                { name: "edit", label: "chat.action.edit", glyph: "✎", shown: row.actions.edit === true },
                { name: "delete", label: "chat.action.delete", glyph: "🗑", shown: row.actions.remove === true }
            ]
            delegate: ToolButton {
                id: actionButton
                required property var modelData
                objectName: "messageAction_" + modelData.name
                visible: modelData.shown
                width: 30; height: 28
                text: modelData.glyph
                font.pixelSize: 14
                // Made on hover only: every row has these buttons.
                Loader {
                    anchors.fill: parent
                    active: actionButton.hovered
                    sourceComponent: PlainToolTip {
                        visible: true
                        text: I18n.t(actionButton.modelData.label)
                    }
                }
                Accessible.name: I18n.t(modelData.label)
                Accessible.ignored: !visible
                Accessible.onPressAction: if (enabled) clicked()
                background: Rectangle {
                    radius: 6 * Theme.radiusScale
                    color: parent.hovered ? Theme.activeBackground : Theme.panelBackground
                    border.color: Theme.border
                }
                contentItem: ControlLabel {
                    text: parent.text
                    font: parent.font
                    color: modelData.name === "delete" ? Theme.danger : Theme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: row.act(modelData.name)
            }
        }
    }

    // A left click shows the author's pop-out in a server; a right click asks for the author menu.
    function authorClicked(area, mouse) {
        if (mouse.button === Qt.RightButton) {
            const point = area.mapToItem(row, mouse.x, mouse.y)
            authorMenuRequested(authorId, point.x, point.y)
        } else if (serverId.length > 0) {
            MemberPopoutStore.openPopout({ serverId: serverId, userId: authorId })
        }
    }

    function act(name) {
        if (name === "reply" && actions.reply)
            row.timeline.replyTo(messageId)
        else if (name === "edit" && actions.edit)
            row.timeline.beginEdit(messageId)
        else if (name === "delete" && actions.remove)
            deleteRequested(messageId)
        else if (name === "history" && editedAt)
            historyRequested(messageId, content)
    }
}
