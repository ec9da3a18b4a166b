import QtQuick
import QtQuick.Controls
import Quernhold

// The delegates and loaded components below reach this file's ids, which
// Qt 6.4's qmllint does not follow across component boundaries (and its
// bound components cannot be loaded by a Loader).
// qmllint disable unqualified

// The smart-label editor, as a sheet over the settings.
Popup {
    id: sheet
    objectName: "smartLabelSheet"
    property var paneModel: null
    property bool forNewLabel: true

    modal: true
    visible: true
    anchors.centerIn: Overlay.overlay
    width: 460
    height: Math.min(implicitHeight, 440)
    padding: 16
    closePolicy: Popup.CloseOnEscape
    onClosed: vm.close()

    SmartLabelSheetModel {
        id: vm
        onDismissRequested: sheet.close()
    }
    Component.onCompleted: paneModel.prepareSheet(vm, forNewLabel)

    background: Rectangle {
        radius: 10
        color: Theme.content
        border.width: 1
        border.color: Theme.separator
    }

    contentItem: Flickable {
        Accessible.role: Accessible.Dialog
        Accessible.name: vm.isNew ? "New Label" : vm.labelName
        implicitHeight: body.height
        contentHeight: body.height
        clip: true
        Column {
            id: body
            width: parent.width
            spacing: 14

            SettingsSection {
                footer: vm.isNew
                        ? "The description decides which emails get this label, e.g. “Order confirmations, invoices and payment receipts”."
                        : "The description decides which new mail gets this label. Turn Active off to stop, keeping existing labels."
                SettingsRow {
                    visible: !vm.isNew
                    title: "Label"
                    Row {
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8; height: 8; radius: 4
                            color: Theme.secondary
                        }
                        Text {
                            text: vm.labelName
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.primary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
                SettingsRow {
                    visible: vm.isNew
                    title: "Need ideas?"
                    subtitle: "Get labels suggested from your recent inbox mail."
                    FormButton {
                        objectName: "suggestionsButton"
                        text: "Suggestions…"
                        icon.source: Kit.symbolSource("sparkles", Theme.primary)
                        icon.width: 12
                        icon.height: 12
                        font.pixelSize: 12
                        Accessible.name: "Suggestions…"
                        onClicked: suggestions.active = true
                    }
                }
                Column {
                    visible: vm.isNew
                    width: parent.width
                    padding: 12
                    spacing: 4
                    Row {
                        spacing: 8
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Label"
                            font.pixelSize: 13
                            color: Theme.primary
                        }
                        ComboBox {
                            objectName: "labelName"
                            width: 300
                            items: vm.userLabelNames
                            placeholder: "Label name"
                            text: vm.name
                            onTextChanged: vm.name = text
                        }
                    }
                    Row {
                        visible: vm.nameHint !== ""
                        spacing: 4
                        SymbolImage {
                            symbol: vm.nameHintUsesExisting ? "tag" : "plus.circle"
                            size: 11
                            color: Theme.secondary
                        }
                        Text {
                            text: vm.nameHint
                            font.pixelSize: 11
                            color: Theme.secondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
                Column {
                    width: parent.width
                    padding: 12
                    spacing: 6
                    Text {
                        text: "Description"
                        font.pixelSize: 13
                        color: Theme.primary
                    }
                    TextArea {
                        objectName: "labelDescription"
                        width: parent.width - 24
                        height: Math.min(Math.max(contentHeight + 12, 44), 80)
                        placeholderText: "Describe which emails belong here"
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        color: Theme.primary
                        text: vm.description
                        onTextChanged: if (text !== vm.description) vm.description = text
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Description"
                        background: Rectangle {
                            radius: 6
                            color: Theme.content
                            border.width: 1
                            border.color: parent.activeFocus ? Theme.accent : Theme.separator
                        }
                    }
                }
                SettingsRow {
                    visible: !vm.isNew
                    title: "Active"
                    separator: false
                    SettingsSwitch {
                        objectName: "sheetActive"
                        Accessible.name: "Active"
                        on: vm.isActive
                        onFlipped: on => vm.isActive = on
                    }
                }
            }

            SettingsSection {
                SettingsRow {
                    title: "Try the description"
                    subtitle: "Shows which of your 50 newest inbox conversations get this label. Nothing is changed."
                    separator: vm.hasTest
                    Row {
                        spacing: 6
                        BusyIndicator {
                            visible: vm.isTesting
                            running: vm.isTesting
                            width: 18; height: 18
                            Accessible.name: "Testing"
                        }
                        FormButton {
                            objectName: "testButton"
                            text: "Test"
                            font.pixelSize: 12
                            enabled: vm.canTest
                            Accessible.name: text
                            onClicked: vm.runTest()
                        }
                    }
                }
                Column {
                    visible: vm.hasTest
                    width: parent.width
                    padding: 12
                    spacing: 6
                    opacity: vm.isTestCurrent ? 1 : 0.5
                    Text {
                        objectName: "testSummary"
                        width: parent.width - 24
                        text: vm.testSummary
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Repeater {
                        model: vm.testRows
                        delegate: Column {
                            id: match
                            required property var modelData
                            spacing: 1
                            Accessible.role: Accessible.ListItem
                            Accessible.name: match.modelData.subject + ", " + match.modelData.from
                            Text {
                                text: match.modelData.subject
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                width: 400
                                font.pixelSize: 12
                                color: Theme.primary
                            }
                            Text {
                                text: match.modelData.from
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                width: 400
                                font.pixelSize: 11
                                color: Theme.secondary
                            }
                        }
                    }
                    Text {
                        visible: vm.testMore !== ""
                        text: vm.testMore
                        font.pixelSize: 12
                        color: Theme.secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            ErrorLine {
                objectName: "sheetError"
                text: vm.error
            }

            Item {
                width: parent.width
                height: cancelButton.height
                Button {
                    objectName: "removeButton"
                    visible: !vm.isNew
                    text: "Remove…"
                    font.pixelSize: 12
                    enabled: !vm.isSaving
                    palette.buttonText: "#e5484d"
                    Accessible.name: text
                    onClicked: removeConfirmation.open()
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    Button {
                        id: cancelButton
                        objectName: "sheetCancel"
                        text: "Cancel"
                        font.pixelSize: 12
                        Accessible.name: text
                        onClicked: sheet.close()
                    }
                    Button {
                        objectName: "saveButton"
                        text: vm.isNew ? "Create" : "Save"
                        font.pixelSize: 12
                        enabled: vm.canSave
                        highlighted: true
                        Accessible.name: text
                        onClicked: vm.save()
                    }
                }
            }
        }
    }

    SettingsDialog {
        id: removeConfirmation
        title: vm.removeTitle
        message: "This deletes the label from Gmail and every conversation that has it."
        actionTitle: "Remove"
        destructive: true
        onAccepted: vm.remove()
    }

    Loader {
        id: suggestions
        active: false
        sourceComponent: SuggestionsDialog {
            sheetModel: vm
            onClosed: suggestions.active = false
        }
    }
}
