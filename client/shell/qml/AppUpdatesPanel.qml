import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Shell

// App updates: the running version, a manual check, and installing what it found.
Rectangle {
    id: panel
    objectName: "appUpdatesPanel"
    height: column.height + 36
    radius: 12 * Theme.radiusScale
    color: Theme.sideBackground
    border.color: Theme.border

    Column {
        id: column
        x: 18; y: 18
        width: parent.width - 36
        spacing: 10
        PlainText {
            text: I18n.t("settings.profile.updatesTitle")
            color: Theme.textPrimary
            font.family: "Inter"; font.pixelSize: 15; font.weight: Font.DemiBold
        }
        PlainText {
            objectName: "appUpdatesText"
            width: parent.width
            text: I18n.t("settings.profile.currentVersion", { version: AppUpdatesSection.version }) + " "
                  + I18n.t(AppUpdatesSection.configured ? "settings.profile.updatesConfigured" : "settings.profile.updatesNotConfigured")
            color: Theme.textMuted
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 13
        }
        GhostButton {
            objectName: "appUpdatesCheck"
            enabled: !AppUpdatesSection.checking && !AppUpdatesSection.installing
            text: I18n.t(AppUpdatesSection.checking ? "settings.profile.checkingUpdates" : "settings.profile.checkUpdates")
            onClicked: AppUpdatesSection.check()
        }
        Column {
            visible: AppUpdatesSection.available.version !== undefined
            width: parent.width
            spacing: 8
            PlainText {
                objectName: "appUpdatesAvailable"
                text: I18n.t("settings.profile.availableUpdate", { version: AppUpdatesSection.available.version || "" })
                color: Theme.textPrimary
                font.family: "Inter"; font.pixelSize: 14; font.weight: Font.DemiBold
            }
            PlainText {
                width: parent.width
                text: AppUpdatesSection.available.summary || ""
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                font.family: "Inter"; font.pixelSize: 13
            }
            AccentButton {
                objectName: "appUpdatesInstall"
                width: Math.max(160, implicitWidth + 32)
                enabled: !AppUpdatesSection.checking && !AppUpdatesSection.installing
                text: AppUpdatesSection.installing ? I18n.t("settings.profile.installingUpdate")
                      : I18n.t("settings.profile.installUpdate", { version: AppUpdatesSection.available.version || "" })
                onClicked: AppUpdatesSection.install()
            }
        }
    }
}
