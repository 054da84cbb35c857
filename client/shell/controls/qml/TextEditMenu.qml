import QtQuick

// The copy and paste menu of a text field, opened with the right mouse button or the menu key.
// Every text input of the client carries one; the menu itself (TextEditMenuPopup) is made when
// first opened, since most fields never open theirs.
QtObject {
    id: menu
    property Item target
    property QtObject popup: null

    function openAtPointer(x, y) {
        if (!popup)
            popup = Qt.createComponent("TextEditMenuPopup.qml").createObject(target, { target: target })
        popup.openAtPointer(x, y)
    }
}
