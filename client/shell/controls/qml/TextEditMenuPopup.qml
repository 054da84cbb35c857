import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls

// The copy and paste menu of a text field (see TextEditMenu, which makes it when first opened).
// Password fields offer no cut or copy.
ContextMenu {
    id: menu
    property Item target
    readonly property bool secret: target && target.echoMode !== undefined && target.echoMode !== TextInput.Normal

    function openAtPointer(x, y) {
        target.forceActiveFocus()
        popup(target, x, y)
    }

    ContextMenuItem {
        objectName: "textMenuCut"
        text: I18n.t("textMenu.cut")
        enabled: !menu.secret && menu.target && menu.target.selectedText !== "" && !menu.target.readOnly
        onTriggered: menu.target.cut()
    }
    ContextMenuItem {
        objectName: "textMenuCopy"
        text: I18n.t("textMenu.copy")
        enabled: !menu.secret && menu.target && menu.target.selectedText !== ""
        onTriggered: menu.target.copy()
    }
    ContextMenuItem {
        objectName: "textMenuPaste"
        text: I18n.t("textMenu.paste")
        enabled: menu.target && menu.target.canPaste
        onTriggered: menu.target.paste()
    }
    ContextMenuItem {
        objectName: "textMenuSelectAll"
        text: I18n.t("textMenu.selectAll")
        enabled: menu.target && menu.target.length > 0
        onTriggered: menu.target.selectAll()
    }
}
