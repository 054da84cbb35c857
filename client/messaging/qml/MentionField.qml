import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Messaging
import Nivola.Controls

// A multi-line text box bound to a MentionEditor: every change goes to the editor, and the
// editor's own replacements (a chosen suggestion, a cleared or restored text) come back into the
// box. Its keys go first to `keyHandler(key, modifiers)`, which answers whether it used them;
// Shift+Enter then makes a new line and Tab moves the focus on. The mention suggestions open
// above the box.
FocusScope {
    id: field
    property var editor: null
    property var keyHandler: null
    property string placeholder
    property int maximumLines: 10
    // How far above the box the suggestions open (to clear bars stacked above it).
    property real suggestionsLift: 0
    // How far the open suggestions reach above the box (0 while closed).
    readonly property real suggestionsReach: suggestions.visible ? suggestions.height + suggestions.anchors.bottomMargin : 0
    implicitHeight: Math.min(area.implicitHeight, area.font.pixelSize * 1.5 * maximumLines + 16)

    function focusText() { area.forceActiveFocus() }

    property bool syncing: false
    // Set while the box reports a change: its caret may not have moved yet, so it is not taken
    // back from the editor; the caret's own change follows.
    property bool reporting: false
    function pull() {
        if (!editor || reporting)
            return
        syncing = true
        if (area.text !== editor.text)
            area.text = editor.text
        if (area.cursorPosition !== editor.caret)
            area.cursorPosition = Math.max(0, Math.min(editor.caret, area.length))
        syncing = false
    }
    Connections {
        target: field.editor
        function onChanged() { field.pull() }
    }
    onEditorChanged: pull()

    ScrollView {
        id: scroller
        anchors.fill: parent
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        // Named after the box it scrolls: the placeholder says what it is for.
        ScrollBar.vertical.Accessible.name: field.placeholder
        PlainTextArea {
            id: area
            objectName: field.objectName + "Input"
            focus: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            placeholderText: field.placeholder
            placeholderTextColor: Theme.textMuted
            color: Theme.textPrimary
            selectionColor: Theme.accent
            font.family: "Inter"; font.pixelSize: 14
            leftPadding: 12; rightPadding: 12; topPadding: 8; bottomPadding: 8
            background: null
            Accessible.name: field.placeholder
            onTextChanged: {
                if (!field.syncing && field.editor && text !== field.editor.text) {
                    field.reporting = true
                    field.editor.edit(text, cursorPosition)
                    field.reporting = false
                }
            }
            onCursorPositionChanged: {
                if (!field.syncing && field.editor && text === field.editor.text && cursorPosition !== field.editor.caret)
                    field.editor.setCaret(cursorPosition)
            }
            Keys.onMenuPressed: editMenu.openAtPointer(area.cursorRectangle.x, area.cursorRectangle.bottom)
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: eventPoint => editMenu.openAtPointer(eventPoint.position.x, eventPoint.position.y)
            }
            TextEditMenu {
                id: editMenu
                target: area
            }
            Keys.onPressed: event => {
                if (field.keyHandler && field.keyHandler(event.key, event.modifiers)) {
                    event.accepted = true
                    return
                }
                const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                if (enter && (event.modifiers & Qt.ShiftModifier)) {
                    // A plain line break, not the paragraph separator a text document would insert.
                    area.remove(area.selectionStart, area.selectionEnd)
                    area.insert(area.cursorPosition, "\n")
                    event.accepted = true
                } else if (event.key === Qt.Key_Tab) {
                    const next = area.nextItemInFocusChain(true)
                    if (next)
                        next.forceActiveFocus(Qt.TabFocusReason)
                    event.accepted = true
                } else if (event.key === Qt.Key_Backtab) {
                    const previous = area.nextItemInFocusChain(false)
                    if (previous)
                        previous.forceActiveFocus(Qt.BacktabFocusReason)
                    event.accepted = true
                }
            }
        }
    }

    // The mention suggestions: users, then roles; Up/Down/Enter/Tab/Escape come through the key
    // handler, a click applies an entry.
    Rectangle {
        id: suggestions
        objectName: field.objectName + "Suggestions"
        visible: field.editor !== null && field.editor.suggestionsOpen && area.activeFocus
        width: Math.min(360, field.width)
        height: Math.min(suggestionList.contentHeight + 12, 300)
        anchors.bottom: parent.top
        anchors.bottomMargin: 6 + field.suggestionsLift
        z: 10
        radius: 10 * Theme.radiusScale
        color: Theme.panelBackground
        border.color: Theme.border

        ListView {
            id: suggestionList
            anchors.fill: parent
            anchors.margins: 6
            clip: true
            model: field.editor ? field.editor.suggestions : []
            currentIndex: field.editor ? field.editor.activeIndex : -1
            onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
            section.property: "section"
            section.delegate: PlainText {
                required property string section
                width: ListView.view.width
                topPadding: 4; bottomPadding: 2; leftPadding: 6
                text: I18n.t(section === "roles" ? "mentions.section.roles" : "mentions.section.users").toUpperCase()
                color: Theme.textMuted
                font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 0.8
            }
            delegate: Rectangle {
                id: entry
                required property var modelData
                required property int index
                objectName: "mentionSuggestion_" + index
                width: ListView.view.width
                height: 34
                radius: 6 * Theme.radiusScale
                color: index === suggestionList.currentIndex ? Theme.activeBackground
                     : hover.containsMouse ? Theme.hoverBackground : "transparent"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 8
                    spacing: 8
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: entry.modelData.type === "role" ? 10 : 22
                        height: width
                        radius: width / 2
                        color: entry.modelData.type === "role" ? (entry.modelData.color || "#5c6578") : Theme.accentTint
                        PlainText {
                            anchors.centerIn: parent
                            visible: entry.modelData.type !== "role"
                            text: (entry.modelData.label || "?").charAt(0).toUpperCase()
                            color: Theme.accent
                            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold
                        }
                        RoundedImage {
                            anchors.fill: parent
                            visible: entry.modelData.type !== "role" && (entry.modelData.avatarUrl || "") !== ""
                            source: visible ? entry.modelData.avatarUrl : ""
                            radius: width / 2
                        }
                        // The member's presence.
                        Rectangle {
                            objectName: "suggestionPresenceDot"
                            visible: entry.modelData.type !== "role"
                            width: 9; height: 9; radius: 4.5
                            anchors.right: parent.right; anchors.bottom: parent.bottom
                            anchors.rightMargin: -1; anchors.bottomMargin: -1
                            color: (Theme.presenceColors[entry.modelData.status] || Theme.presenceColors.offline)
                            border.width: 1.5
                            border.color: Theme.panelBackground
                        }
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.label
                        color: entry.modelData.type === "user" && entry.modelData.color ? entry.modelData.color : Theme.textPrimary
                        font.family: "Inter"; font.pixelSize: 13; font.weight: Font.DemiBold
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.type === "role" ? I18n.t("mentions.roleTypeLabel") : "@" + (entry.modelData.username || "")
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 12
                    }
                }
                MouseArea {
                    id: hover
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        // Focus first: applying closes the list and takes this delegate away.
                        area.forceActiveFocus()
                        field.editor.applySuggestion(entry.index)
                    }
                }
            }
        }
    }
}
