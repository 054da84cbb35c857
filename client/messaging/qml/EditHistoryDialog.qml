import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Messaging
import Nivola.Controls

// A message's earlier versions, newest first, below its current text; texts shown as they
// were typed, never as markup.
ModalFrame {
    id: dialog
    objectName: "editHistoryDialog"
    focusOrder: [closeButton]
    property string currentContent

    function openFor(id, content) {
        currentContent = content
        ChannelTimeline.loadRevisions(id)
        open()
    }

    contentItem: FocusScope {
        implicitHeight: body.height
        Keys.onTabPressed: event => { dialog.cycle(1); event.accepted = true }
        Keys.onBacktabPressed: event => { dialog.cycle(-1); event.accepted = true }
        Column {
            id: body
            width: parent.width
            spacing: 10
            PlainText {
                text: I18n.t("chat.revisions.kicker").toUpperCase()
                color: Theme.accent
                font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
            }
            PlainText {
                width: parent.width
                text: I18n.t("chat.revisions.title")
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                font.family: "Manrope"; font.pixelSize: 20; font.weight: Font.ExtraBold
            }
            ScrollView {
                width: parent.width
                height: Math.min(entries.implicitHeight, 380)
                clip: true
                Column {
                    id: entries
                    width: dialog.availableWidth
                    spacing: 10
                    PlainText {
                        text: I18n.t("chat.revisions.current")
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold
                    }
                    PlainText {
                        objectName: "revisionCurrent"
                        width: parent.width
                        text: dialog.currentContent
                        wrapMode: Text.WrapAnywhere
                        color: Theme.textPrimary
                        font.family: "DejaVu Sans Mono"; font.pixelSize: 13
                    }
                    PlainText {
                        visible: ChannelTimeline.revisionsLoading
                        text: I18n.t("common.loading")
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 13
                    }
                    PlainText {
                        objectName: "revisionsError"
                        visible: !ChannelTimeline.revisionsLoading && ChannelTimeline.revisionsError.length > 0
                        width: parent.width
                        text: ChannelTimeline.revisionsError
                        wrapMode: Text.Wrap
                        color: Theme.danger
                        font.family: "Inter"; font.pixelSize: 13
                    }
                    PlainText {
                        visible: !ChannelTimeline.revisionsLoading && ChannelTimeline.revisionsError.length === 0
                                 && ChannelTimeline.revisions.length === 0
                        text: I18n.t("chat.revisions.empty")
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 13
                    }
                    Repeater {
                        model: ChannelTimeline.revisionsLoading ? [] : ChannelTimeline.revisions
                        delegate: Column {
                            required property var modelData
                            required property int index
                            objectName: "revision_" + index
                            width: entries.width
                            spacing: 4
                            PlainText {
                                text: I18n.time(modelData.capturedAt)
                                color: Theme.textMuted
                                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold
                            }
                            PlainText {
                                width: parent.width
                                text: modelData.content
                                wrapMode: Text.WrapAnywhere
                                color: Theme.textSecondary
                                font.family: "DejaVu Sans Mono"; font.pixelSize: 13
                            }
                        }
                    }
                }
            }
            GhostButton {
                id: closeButton
                objectName: "editHistoryClose"
                anchors.right: parent.right
                text: I18n.t("common.close")
                onClicked: dialog.close()
            }
        }
    }
}
