pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quernhold

// Label ideas from the account's mail, steered by a request; "Use" hands one
// to the editor.
Popup {
    id: dialog
    objectName: "suggestionsDialog"
    property var sheetModel: null

    modal: true
    visible: true
    anchors.centerIn: Overlay.overlay
    width: 460
    height: 420
    padding: 16
    closePolicy: Popup.CloseOnEscape

    SuggestionsDialogModel { id: vm }
    Component.onCompleted: {
        vm.setUpFor(sheetModel)
        vm.open()
    }

    background: Rectangle {
        radius: 10
        color: Theme.content
        border.width: 1
        border.color: Theme.separator
    }

    contentItem: Item {
        Accessible.role: Accessible.Dialog
        Accessible.name: "Label suggestions"
        Row {
            id: requestLine
            width: parent.width
            spacing: 8
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "sparkles"
                color: Theme.secondary
                size: 13
            }
            TextField {
                objectName: "suggestionRequest"
                width: parent.width - 30 - suggestButton.width - (spinner.visible ? 26 : 0)
                placeholderText: "Ask for labels, for example “split up my finance mail”"
                font.pixelSize: 12
                text: vm.request
                onTextEdited: vm.request = text
                onAccepted: vm.suggest()
                Accessible.role: Accessible.EditableText
                Accessible.name: "Request"
            }
            BusyIndicator {
                id: spinner
                visible: vm.isLoading
                running: vm.isLoading
                width: 18; height: 18
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: "Loading"
            }
            Button {
                id: suggestButton
                objectName: "suggestButton"
                text: vm.buttonTitle
                font.pixelSize: 12
                enabled: !vm.isLoading
                Accessible.name: text
                onClicked: vm.suggest()
            }
        }

        ListView {
            id: list
            anchors.top: requestLine.bottom
            anchors.topMargin: 10
            anchors.bottom: footerText.top
            anchors.bottomMargin: 8
            width: parent.width
            clip: true
            model: vm.rows
            Accessible.role: Accessible.List
            Accessible.name: "Suggestions"
            delegate: SuggestionRow {
                required property string labelId
                required property var backgroundColor
                width: list.width
                chipColor: isExisting ? Kit.labelColor(labelId, backgroundColor) : undefined
                onUse: {
                    dialog.sheetModel.useSuggestion(name, description)
                    dialog.close()
                }
            }
        }

        Text {
            anchors.top: requestLine.bottom
            anchors.topMargin: 14
            width: parent.width
            visible: vm.emptyText !== ""
            text: vm.emptyText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            id: footerText
            anchors.bottom: cancel.top
            anchors.bottomMargin: 8
            width: parent.width
            text: "Made from the senders and subjects of your recent inbox mail. Use puts the suggestion in the New Label form, where you can change and test it."
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Button {
            id: cancel
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            text: "Cancel"
            font.pixelSize: 12
            Accessible.name: text
            onClicked: dialog.close()
        }
    }
}
