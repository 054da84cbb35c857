import QtQuick
import Nivola.Controls

// The label a button, tab or menu entry draws for itself. The control carries the accessible
// name already, so a screen reader reads it once, not again as text inside it.
PlainText {
    Accessible.ignored: true
}
