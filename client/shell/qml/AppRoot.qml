import QtQuick
import Nivola.Core
import Nivola.Shell

// The client's root: title bar, the main stage (update screen, sign-in or the signed-in area),
// the connection banner, the link dialog, the quick switcher and the toasts.
Rectangle {
    id: root
    objectName: "appRoot"
    anchors.fill: parent
    color: Theme.baseBackground
    // Set by the runtime once the first frame is on screen; what the first screen does not need
    // is made after it.
    property bool firstFrameDrawn: false

    // The window's shortcuts; their keys come from the list the shortcuts dialog shows. Bound to
    // this window only: a second window's would make every key ambiguous.
    Shortcut {
        sequences: KeyboardShortcuts.sequences("quickSwitcher")
        context: Qt.ApplicationShortcut
        enabled: SessionStore.isAuthenticated
        onActivated: QuickSwitcher.toggle()
    }
    Shortcut {
        sequences: KeyboardShortcuts.sequences("shortcuts")
        // While open, the dialog's own shortcut closes it.
        enabled: SessionStore.isAuthenticated && !KeyboardShortcuts.helpOpen
        onActivated: KeyboardShortcuts.toggleHelp()
    }
    Repeater {
        model: SessionStore.isAuthenticated ? ["nextPlace", "previousPlace", "nextUnreadPlace", "previousUnreadPlace",
                                               "nextServer", "previousServer", "focusComposer"] : []
        Item {
            id: binding
            required property string modelData
            Shortcut {
                sequences: KeyboardShortcuts.sequences(binding.modelData)
                // Not while the quick switcher or the shortcuts list is over the page.
                enabled: !QuickSwitcher.open && !KeyboardShortcuts.helpOpen
                onActivated: KeyboardShortcuts[binding.modelData]()
            }
        }
    }

    TitleBar {
        id: titleBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }

    Loader {
        id: stage
        objectName: "mainStage"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        active: SessionStore.restored || StartupUpdateFlow.phase !== "idle"
        // By address, so that only the screen shown is compiled and made, not all three.
        source: StartupUpdateFlow.phase !== "idle" ? "StartupUpdateScreen.qml"
                : SessionStore.isAuthenticated ? "WorkspacePage.qml" : "SignInScreen.qml"
    }

    ConnectionBanner {
        visible: SessionStore.isAuthenticated && StartupUpdateFlow.phase === "idle" && HubStatusStore.status !== "connected"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: titleBar.bottom
        anchors.topMargin: 12
        z: 10
    }

    // Made after the first frame (or at once when asked for earlier), then kept.
    Loader {
        readonly property bool wanted: root.firstFrameDrawn || ExternalLinkStore.pendingLink.url !== undefined
        onWantedChanged: if (wanted) active = true
        active: false
        source: "ExternalLinkDialog.qml"
    }
    Loader {
        readonly property bool wanted: root.firstFrameDrawn || QuickSwitcher.open
        onWantedChanged: if (wanted) active = true
        active: false
        source: "QuickSwitcherPanel.qml"
    }
    Loader {
        readonly property bool wanted: KeyboardShortcuts.helpOpen
        onWantedChanged: if (wanted) active = true
        active: false
        source: "KeyboardShortcutsDialog.qml"
    }

    // Bottom right, above whatever the page keeps clear at its foot (the composer, so its buttons
    // stay usable while a toast is shown).
    ToastStack {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        anchors.bottomMargin: 20 + (stage.item && stage.item.toastClearance ? stage.item.toastClearance : 0)
        z: 20
    }
}
