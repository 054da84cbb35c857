import QtQuick
import Nivola.Core
import Nivola.Shell

// The client's root view inside the main window: the sign-in screen or the signed-in area.
Rectangle {
    id: root
    objectName: "appRoot"
    anchors.fill: parent
    color: Theme.baseBackground

    Loader {
        anchors.fill: parent
        active: SessionStore.restored
        sourceComponent: SessionStore.isAuthenticated ? signedIn : signIn
    }
    Component {
        id: signIn
        SignInScreen {}
    }
    Component {
        id: signedIn
        SignedInPlaceholder {}
    }
}
