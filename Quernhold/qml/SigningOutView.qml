import QtQuick
import Quernhold

// In place of the mail view while the shown account signs out.
Rectangle {
    id: view
    objectName: "signingOutView"
    property bool removingMail: false
    readonly property real s: InterfaceZoom.scale
    color: Theme.content

    Column {
        anchors.centerIn: parent
        spacing: 14 * view.s
        BusyIndicatorRing {
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.removingMail ? qsTr("Removing local mail…") : qsTr("Signing out…")
            font.pixelSize: 14 * view.s
            font.weight: Font.Medium
            color: Theme.primary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.removingMail
            text: qsTr("Your mail stays in your Gmail account.")
            font.pixelSize: 12 * view.s
            color: Theme.secondary
        }
    }
}
