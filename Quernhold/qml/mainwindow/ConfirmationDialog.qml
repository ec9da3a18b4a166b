import QtQuick
import QtQuick.Controls
import Quernhold

// The move-to-Trash, report-spam and not-spam question of the mail view. It
// shows while the store holds a pending set; closing it without a choice
// drops the set and moves nothing.
Popup {
    id: dialog
    objectName: "confirmationDialog"
    property MailViewModel model
    property bool chosen: false
    modal: true
    // Takes the keyboard, so that Escape closes it.
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Units.px(380)
    padding: Units.px(20)
    visible: dialog.model.confirmation !== MailViewModel.None
    closePolicy: Popup.CloseOnEscape
    onOpened: dialog.chosen = false
    onClosed: if (!dialog.chosen) dialog.model.dismissConfirmation()

    background: Rectangle {
        radius: Units.px(12)
        color: Theme.content
        border.width: 1
        border.color: Theme.separator
    }

    contentItem: Column {
        spacing: Units.px(12)
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.model.confirmationTitle
        Text {
            objectName: "confirmationTitle"
            width: dialog.availableWidth
            wrapMode: Text.Wrap
            text: dialog.model.confirmationTitle
            textFormat: Text.PlainText
            font.pixelSize: Units.px(15)
            font.bold: true
            color: Theme.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            width: dialog.availableWidth
            wrapMode: Text.Wrap
            text: dialog.model.confirmationMessage
            textFormat: Text.PlainText
            font.pixelSize: Units.px(13)
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Row {
            anchors.right: parent.right
            spacing: Units.px(8)
            OutlineButton {
                objectName: "confirmationCancel"
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
            OutlineButton {
                objectName: "confirmationAction"
                text: dialog.model.confirmationButton
                foreground: dialog.model.isConfirmationDestructive ? "red" : Theme.accent
                isDefault: true
                onClicked: {
                    dialog.chosen = true
                    dialog.model.confirm()
                    dialog.close()
                }
            }
        }
    }
}
