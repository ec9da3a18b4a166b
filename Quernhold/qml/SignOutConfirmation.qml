import QtQuick
import QtQuick.Controls
import Quernhold

// Asks whether the shown account's mail stays on this computer when it signs out.
Popup {
    id: dialog
    objectName: "signOutConfirmation"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Units.px(420)
    padding: Units.px(20)
    visible: App.accounts.isConfirmingSignOut
    closePolicy: Popup.CloseOnEscape
    onClosed: App.accounts.isConfirmingSignOut = false

    background: Rectangle {
        radius: Units.px(12)
        color: Theme.content
        border.width: 1
        border.color: Theme.separator
    }

    contentItem: Column {
        spacing: Units.px(12)
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            wrapMode: Text.Wrap
            text: App.accounts.signOutTitle
            textFormat: Text.PlainText
            font.pixelSize: Units.px(15)
            font.bold: true
            color: Theme.primary
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("Your mails are always safe in Gmail. Keep a copy on this computer to sign back in instantly, or delete it to free up space.")
            font.pixelSize: Units.px(13)
            color: Theme.secondary
        }
        Column {
            width: parent.width
            spacing: Units.px(8)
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
