import QtQuick
import QtQuick.Controls
import Nivola.Core
import Nivola.Controls

// Four bars of 5, 8, 11 and 14 px: how well the live connection is doing.
Item {
    id: indicator
    objectName: "connectionIndicator"
    implicitWidth: bars.implicitWidth
    implicitHeight: 14
    readonly property int bars: HubStatusStore.indicatorBars
    Accessible.role: Accessible.Indicator
    Accessible.name: HubStatusStore.indicatorTooltip

    readonly property color litColor: HubStatusStore.indicatorLook === "online" ? Theme.online
                                    : HubStatusStore.indicatorLook === "offline" ? Theme.danger
                                    : Theme.textMuted

    Row {
        id: bars
        anchors.bottom: parent.bottom
        spacing: 2
        Repeater {
            model: [5, 8, 11, 14]
            Rectangle {
                required property int modelData
                required property int index
                anchors.bottom: parent.bottom
                width: 3
                height: modelData
                radius: 1
                color: index < HubStatusStore.indicatorBars ? indicator.litColor
                                                            : Qt.rgba(Theme.textMuted.r, Theme.textMuted.g, Theme.textMuted.b, 0.3)
            }
        }
    }

    HoverHandler { id: hover }
    PlainToolTip {
        visible: hover.hovered
        text: HubStatusStore.indicatorTooltip
        delay: 300
    }
}
