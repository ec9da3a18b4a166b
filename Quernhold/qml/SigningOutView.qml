import QtQuick
import Quernhold

// In place of the mail view while the shown account signs out.
Rectangle {
    id: view
    objectName: "signingOutView"
    property bool removingMail: false
    color: Theme.content

    Column {
        anchors.centerIn: parent
        spacing: Units.px(14)
        BusyIndicatorRing {
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.removingMail ? qsTr("Removing local mail…") : qsTr("Signing out…")
            font.pixelSize: Units.px(14)
            font.weight: Font.Medium
            color: Theme.primary
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.removingMail
            text: qsTr("Your mail stays in your Gmail account.")
            font.pixelSize: Units.px(12)
            color: Theme.secondary
        }
    }
}
