import QtQuick
import Nivola.Core

// The three-part emblem of the product.
Item {
    id: mark
    property real size: 22
    width: size
    height: size
    Accessible.ignored: true

    Rectangle {
        x: 0; y: mark.size * 0.18
        width: mark.size * 0.26; height: mark.size * 0.64
        radius: width / 2
        color: Theme.accent
    }
    Rectangle {
        x: mark.size * 0.37; y: 0
        width: mark.size * 0.26; height: mark.size
        radius: width / 2
        color: Theme.accentHover
    }
    Rectangle {
        x: mark.size * 0.74; y: mark.size * 0.32
        width: mark.size * 0.26; height: mark.size * 0.5
        radius: width / 2
        color: Theme.accent
        opacity: 0.7
    }
}
