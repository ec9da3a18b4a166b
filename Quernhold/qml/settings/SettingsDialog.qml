import QtQuick
import QtQuick.Controls
import Quernhold

// A modal confirmation over the settings: a title, a message and its
// actions, with Cancel; closing it by any route reports `dismissed`.
Popup {
    id: dialog
    property string title: ""
    property string message: ""
    property string actionTitle: ""
    property bool destructive: false
    property string secondActionTitle: ""
    signal accepted()
    signal secondAccepted()
    signal dismissed()

    modal: true
    anchors.centerIn: Overlay.overlay
    width: 380
    padding: 18
    closePolicy: Popup.CloseOnEscape
    onClosed: dismissed()

    background: Rectangle {
        radius: 10
        color: Theme.content
        border.width: 1
        border.color: Theme.separator
    }

    contentItem: Column {
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        spacing: 12
        Text {
            width: dialog.availableWidth
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            width: dialog.availableWidth
            text: dialog.message
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                objectName: "dialogCancel"
                text: "Cancel"
                font.pixelSize: 12
                Accessible.name: text
                onClicked: dialog.close()
            }
            Button {
                objectName: "dialogSecond"
                visible: dialog.secondActionTitle !== ""
                text: dialog.secondActionTitle
                font.pixelSize: 12
                palette.buttonText: "#e5484d"
                Accessible.name: text
                onClicked: { dialog.secondAccepted(); dialog.close() }
            }
            Button {
                objectName: "dialogAction"
                text: dialog.actionTitle
                font.pixelSize: 12
                palette.buttonText: dialog.destructive ? "#e5484d" : Theme.accent
                Accessible.name: text
                onClicked: { dialog.accepted(); dialog.close() }
            }
        }
    }
}
