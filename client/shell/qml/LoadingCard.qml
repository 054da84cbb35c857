import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls

// Shown while the workspace start loads the user's data.
Rectangle {
    objectName: "workspaceLoading"
    width: 420
    height: column.implicitHeight + 56
    radius: 18 * Theme.radiusScale
    color: Theme.panelBackground
    border.color: Theme.border
    Accessible.role: Accessible.StaticText
    Accessible.name: I18n.t("app.page.loading.title")
    Accessible.ignored: !visible

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 56
        spacing: 8
        PlainText {
            text: I18n.t("app.page.loading.kicker").toUpperCase()
            color: Theme.accent
            font.family: "Inter"; font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1
        }
        PlainText {
            width: parent.width
            text: I18n.t("app.page.loading.title")
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            font.family: "Manrope"; font.pixelSize: 22; font.weight: Font.ExtraBold
        }
        PlainText {
            width: parent.width
            text: I18n.t("app.page.loading.body")
            color: Theme.textMuted
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 13
        }
        Row {
            spacing: 10
            topPadding: 6
            BusyIndicator { width: 20; height: 20; running: parent.visible }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t("app.page.loading.status")
                color: Theme.textSecondary
                font.family: "Inter"; font.pixelSize: 12; font.weight: Font.DemiBold
            }
        }
    }
}
