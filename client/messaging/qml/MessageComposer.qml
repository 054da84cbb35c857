import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Messaging
import Nivola.Controls

// The input at the bottom of a text channel: the reply bar, the resolved command's bar, the
// slash command suggestions, the text box with its mention suggestions, the emoji grid and the
// send button. Enter sends, Shift+Enter makes a new line.
Column {
    id: composer
    property string channelName
    // How far the open mention suggestions reach above the composer's top edge.
    readonly property real overhang: Math.max(0, field.suggestionsReach - box.y)
    spacing: 6

    function focusText() { field.focusText() }

    Connections {
        target: ChannelComposer
        function onFocusRequested() { field.focusText() }
        // Choosing a message to reply to means writing next.
        function onReplyTargetChanged() {
            if (ChannelComposer.replyTarget.messageId !== undefined)
                field.focusText()
        }
    }

    // Slash command suggestions: Up/Down/Enter/Tab from the box, or a click.
    Rectangle {
        objectName: "commandSuggestions"
        visible: ChannelComposer.commandSuggestions.length > 0
        width: parent.width
        height: visible ? Math.min(commandList.contentHeight + 12, 280) : 0
        radius: 10 * Theme.radiusScale
        color: Theme.panelBackground
        border.color: Theme.border
        ListView {
            id: commandList
            anchors.fill: parent
            anchors.margins: 6
            clip: true
            model: ChannelComposer.commandSuggestions
            currentIndex: ChannelComposer.commandIndex
            onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
            delegate: Rectangle {
                id: command
                required property var modelData
                required property int index
                objectName: "commandSuggestion_" + index
                width: ListView.view.width
                height: 44
                radius: 6 * Theme.radiusScale
                color: index === ChannelComposer.commandIndex ? Theme.activeBackground
                     : commandHover.containsMouse ? Theme.hoverBackground : "transparent"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 8
                    spacing: 10
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28; height: 28; radius: 14
                        color: Theme.accentTint
                        PlainText {
                            anchors.centerIn: parent
                            text: command.modelData.initial || ""
                            color: Theme.accent
                            font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        PlainText {
                            text: "/" + Bidi.isolate(command.modelData.name) + "  ·  " + Bidi.isolate(command.modelData.botDisplayName || "")
                            color: Theme.textPrimary
                            font.family: "Inter"; font.pixelSize: 13; font.weight: Font.DemiBold
                        }
                        PlainText {
                            width: commandList.width - 60
                            text: Bidi.isolate(command.modelData.syntax || "") + "  " + Bidi.isolate(command.modelData.description || "")
                            elide: Text.ElideRight
                            color: Theme.textMuted
                            font.family: "Inter"; font.pixelSize: 11
                        }
                    }
                }
                MouseArea {
                    id: commandHover
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        ChannelComposer.chooseCommand(command.index)
                        field.focusText()
                    }
                }
            }
        }
    }

    // The resolved command: bot, syntax and description.
    Rectangle {
        objectName: "commandBar"
        visible: ChannelComposer.resolvedCommand.id !== undefined && ChannelComposer.commandSuggestions.length === 0
        width: parent.width
        height: visible ? 30 : 0
        radius: 8 * Theme.radiusScale
        color: Theme.accentTint
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            width: parent.width - 24
            text: Bidi.isolate(ChannelComposer.resolvedCommand.botDisplayName || "") + "  "
                  + Bidi.isolate(ChannelComposer.resolvedCommand.syntax || "")
                  + "  " + Bidi.isolate(ChannelComposer.resolvedCommand.description || "")
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.family: "Inter"; font.pixelSize: 12
        }
    }

    // Replying to a message.
    Rectangle {
        objectName: "replyBar"
        visible: ChannelComposer.replyTarget.messageId !== undefined
        width: parent.width
        height: visible ? 32 : 0
        radius: 8 * Theme.radiusScale
        color: Theme.hoverBackground
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            spacing: 6
            PlainText {
                text: I18n.t("chat.replying")
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 12
            }
            PlainText {
                id: replyName
                text: ChannelComposer.replyTarget.authorDisplayName || ""
                color: Theme.textPrimary
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold
            }
            PlainText {
                objectName: "replyBarPreview"
                width: composer.width - replyName.implicitWidth - 160
                text: ChannelComposer.replyTarget.preview || ""
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.family: "Inter"; font.pixelSize: 12
                font.italic: ChannelComposer.replyTarget.isDeleted === true
            }
        }
        ToolButton {
            objectName: "replyBarClear"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 28; height: 28
            text: "×"
            font.pixelSize: 16
            background: Rectangle {
                radius: 6 * Theme.radiusScale
                color: parent.hovered ? Theme.activeBackground : "transparent"
                border.width: parent.visualFocus ? 2 : 0
                border.color: Theme.accent
            }
            contentItem: ControlLabel {
                text: parent.text
                font: parent.font
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            Accessible.name: I18n.t("chat.clearReply")
            Accessible.ignored: !visible
            PlainToolTip {
                visible: parent.hovered
                text: I18n.t("chat.clearReply")
            }
            onClicked: {
                ChannelComposer.clearReply()
                field.focusText()
            }
        }
    }

    Rectangle {
        id: box
        width: parent.width
        height: Math.max(44, field.implicitHeight)
        radius: 10 * Theme.radiusScale
        color: Theme.inputBackground
        border.color: field.activeFocus ? Theme.accent : Theme.border

        MentionField {
            id: field
            objectName: "composer"
            anchors.left: parent.left
            anchors.right: tools.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            // Open while a message is on its way (its text has left the box), so that nothing
            // typed meanwhile is lost; Enter waits for the send.
            editor: ChannelComposer.editor
            suggestionsLift: box.y
            placeholder: I18n.t("chat.placeholder", { channel: composer.channelName })
            keyHandler: (key, modifiers) => ChannelComposer.keyPressed(key, modifiers)
        }

        Row {
            id: tools
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            spacing: 4
            ToolButton {
                id: emojiButton
                objectName: "emojiButton"
                width: 32; height: 32
                enabled: !ChannelComposer.sending
                text: "😊"
                font.family: Theme.emojiFamily
                font.pixelSize: 16
                contentItem: ControlLabel {
                    text: emojiButton.text
                    font: emojiButton.font
                    color: Theme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    opacity: emojiButton.enabled ? 1 : 0.5
                }
                background: Rectangle {
                    radius: 6 * Theme.radiusScale
                    color: emojiButton.hovered || emojiGrid.opened ? Theme.hoverBackground : "transparent"
                    border.width: emojiButton.visualFocus ? 2 : 0
                    border.color: Theme.accent
                }
                Accessible.name: I18n.t("chat.emoji")
                Accessible.ignored: !visible
                PlainToolTip {
                    visible: parent.hovered
                    text: I18n.t("chat.emoji")
                }
                onClicked: emojiGrid.opened ? emojiGrid.close() : emojiGrid.open()
            }
            AccentButton {
                objectName: "sendButton"
                height: 32
                width: 84
                enabled: ChannelComposer.canSend && !ChannelComposer.sending
                text: I18n.t(ChannelComposer.sending ? "chat.sending" : "chat.send")
                onClicked: {
                    ChannelComposer.send()
                    field.focusText()
                }
            }
        }

        // 48 emoji; a pick goes in at the caret and the box gets the focus back.
        Popup {
            id: emojiGrid
            objectName: "emojiGrid"
            x: parent.width - width
            y: -height - 6
            width: 8 * 38 + 20
            padding: 10
            focus: true
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            onClosed: field.focusText()
            background: Rectangle {
                radius: 10 * Theme.radiusScale
                color: Theme.panelBackground
                border.color: Theme.border
            }
            contentItem: GridView {
                id: grid
                implicitHeight: 6 * 38
                cellWidth: 38; cellHeight: 38
                model: ChannelComposer.emojis
                focus: true
                keyNavigationEnabled: true
                currentIndex: 0
                Keys.onReturnPressed: pick(currentIndex)
                Keys.onEnterPressed: pick(currentIndex)
                function pick(i) {
                    ChannelComposer.insertEmoji(ChannelComposer.emojis[i])
                    emojiGrid.close()
                }
                delegate: Rectangle {
                    required property string modelData
                    required property int index
                    objectName: "emoji_" + index
                    width: 36; height: 36
                    radius: 6 * Theme.radiusScale
                    color: GridView.isCurrentItem && grid.activeFocus ? Theme.activeBackground
                         : emojiHover.containsMouse ? Theme.hoverBackground : "transparent"
                    PlainText {
                        objectName: "emojiGlyph"
                        anchors.centerIn: parent
                        text: Theme.emojiText(parent.modelData)
                        font.family: Theme.emojiFamily
                        font.pixelSize: 20
                    }
                    MouseArea {
                        id: emojiHover
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: grid.pick(parent.index)
                    }
                }
            }
        }
    }
}
