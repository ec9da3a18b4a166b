import QtQuick
import QtQuick.Controls
import Quernhold

// Asks whether the shown account's mail stays on this computer when it signs out.
Popup {
    id: dialog
    objectName: "signOutConfirmation"
    readonly property real s: InterfaceZoom.scale
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 420 * s
    padding: 20 * s
    visible: App.accounts.isConfirmingSignOut
    closePolicy: Popup.CloseOnEscape
    onClosed: App.accounts.isConfirmingSignOut = false

    background: Rectangle {
        radius: 12 * dialog.s
        color: Theme.content
        border.width: 1
        border.color: Theme.separator
    }

    contentItem: Column {
        spacing: 12 * dialog.s
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: App.accounts.signOutTitle
            textFormat: Text.PlainText
            font.pixelSize: 15 * dialog.s
            font.bold: true
            color: Theme.primary
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("Your mails are always safe in Gmail. Keep a copy on this computer to sign back in instantly, or delete it to free up space.")
            font.pixelSize: 13 * dialog.s
            color: Theme.secondary
        }
        Column {
            width: parent.width
            spacing: 8 * dialog.s
            AccentButton {
                objectName: "keepMails"
                width: parent.width
                text: qsTr("Keep Mails on This Computer")
                onClicked: { App.accounts.confirmSignOut(false); dialog.close() }
            }
            OutlineButton {
                objectName: "deleteMails"
                width: parent.width
                text: qsTr("Delete Mails from This Computer")
                foreground: "red"
                onClicked: { App.accounts.confirmSignOut(true); dialog.close() }
            }
            OutlineButton {
                objectName: "cancelSignOut"
                width: parent.width
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
        }
    }
}
