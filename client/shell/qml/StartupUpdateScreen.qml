import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Shell

// Shown while the mandatory startup update checks, downloads or has failed.
Item {
    id: screen
    objectName: "startupUpdateScreen"

    Column {
        anchors.centerIn: parent
        width: Math.min(460, screen.width - 48)
        spacing: 16

        ProductMark { size: 40; anchors.horizontalCenter: parent.horizontalCenter }
        PlainText {
            objectName: "updateTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: StartupUpdateFlow.phase === "checking" ? I18n.t("app.updater.prepareTitle")
                  : StartupUpdateFlow.phase === "error" ? I18n.t("app.updater.errorTitle")
                  : I18n.t("app.updater.installingTitle", { version: StartupUpdateFlow.version })
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            font.family: "Manrope"; font.pixelSize: 24; font.weight: Font.ExtraBold
        }
        PlainText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: StartupUpdateFlow.detail
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 14
        }
        Rectangle {
            id: track
            objectName: "updateProgress"
            width: parent.width
            height: 6
            radius: 3
            color: Theme.hoverBackground
            clip: true
            Rectangle {
                id: fill
                height: parent.height
                radius: 3
                color: Theme.accent
                width: StartupUpdateFlow.progress < 0 ? parent.width * 0.3
                       : parent.width * Math.max(8, Math.round(StartupUpdateFlow.progress * 100)) / 100
                NumberAnimation on x {
                    running: StartupUpdateFlow.progress < 0 && Theme.animationsEnabled
                    from: -track.width * 0.3; to: track.width
                    duration: 1400
                    loops: Animation.Infinite
                }
            }
        }
        PlainText {
            objectName: "updateMeta"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: StartupUpdateFlow.phase === "checking" ? I18n.t("app.updater.metaChecking")
                  : StartupUpdateFlow.phase === "error" ? I18n.t("app.updater.metaError")
                  : StartupUpdateFlow.progress < 0 ? I18n.t("app.updater.metaPreparing")
                  : I18n.t("app.updater.metaProgress", { value: Math.round(StartupUpdateFlow.progress * 100) })
            color: Theme.textMuted
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 12
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            visible: StartupUpdateFlow.canRetry || StartupUpdateFlow.canSkip
            AccentButton {
                objectName: "updateRetry"
                visible: StartupUpdateFlow.canRetry
                width: 120
                text: I18n.t("common.retry")
                onClicked: StartupUpdateFlow.retry()
            }
            GhostButton {
                objectName: "updateSkip"
                visible: StartupUpdateFlow.canSkip
                height: 44
                text: I18n.t("app.updater.skip")
                onClicked: StartupUpdateFlow.skip()
            }
        }
    }
}
