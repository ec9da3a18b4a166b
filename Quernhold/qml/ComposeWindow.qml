import QtQuick
import QtQuick.Window
import Quernhold

// One compose window, for one request {"userId", "draft"}.
Window {
    id: window
    property var request: ({})
    title: "New Message"
    width: 640
    height: 560
    color: Theme.content


    MailMenuBar {
        width: parent.width
    }

    // No account is signed in yet that the request could name.
    Column {
        anchors.centerIn: parent
        spacing: Units.px(6)
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Account Signed Out"
            font.pixelSize: Units.px(15)
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This message’s account is no longer signed in."
            font.pixelSize: Units.px(13)
            color: Theme.secondary
        }
    }
}
