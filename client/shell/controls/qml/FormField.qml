import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls

// A labelled text field with a hint and an error line under it.
Column {
    id: field
    property alias text: input.text
    property alias input: input
    property string label
    property string placeholder
    property string hint
    property string error
    property bool secret: false
    signal edited(string text)

    spacing: 6
    width: parent ? parent.width : 320

    PlainText {
        text: field.label
        color: Theme.textSecondary
        font.family: "Inter"
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    PlainTextField {
        id: input
        objectName: field.objectName + "Input"
        width: parent.width
        height: 42
        placeholderText: field.placeholder
        placeholderTextColor: Theme.textMuted
        echoMode: field.secret ? TextInput.Password : TextInput.Normal
        color: Theme.textPrimary
        selectionColor: Theme.accentTint
        font.family: "Inter"
        font.pixelSize: 15
        leftPadding: 12
        rightPadding: 12
        Accessible.name: field.label
        Accessible.description: field.error !== "" ? field.error : field.hint
        Accessible.ignored: !visible
        // Qt 6.4 reads no name for a field whose accessible "password" flag is set, so a password
        // field would be announced without its label. The field still reports itself as a
        // password field from its echo mode, which is what keeps screen readers from speaking it.
        Accessible.passwordEdit: false
        Component.onCompleted: Accessible.passwordEdit = false
        PlainToolTip {
            visible: parent.hovered && field.hint !== ""
            text: field.hint
            delay: 600
        }
        background: Rectangle {
            radius: 8 * Theme.radiusScale
            color: Theme.inputBackground
            border.width: input.activeFocus || field.error !== "" ? 2 : 1
            border.color: field.error !== "" ? Theme.danger : (input.activeFocus ? Theme.accent : Theme.border)
        }
        onTextEdited: field.edited(text)
        Keys.onMenuPressed: editMenu.openAtPointer(input.cursorRectangle.x, input.cursorRectangle.bottom)

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: eventPoint => editMenu.openAtPointer(eventPoint.position.x, eventPoint.position.y)
        }
        TextEditMenu {
            id: editMenu
            target: input
        }
    }
    PlainText {
        visible: text !== ""
        width: parent.width
        text: field.error !== "" ? field.error : field.hint
        color: field.error !== "" ? Theme.danger : Theme.textMuted
        wrapMode: Text.Wrap
        font.family: "Inter"
        font.pixelSize: 12
    }
}
