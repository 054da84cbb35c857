import QtQuick
import QtQuick.Layouts
import Nivola.Core
import Nivola.Community
import Nivola.Shell

// The signed-in page: server rail, side column with the user panel, centre and right column.
Item {
    id: page
    objectName: "workspacePage"
    readonly property bool serverMode: WorkspaceStore.activeWorkspace === "server"
    readonly property bool hasServer: ServerService.activeServer.id !== undefined

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: !ServerService.starting

        ServerRail {
            Layout.fillHeight: true
            Layout.preferredWidth: 72
            onAddServerRequested: createDialog.open()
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
                    sourceComponent: page.serverMode && page.hasServer ? channelSidebar : sidePlaceholder
                }
                UserPanel { Layout.fillWidth: true }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.baseBackground
            WorkspaceCentre {
                anchors.fill: parent
                serverMode: page.serverMode
                hasServer: page.hasServer
                onAddServerRequested: createDialog.open()
            }
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 240
            visible: page.width >= 1100
            color: Theme.sideBackground
            Loader {
                anchors.fill: parent
                sourceComponent: page.serverMode && page.hasServer ? memberList : memberPlaceholder
            }
        }
    }

    Component { id: channelSidebar; ChannelSidebar {} }
    Component { id: memberList; MemberList {} }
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

    CreateServerDialog { id: createDialog }
}
