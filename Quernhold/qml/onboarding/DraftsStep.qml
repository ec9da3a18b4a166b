import QtQuick
import QtQuick.Controls
import Quernhold

// The second step: drafts on or off, and the About text, filled in from a
// LinkedIn profile on request. It edits the shared model only; Continue
// stores the choice.
Column {
    id: step
    objectName: "draftsStep"
    required property OnboardingModel model
    width: parent ? parent.width : implicitWidth
    spacing: 0
    Component.onCompleted: model.loadDrafts()

    StepHeader {
        title: "Get replies drafted for you"
        message: "Quernhold drafts replies to new mail and saves them in Gmail. Nothing is sent for you."
    }

    OnboardingSection {
        footer: "Drafts are written while Quernhold is open."
        Item {
            width: parent.width
            height: switchRow.height + Units.px(20)
            Row {
                id: switchRow
                x: Units.px(12)
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - Units.px(24)
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - draftsSwitch.width
                    text: "Write draft replies to new mail"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Units.px(13)
                    color: Theme.primary
                    Accessible.ignored: true
                }
                SettingsSwitch {
                    id: draftsSwitch
                    objectName: "draftsSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    on: step.model.draftsEnabled
                    onFlipped: value => step.model.draftsEnabled = value
                    Accessible.name: "Write draft replies to new mail"
                }
            }
        }
    }
    Item { width: 1; height: Units.px(20) }

    OnboardingSection {
        objectName: "aboutSection"
        header: "About you"
        footer: step.model.aboutFooter
        enabled: step.model.draftsEnabled
        opacity: enabled ? 1.0 : 0.45

        Item {
            width: parent.width
            height: Math.max(linkField.implicitHeight, fillIn.implicitHeight) + Units.px(16)
            TextField {
                id: linkField
                objectName: "linkedinField"
                x: Units.px(12)
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - Units.px(24 + 8) - fillIn.width
                text: step.model.linkedinURL
                onTextEdited: step.model.linkedinURL = text
                placeholderText: "linkedin.com/in/your-name"
                font.pixelSize: Units.px(13)
                color: Theme.primary
                placeholderTextColor: Theme.tertiary
                padding: 0
                background: null
                // Return runs the lookup here, never Continue.
                onAccepted: step.model.lookUpDetails()
                Accessible.role: Accessible.EditableText
                Accessible.name: "LinkedIn link"
            }
            KitButton {
                id: fillIn
                objectName: "fillInButton"
                anchors.right: parent.right
                anchors.rightMargin: Units.px(12)
                anchors.verticalCenter: parent.verticalCenter
                text: "Fill In"
                enabled: step.model.canFillIn
                focusPolicy: Qt.StrongFocus
                opacity: enabled ? 1.0 : 0.5
                leftPadding: Units.px(10)
                rightPadding: Units.px(10)
                topPadding: Units.px(3)
                bottomPadding: Units.px(3)
                onClicked: step.model.lookUpDetails()
                contentItem: Row {
                    spacing: Units.px(5)
                    BusyIndicatorRing {
                        visible: step.model.lookupState === OnboardingModel.Loading
                        anchors.verticalCenter: parent.verticalCenter
                        width: Units.px(10)
                        height: Units.px(10)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: fillIn.text
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(12)
                        color: Theme.primary
                        Accessible.ignored: true
                    }
                }
                background: Rectangle {
                    radius: Units.px(5)
                    color: fillIn.pressed ? Theme.selection : Theme.content
                    border.width: 0.5
                    border.color: PanelColor.line
                    FocusRing {
                        control: fillIn
                        innerRadius: Units.px(5)
                    }
                }
            }
        }
        PanelDivider {}
        Item {
            width: parent.width
            height: Units.px(90 + 12)
            ScrollView {
                x: Units.px(7)
                y: Units.px(6)
                width: parent.width - Units.px(14)
                height: Units.px(90)
                TextArea {
                    id: aboutEditor
                    objectName: "aboutEditor"
                    text: step.model.about
                    onTextChanged: if (text !== step.model.about) step.model.about = text
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: Units.px(13)
                    color: Theme.primary
                    placeholderTextColor: Theme.tertiary
                    background: null
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "About you"
                }
            }
        }
    }
}
