import QtQuick
import Nivola.Core
import Nivola.Messaging
import Nivola.Controls

// A message's text, always drawn as plain text: one wrapped run when it has no mentions or
// links, otherwise a flow of words, pills and links that wraps between pieces (and inside a
// piece longer than the row).
Item {
    id: content
    property string text
    property string serverId
    property QtObject timeline: ChannelTimeline
    readonly property var parts: timeline.layout(content.text)
    implicitHeight: parts.plain ? plainText.implicitHeight : flow.implicitHeight

    PlainText {
        id: plainText
        objectName: "messagePlainText"
        // The row reads the whole text aloud.
        Accessible.ignored: true
        visible: content.parts.plain
        width: parent.width
        text: content.parts.plain ? content.parts.text : ""
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.family: "Inter"; font.pixelSize: 14
    }

    Flow {
        id: flow
        visible: !content.parts.plain
        width: parent.width
        Repeater {
            model: content.parts.plain ? [] : content.parts.pieces
            delegate: Item {
                id: piece
                required property var modelData
                readonly property string kind: modelData.kind
                readonly property bool pill: kind === "user" || kind === "role" || kind === "everyone"
                // A break takes a whole line, so the next piece starts below: a line of its own
                // when it stands for a blank line, else one of almost no height (the flow leaves
                // out pieces of no height at all).
                width: kind === "break" ? flow.width : Math.min(label.implicitWidth + (pill ? 8 : 0), flow.width)
                height: kind === "break" ? (modelData.blank ? label.implicitHeight : 0.01)
                                         : label.implicitHeight + (pill ? 2 : 0)
                objectName: kind === "link" ? "messageLink" : kind === "user" ? "userPill"
                          : kind === "role" ? "rolePill" : kind === "everyone" ? "everyonePill" : ""
                // The row reads the text; what can be followed stays in the tree beside it.
                Accessible.role: kind === "link" ? Accessible.Link : Accessible.Button
                Accessible.name: modelData.text
                Accessible.ignored: !linkArea.enabled
                Accessible.onPressAction: piece.follow()
                function follow() {
                    if (piece.kind === "link")
                        ExternalLinkStore.requestExternalLink(piece.modelData.text, "")
                    else
                        MemberPopoutStore.openPopout({ serverId: content.serverId, userId: piece.modelData.id })
                }

                Rectangle {
                    visible: piece.pill
                    anchors.fill: parent
                    radius: 4 * Theme.radiusScale
                    color: piece.kind === "role" && piece.modelData.color ? piece.modelData.color : Theme.accentTint
                    opacity: piece.kind === "role" && piece.modelData.color ? 0.18 : 1
                }
                PlainText {
                    id: label
                    Accessible.ignored: true
                    x: piece.pill ? 4 : 0
                    y: piece.pill ? 1 : 0
                    width: piece.width - (piece.pill ? 8 : 0)
                    visible: piece.kind !== "break"
                    text: piece.modelData.text
                    wrapMode: Text.WrapAnywhere
                    color: piece.kind === "link" ? Theme.accent
                         : piece.kind === "role" && piece.modelData.color ? (Theme.light ? Theme.readableText(piece.modelData.color) : piece.modelData.color)
                         : piece.pill ? Theme.accent : Theme.textPrimary
                    font.family: "Inter"; font.pixelSize: 14
                    font.underline: piece.kind === "link" && linkArea.containsMouse
                    font.weight: piece.pill ? Font.DemiBold : Font.Normal
                }
                MouseArea {
                    id: linkArea
                    anchors.fill: parent
                    enabled: piece.kind === "link" || (piece.kind === "user" && content.serverId.length > 0)
                    hoverEnabled: enabled
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: piece.follow()
                }
            }
        }
    }
}
