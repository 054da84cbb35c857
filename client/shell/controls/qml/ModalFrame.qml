import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Nivola.Core

// The frame every modal dialog uses: a dimmed backdrop, the focus moved to the first control
// on open, Tab and Shift+Tab cycling through `focusOrder`, and the focus given back on close.
Popup {
    id: frame
    // The dialog's focusable controls, in Tab order.
    property list<Item> focusOrder
    // The control that takes the focus on opening; the first of `focusOrder` when not set.
    property Item initialFocus: null
    // While busy a click on the backdrop does nothing; Escape still closes.
    property bool busy: false
    property Item previousFocus: null
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 28
    closePolicy: Popup.CloseOnEscape | (busy ? Popup.NoAutoClose : Popup.CloseOnPressOutside)
    width: Math.min(520, (parent ? parent.width : 520) - 48)

    Overlay.modal: Rectangle { color: Theme.overlay }
    background: Rectangle {
        radius: 16 * Theme.radiusScale
        color: Theme.panelBackground
        border.color: Theme.border
    }

    function focusable() {
        const items = []
        for (let i = 0; i < focusOrder.length; ++i)
            if (focusOrder[i].visible && focusOrder[i].enabled)
                items.push(focusOrder[i])
        return items
    }
    // On opening the first control takes the focus, even when another one kept it from the
    // last time the dialog was open.
    function focusFirst() {
        if (initialFocus && initialFocus.visible && initialFocus.enabled) {
            initialFocus.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        const items = focusable()
        if (items.length > 0)
            items[0].forceActiveFocus(Qt.TabFocusReason)
    }
    function cycle(step) {
        const items = focusable()
        if (items.length === 0)
            return
        let index = -1
        for (let j = 0; j < items.length; ++j)
            if (items[j].activeFocus)
                index = j
        const next = index < 0 ? (step > 0 ? 0 : items.length - 1) : (index + step + items.length) % items.length
        items[next].forceActiveFocus(step > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    onAboutToShow: previousFocus = frame.parent && frame.parent.Window.window ? frame.parent.Window.window.activeFocusItem : null
    onOpened: Qt.callLater(() => frame.focusFirst())
    onClosed: {
        if (previousFocus)
            previousFocus.forceActiveFocus()
        previousFocus = null
        dismissed()
    }

    contentItem: FocusScope {
        Keys.onTabPressed: event => { frame.cycle(1); event.accepted = true }
        Keys.onBacktabPressed: event => { frame.cycle(-1); event.accepted = true }
    }
}
