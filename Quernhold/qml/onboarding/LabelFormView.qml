import QtQuick
import QtQuick.Controls
import Quernhold

// The inline form of the labels step: name, description, colour, Cancel
// (Escape) and Add Label or Save. Return in the name moves to the
// description; Return in the description saves.
FocusScope {
    id: formView
    required property LabelsStepForm form
    width: parent ? parent.width : 0
    height: column.height + Units.px(20)
    Keys.onEscapePressed: form.cancel()
    Accessible.role: Accessible.Grouping
    Accessible.name: form.kind === LabelsStepForm.Adding ? "New Label" : "Edit Label"

    function takeFocus() {
        if (form.focusedField === LabelsStepForm.NameField)
            nameField.forceActiveFocus()
        else if (form.focusedField === LabelsStepForm.DescriptionField)
            descriptionField.forceActiveFocus()
    }
    Component.onCompleted: takeFocus()
    Connections {
        target: formView.form
        function onFocusedFieldChanged() { formView.takeFocus() }
    }

    Column {
        id: column
        x: Units.px(12)
        y: Units.px(10)
        width: parent.width - Units.px(24)
        spacing: Units.px(8)

        TextField {
            id: nameField
            objectName: "labelNameField"
            width: parent.width
            text: formView.form.name
            onTextEdited: formView.form.name = text
            placeholderText: "Label name, e.g. Contracts"
            font.pixelSize: Units.px(13)
            font.weight: Font.Medium
            color: Theme.primary
            placeholderTextColor: Theme.tertiary
            padding: 0
            background: null
            onAccepted: formView.form.focusedField = LabelsStepForm.DescriptionField
            onActiveFocusChanged: if (activeFocus) formView.form.focusedField = LabelsStepForm.NameField
            Accessible.role: Accessible.EditableText
            Accessible.name: "Label name"
        }
        TextArea {
            id: descriptionField
            objectName: "labelDescriptionField"
            width: parent.width
            text: formView.form.description
            onTextChanged: if (text !== formView.form.description) formView.form.description = text
            placeholderText: "Which mail gets it? e.g. Contracts and agreements sent for my review"
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.pixelSize: Units.px(12)
            color: Theme.primary
            placeholderTextColor: Theme.tertiary
            padding: 0
            background: null
            // One to four lines, growing as it fills.
            height: Math.min(Math.max(contentHeight, fontMetrics.height), fontMetrics.height * 4)
            FontMetrics { id: fontMetrics; font: descriptionField.font }
            Keys.onReturnPressed: event => {
                if (event.modifiers & Qt.ShiftModifier) { event.accepted = false; return }
                formView.form.save()
            }
            Keys.onEnterPressed: formView.form.save()
            onActiveFocusChanged: if (activeFocus) formView.form.focusedField = LabelsStepForm.DescriptionField
            Accessible.role: Accessible.EditableText
            Accessible.name: "Label description"
        }
        Item {
            width: parent.width
            height: Math.max(swatches.height, saveButton.implicitHeight)
            LabelSwatches {
                id: swatches
                anchors.verticalCenter: parent.verticalCenter
                form: formView.form
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Units.px(8)
                OutlineButton {
                    objectName: "labelCancelButton"
                    text: "Cancel"
                    onClicked: formView.form.cancel()
                }
                AccentButton {
                    id: saveButton
                    objectName: "labelSaveButton"
                    text: formView.form.saveTitle
                    enabled: formView.form.canSave
                    onClicked: formView.form.save()
                }
            }
        }
    }
}
