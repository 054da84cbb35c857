import QtQuick
import QtQuick.Layouts
import Nivola.Core
import Nivola.Community
import Nivola.Messaging
import Nivola.Shell
import Nivola.Social

// The signed-in page: server rail, side column with the user panel, centre and right column.
Item {
    id: page
    objectName: "workspacePage"
    readonly property bool serverMode: WorkspaceStore.activeWorkspace === "server"
    readonly property bool hasServer: ServerService.activeServer.id !== undefined
    // How far above the page's bottom edge toasts must stay to leave the composer free.
    readonly property real toastClearance: centre.toastClearance

    MemberColumn {
        id: memberColumn
        pageWidth: page.width
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: !ServerService.starting

        ServerRail {
            Layout.fillHeight: true
            Layout.preferredWidth: 72
            onAddServerRequested: createDialog.open()
            onSettingsRequested: serverId => page.openServerSettings(serverId)
            onNotificationsRequested: NotificationCenter.toggle()
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 248
            color: Theme.sideBackground
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                Loader {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    sourceComponent: !page.serverMode ? inbox : page.hasServer ? channelSidebar : sidePlaceholder
                }
                UserPanel {
                    Layout.fillWidth: true
                    onSettingsRequested: tab => settingsDialog.openOn(tab)
                    // The profile dialog follows this store; until it exists nothing else opens.
                    onOwnProfileRequested: ProfileModalStore.openProfile(page.serverMode && page.hasServer
                        ? { userId: SessionStore.user.id, serverId: ServerService.activeServer.id }
                        : { userId: SessionStore.user.id })
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.baseBackground
            WorkspaceCentre {
                id: centre
                anchors.fill: parent
                serverMode: page.serverMode
                hasServer: page.hasServer
                memberListShown: memberColumn.shown
                onAddServerRequested: createDialog.open()
                onMemberListToggled: memberColumn.toggle()
                onDirectMessageRequested: userId => ConversationService.openDirectWith(userId)
            }
        }

        Rectangle {
            objectName: "memberColumn"
            Layout.fillHeight: true
            // The friends panel's rows carry buttons; they need more room than member names.
            Layout.preferredWidth: page.serverMode ? 240 : 300
            visible: memberColumn.shown
            color: Theme.sideBackground
            Loader {
                anchors.fill: parent
                sourceComponent: !page.serverMode ? friendsPanel : page.hasServer ? memberList : memberPlaceholder
            }
        }
    }

    Component {
        id: channelSidebar
        ChannelSidebar { onSettingsRequested: serverId => page.openServerSettings(serverId) }
    }
    Component {
        id: memberList
        MemberList {
            onDirectMessageRequested: contact => ConversationService.openDirectMessage(contact)
            blockedLookup: userId => Friends.isBlocked(userId)
            onBlockRequested: (contact, block) => Friends.setBlocked(contact.userId, contact.displayName, block)
        }
    }
    Component { id: inbox; ConversationInboxView {} }
    Component { id: friendsPanel; FriendsPanel {} }
    Component {
        id: sidePlaceholder
        PlaceholderPanel {
            kicker: I18n.t("app.page.channelPlaceholder.kicker")
            title: I18n.t("app.page.channelPlaceholder.title")
            body: I18n.t("app.page.channelPlaceholder.body")
        }
    }
    Component {
        id: memberPlaceholder
        PlaceholderPanel {
            title: I18n.t("app.page.memberPlaceholder.title")
            body: I18n.t("app.page.memberPlaceholder.body")
        }
    }

    LoadingCard {
        anchors.centerIn: parent
        visible: ServerService.starting
    }

    // Opens the server first, so the page behind the dialog shows what is being edited.
    function openServerSettings(serverId) {
        if (ServerService.activeServer.id !== serverId)
            ServerService.open(serverId)
        serverSettings.openFor(serverId)
    }

    CreateServerDialog { id: createDialog }
    NotificationCenterDialog {}
    ServerSettingsDialog { id: serverSettings }
    SettingsDialog { id: settingsDialog }
    MemberPickerDialog {}
    RenameGroupDialog {}
}
