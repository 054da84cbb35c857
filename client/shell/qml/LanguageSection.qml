import QtQuick
import QtQuick.Controls.Basic
import Nivola.Core
import Nivola.Controls
import Nivola.Shell

// The app language: the system's, Turkish or English; texts and formats follow at once.
Rectangle {
    id: section
    objectName: "languageSection"
    height: column.height + 36
    radius: 12 * Theme.radiusScale
    color: Theme.sideBackground
    border.color: Theme.border
    readonly property var choices: ["system", "tr", "en"]

    Column {
        id: column
        x: 18; y: 18
        width: parent.width - 36
        spacing: 10
        PlainText {
            text: I18n.t("settings.audio.localeTitle")
            color: Theme.textPrimary
            font.family: "Inter"; font.pixelSize: 15; font.weight: Font.DemiBold
        }
        PlainText {
            width: parent.width
            text: I18n.t("settings.audio.localeSubtitle")
            color: Theme.textMuted
            wrapMode: Text.Wrap
            font.family: "Inter"; font.pixelSize: 13
        }
        PlainText {
            text: I18n.t("settings.audio.localeLabel")
            color: Theme.textSecondary
            font.family: "Inter"; font.pixelSize: 13; font.weight: Font.DemiBold
        }
        SelectField {
            objectName: "languageSelect"
            width: Math.min(parent.width, 320)
            model: section.choices.map(choice => I18n.t("settings.audio.locale." + choice))
            selectedIndex: Math.max(0, section.choices.indexOf(SettingsStore.localePreference))
            onActivated: index => SettingsStore.localePreference = section.choices[index]
            Accessible.name: I18n.t("settings.audio.localeLabel")
        }
    }
}
