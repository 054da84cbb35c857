import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nivola.Core
import Nivola.Controls
import Nivola.Shell

// The sign-in and registration screen.
Item {
    id: screen
    objectName: "signInScreen"

    SignInViewModel {
        id: vm
        objectName: "signInViewModel"
        onFocusField: name => {
            const fields = { username: usernameField, displayName: displayNameField, email: emailField,
                             identifier: identifierField, password: passwordField }
            if (fields[name])
                fields[name].input.forceActiveFocus()
        }
    }

    // The keyboard starts in the form's first field.
    Component.onCompleted: (vm.registering ? usernameField : identifierField).input.forceActiveFocus()

    function fieldError(name) {
        const key = vm.fieldErrors[name]
        return key ? I18n.t(key) : ""
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Product story; gives way to the form on narrow windows.
        Rectangle {
            objectName: "signInHero"
            visible: screen.width >= 1100
            Layout.fillHeight: true
            Layout.preferredWidth: Math.round(screen.width * 0.46)
            color: Theme.sideBackground

            Column {
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 64
                anchors.rightMargin: 48
                spacing: 18

                PlainText {
                    text: I18n.t("login.hero.product").toUpperCase()
                    color: Theme.accent
                    font.family: "Inter"; font.pixelSize: 13; font.weight: Font.Bold; font.letterSpacing: 1.2
                }
                PlainText {
                    width: parent.width
                    text: I18n.t("login.hero.title")
                    color: Theme.textPrimary
                    wrapMode: Text.Wrap
                    font.family: "Manrope"; font.pixelSize: 36; font.weight: Font.ExtraBold
                }
                PlainText {
                    width: parent.width
                    text: I18n.t("login.hero.body")
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    font.family: "Inter"; font.pixelSize: 16; lineHeight: 1.3
                }
                Item { width: 1; height: 8 }
                Repeater {
                    model: [
                        { number: "01", title: "login.hero.feature.security.title", body: "login.hero.feature.security.body" },
                        { number: "02", title: "login.hero.feature.chat.title", body: "login.hero.feature.chat.body" },
                        { number: "03", title: "login.hero.feature.voice.title", body: "login.hero.feature.voice.body" }
                    ]
                    delegate: Row {
                        required property var modelData
                        width: parent.width
                        spacing: 16
                        PlainText {
                            width: 32
                            text: modelData.number
                            color: Theme.accent
                            font.family: "Manrope"; font.pixelSize: 20; font.weight: Font.ExtraBold
                        }
                        Column {
                            width: parent.width - 48
                            spacing: 4
                            PlainText {
                                text: I18n.t(modelData.title)
                                color: Theme.textPrimary
                                font.family: "Inter"; font.pixelSize: 15; font.weight: Font.Bold
                            }
                            PlainText {
                                width: parent.width
                                text: I18n.t(modelData.body)
                                color: Theme.textMuted
                                wrapMode: Text.Wrap
                                font.family: "Inter"; font.pixelSize: 14
                            }
                        }
                    }
                }
            }
        }

        Flickable {
            id: formArea
            objectName: "signInFormArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: Math.max(height, formColumn.height + 2 * formColumn.margin)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            readonly property bool overflows: contentHeight > height + 0.5
            // Always shown while the form is taller than the page, so the page says it scrolls.
            ScrollBar.vertical: ScrollBar {
                objectName: "signInScrollBar"
                Accessible.name: I18n.t("a11y.signInForm")
                policy: formArea.overflows ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            // Brings an item of the form fully into view.
            function reveal(target) {
                const top = target.mapToItem(formArea.contentItem, 0, 0).y
                if (top + target.height + 16 > contentY + height)
                    contentY = Math.min(top + target.height + 16 - height, contentHeight - height)
                else if (top - 16 < contentY)
                    contentY = Math.max(0, top - 16)
            }
            Connections {
                target: vm
                function onStateChanged() {
                    if (vm.formError !== "")
                        Qt.callLater(() => formArea.reveal(formErrorText))
                }
            }

            Column {
                id: formColumn
                // Space kept above and below the form.
                readonly property int margin: 16
                width: Math.min(460, formArea.width - 48)
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(margin, (formArea.height - height) / 2)
                spacing: 12

                Rectangle {
                    id: card
                    objectName: "signInCard"
                    width: parent.width
                    height: cardColumn.height + 2 * cardColumn.y
                    radius: 18 * Theme.radiusScale
                    color: Theme.panelBackground
                    border.color: Theme.border

                    Column {
                        id: cardColumn
                        x: 24; y: 24
                        width: parent.width - 48
                        spacing: 12

                        Item {
                            width: parent.width
                            height: pill.height
                            Rectangle {
                                id: pill
                                objectName: "modePill"
                                width: pillText.implicitWidth + 20
                                height: 26
                                radius: 13
                                color: Theme.accentTint
                                PlainText {
                                    id: pillText
                                    anchors.centerIn: parent
                                    text: vm.registering ? I18n.t("login.mode.register") : I18n.t("login.mode.welcomeBack")
                                    color: Theme.accent
                                    font.family: "Inter"; font.pixelSize: 12; font.weight: Font.Bold
                                }
                            }
                            PlainText {
                                objectName: "clientVersion"
                                anchors.right: parent.right
                                anchors.verticalCenter: pill.verticalCenter
                                text: vm.version
                                color: Theme.textMuted
                                font.family: "Inter"; font.pixelSize: 12
                            }
                        }

                        Column {
                            width: parent.width
                            spacing: 6
                            PlainText {
                                objectName: "formTitle"
                                width: parent.width
                                text: vm.registering ? I18n.t("login.title.register") : I18n.t("login.title.login")
                                color: Theme.textPrimary
                                wrapMode: Text.Wrap
                                font.family: "Manrope"; font.pixelSize: 26; font.weight: Font.ExtraBold
                            }
                            PlainText {
                                width: parent.width
                                text: vm.registering ? I18n.t("login.subtitle.register") : I18n.t("login.subtitle.login")
                                color: Theme.textMuted
                                wrapMode: Text.Wrap
                                font.family: "Inter"; font.pixelSize: 14
                            }
                        }

                        // Two short fields side by side, so the whole form fits a 1280×800 window.
                        Row {
                            visible: vm.registering
                            width: parent.width
                            spacing: 12
                            FormField {
                                id: usernameField
                                objectName: "usernameField"
                                width: (parent.width - parent.spacing) / 2
                                label: I18n.t("login.field.username")
                                placeholder: I18n.t("login.placeholder.username")
                                hint: I18n.t("login.usernameHint")
                                error: screen.fieldError("username")
                                text: vm.username
                                onEdited: value => {
                                    const position = input.cursorPosition
                                    vm.username = value
                                    input.cursorPosition = Math.min(position, input.length)
                                }
                            }
                            FormField {
                                id: displayNameField
                                objectName: "displayNameField"
                                width: (parent.width - parent.spacing) / 2
                                label: I18n.t("login.field.displayName")
                                placeholder: I18n.t("login.placeholder.displayName")
                                error: screen.fieldError("displayName")
                                text: vm.displayName
                                input.maximumLength: 64
                                onEdited: value => vm.displayName = value
                            }
                        }
                        FormField {
                            id: emailField
                            objectName: "emailField"
                            visible: vm.registering
                            label: I18n.t("login.field.email")
                            placeholder: I18n.t("login.placeholder.email")
                            error: screen.fieldError("email")
                            text: vm.email
                            onEdited: value => vm.email = value
                        }
                        FormField {
                            id: identifierField
                            objectName: "identifierField"
                            visible: !vm.registering
                            label: I18n.t("login.field.identifier")
                            placeholder: I18n.t("login.placeholder.identifier")
                            error: screen.fieldError("identifier")
                            text: vm.identifier
                            onEdited: value => vm.identifier = value
                        }
                        FormField {
                            id: passwordField
                            objectName: "passwordField"
                            secret: true
                            label: I18n.t("login.field.password")
                            placeholder: vm.registering ? I18n.t("login.placeholder.passwordRegister")
                                                        : I18n.t("login.placeholder.passwordLogin")
                            error: screen.fieldError("password")
                            text: vm.password
                            onEdited: value => vm.password = value
                            input.onAccepted: vm.submit()
                        }

                        LegalPanel {
                            objectName: "legalPanel"
                            visible: vm.registering
                            width: parent.width
                            viewModel: vm
                        }

                        PlainText {
                            id: formErrorText
                            objectName: "formError"
                            visible: vm.formError !== ""
                            width: parent.width
                            text: vm.formError
                            color: Theme.danger
                            wrapMode: Text.Wrap
                            font.family: "Inter"; font.pixelSize: 14
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: text
                        }

                        AccentButton {
                            objectName: "submitButton"
                            width: parent.width
                            enabled: !vm.submitting
                            text: vm.submitting ? I18n.t("login.submit.loading")
                                                : (vm.registering ? I18n.t("login.submit.register") : I18n.t("login.submit.login"))
                            onClicked: vm.submit()
                        }
                    }
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 0
                    PlainText {
                        text: vm.registering ? I18n.t("login.switch.loginPrefix") : I18n.t("login.switch.registerPrefix")
                        color: Theme.textMuted
                        font.family: "Inter"; font.pixelSize: 14
                    }
                    PlainText {
                        id: switchLink
                        objectName: "switchModeLink"
                        text: vm.registering ? I18n.t("login.switch.loginAction") : I18n.t("login.switch.registerAction")
                        color: Theme.accent
                        font.family: "Inter"; font.pixelSize: 14; font.weight: Font.Bold
                        font.underline: switchArea.containsMouse || activeFocus
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Link
                        Accessible.name: text
                        Accessible.onPressAction: vm.switchMode()
                        Keys.onReturnPressed: vm.switchMode()
                        Keys.onSpacePressed: vm.switchMode()
                        MouseArea {
                            id: switchArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: vm.switchMode()
                        }
                    }
                }
            }
        }
    }

    // Made when first opened, then kept.
    Loader {
        readonly property bool wanted: vm.openedDocument.slug !== undefined
        onWantedChanged: if (wanted) active = true
        active: false
        sourceComponent: Component {
            LegalDocumentDialog {
                objectName: "legalDocumentDialog"
                document: vm.openedDocument
                onCloseRequested: vm.closeDocument()
            }
        }
    }
}
