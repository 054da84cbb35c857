import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls

// A themed menu: a panel with rounded corners whose entries (and submenu entries) are
// ContextMenuItems.
Menu {
    id: menu
    padding: 4
    font.family: "Inter"
    font.pixelSize: 13
    delegate: ContextMenuItem {}
    background: Rectangle {
        implicitWidth: 196
        radius: 10 * Theme.radiusScale
        color: Theme.panelBackground
        border.color: Theme.border
    }
}
