import QtQuick
import Nivola.Core
import Nivola.Community
import Nivola.Controls
import Nivola.Messaging
import Nivola.Shell
import Nivola.Social

// The centre column: the chosen channel's view, the waiting panel, or the empty shell.
Item {
    id: centre
    objectName: "workspaceCentre"
    property bool serverMode
    property bool hasServer
    property bool memberListShown
    // How far above the bottom edge toasts must stay: the open channel's composer.
    readonly property real toastClearance: textChannel.item ? textChannel.item.composerClearance
                                         : conversation.item ? conversation.item.composerClearance : 0
    signal addServerRequested()
    signal memberListToggled()
    signal directMessageRequested(string userId)

    Connections {
        target: KeyboardShortcuts
        function onComposerFocusRequested() {
            const view = textChannel.item || conversation.item
            if (view)
                view.focusComposer()
        }
    }

    // No server at all: invite the user to make or join one.
    Column {
        objectName: "emptyWorkspace"
        visible: centre.serverMode && !centre.hasServer
        anchors.centerIn: parent
        width: Math.min(440, parent.width - 48)
        spacing: 10
        PlainText {
            text: I18n.t("empty.kicker").toUpperCase()
            color: Theme.accent
            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
        }
        PlainText {
            width: parent.width
            text: I18n.t("empty.title")
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            font.family: "Manrope"; font.pixelSize: 24; font.weight: Font.ExtraBold
        }
        PlainText {
            width: parent.width
            text: I18n.t("empty.body")
            color: Theme.textMuted
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 14
        }
        AccentButton {
            objectName: "emptyAddServer"
            width: 180
            text: I18n.t("empty.addServer")
            onClicked: centre.addServerRequested()
        }
    }

    // A server without a selected channel: the focus line names the active channel's server
    // focus, or says that there is no active channel.
    PlaceholderPanel {
        objectName: "channelWaiting"
        anchors.fill: parent
        visible: centre.serverMode && centre.hasServer && ServerService.centreKind === "waiting"
        kicker: I18n.t("app.page.channelContent.readyKicker")
        title: I18n.t("app.page.channelContent.waitingTitle")
        body: I18n.t("app.page.channelContent.waitingBody") + "\n\n"
              + (ServerService.centreChannel.id === undefined ? I18n.t("app.page.channelContent.noActiveChannel")
                 : I18n.t("app.page.channelContent.focusKicker") + ": " + ServerService.focusText)
    }

    // The open text channel. Loaded only while shown, so the timeline is attached to one view
    // at a time.
    Loader {
        id: textChannel
        objectName: "textChannelLoader"
        anchors.fill: parent
        active: centre.serverMode && centre.hasServer && ServerService.centreKind === "text"
        sourceComponent: TextChannelView {
            memberListShown: centre.memberListShown
            onMemberListToggled: centre.memberListToggled()
            onDirectMessageRequested: userId => centre.directMessageRequested(userId)
        }
    }

    // The voice room's own view takes this place when voice arrives.
    Column {
        objectName: "channelCentre"
        visible: centre.serverMode && centre.hasServer && ServerService.centreKind === "voice"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 6
        PlainText {
            objectName: "centreChannelName"
            text: "◉ " + (ServerService.centreChannel.name || "")
            color: Theme.textPrimary
            elide: Text.ElideRight
            width: parent.width
            font.family: "Manrope"; font.pixelSize: 20; font.weight: Font.ExtraBold
        }
        PlainText {
            width: parent.width
            text: ServerService.centreChannel.topic || ServerService.focusText
            color: Theme.textMuted
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 13
        }
    }

    // The social workspace's centre: the selected conversation, a draft, or the empty state.
    Loader {
        id: conversation
        objectName: "conversationLoader"
        anchors.fill: parent
        active: !centre.serverMode
        sourceComponent: ConversationCentreView {}
    }
}
