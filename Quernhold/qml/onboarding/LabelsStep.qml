import QtQuick
import QtQuick.Controls
import Quernhold

// The third step: the proposed smart labels, each switched on or off,
// opened in an inline form to change, and new ones added. Nothing is made
// in Gmail here; the form lives only while the step shows.
Column {
    id: step
    objectName: "labelsStep"
    required property OnboardingModel model
    width: parent ? parent.width : implicitWidth
    spacing: 0

    LabelsStepForm {
        id: labelForm
        model: step.model
    }

    StepHeader {
        title: "Sort your mail with Smart Labels"
        message: "Quernhold sorts mail by what you must do with it. Turn off the ones you do not want, or add your own."
    }

    OnboardingSection {
        footer: "Quernhold makes these in Gmail when the setup ends. Click a label to change it."

        Repeater {
            model: step.model.labelOptions
            Column {
                id: entry
                required property int index
                required property string name
                required property string summary
                required property string backgroundColor
                required property bool isOn
                readonly property bool editing: labelForm.kind === LabelsStepForm.Editing && labelForm.editedName === name // qmllint disable unqualified
                width: parent.width

                PanelDivider { visible: entry.index > 0; inset: Units.px(12) }

                Loader {
                    width: parent.width
                    active: entry.editing
                    visible: active
                    sourceComponent: LabelFormView { form: labelForm } // qmllint disable unqualified
                }

                Item {
                    visible: !entry.editing
                    width: parent.width
                    // Implicit heights: the button sizes its content item to
                    // itself, so the content's height would follow the row's.
                    height: visible ? rowContent.implicitHeight + Units.px(18) : 0

                    KitButton {
                        id: rowButton
                        objectName: "labelRow-" + entry.name
                        x: Units.px(12)
                        y: Units.px(9)
                        width: parent.width - Units.px(24 + 10) - labelSwitch.width
                        height: rowContent.implicitHeight
                        text: entry.name
                        focusPolicy: Qt.StrongFocus
                        opacity: entry.isOn ? 1.0 : 0.55
                        Accessible.description: entry.summary
                        onClicked: labelForm.openEdit(entry.name) // qmllint disable unqualified
                        ToolTip.visible: hovered
                        ToolTip.text: "Edit label"
                        ToolTip.delay: 600
                        contentItem: Column {
                            id: rowContent
                            spacing: Units.px(4)
                            Rectangle {
                                readonly property color ink: labelForm.colorOf(entry.backgroundColor) // qmllint disable unqualified
                                width: chipText.implicitWidth + Units.px(14)
                                height: chipText.implicitHeight + Units.px(4)
                                radius: height / 2
                                color: Qt.rgba(ink.r, ink.g, ink.b, 0.14)
                                Text {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: entry.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: Units.px(12)
                                    font.weight: Font.Medium
                                    color: parent.ink
                                    Accessible.ignored: true
                                }
                            }
                            Text {
                                width: rowButton.width
                                text: entry.summary
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.pixelSize: Units.px(12)
                                color: Theme.secondary
                                Accessible.ignored: true
                            }
                        }
                        background: FocusRing {
                            control: rowButton
                            innerRadius: Units.px(4)
                        }
                    }
                    SettingsSwitch {
                        id: labelSwitch
                        objectName: "labelSwitch-" + entry.name
                        anchors.right: parent.right
                        anchors.rightMargin: Units.px(12)
                        anchors.verticalCenter: parent.verticalCenter
                        on: entry.isOn
                        onFlipped: value => step.model.setLabelOn(entry.name, value)
                        Accessible.name: entry.name
                    }
                }
            }
        }

        Loader {
            width: parent.width
            active: labelForm.kind === LabelsStepForm.Adding
            visible: active
            sourceComponent: LabelFormView { form: labelForm } // qmllint disable unqualified
        }

        KitButton {
            id: newLabel
            objectName: "newLabelButton"
            visible: labelForm.kind !== LabelsStepForm.Adding
            width: parent.width
            height: visible ? newLabelRow.height + Units.px(20) : 0
            text: "New Label"
            focusPolicy: Qt.StrongFocus
            onClicked: labelForm.openNew()
            contentItem: Item {
                Row {
                    id: newLabelRow
                    x: Units.px(12)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Units.px(5)
                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "plus"
                        size: Units.px(13)
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: newLabel.text
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(13)
                        color: Theme.accent
                        Accessible.ignored: true
                    }
                }
            }
            background: FocusRing {
                control: newLabel
                innerRadius: Units.px(8)
            }
        }
    }
}
