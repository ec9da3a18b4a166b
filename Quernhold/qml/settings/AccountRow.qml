import QtQuick
import QtQuick.Controls
import Quernhold

// One signed-in account in the Account tab.
Item {
    id: row
    required property string userId
    required property string displayName
    required property string name
    required property string email
    required property url avatarURL
    required property bool isActive
    required property bool isSessionExpired
    signal signOut()

    width: parent ? parent.width : 0
    height: 52
    Accessible.role: Accessible.ListItem
    Accessible.name: displayName + (isActive ? ", Showing" : "")

    AvatarView {
        id: avatar
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 32
        name: row.name !== "" ? row.name : undefined
        email: row.email
        imageUrl: row.avatarURL
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: signOutButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            spacing: 6
            Text {
                text: row.displayName
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                visible: row.isActive
                anchors.verticalCenter: parent.verticalCenter
                text: "Showing"
                font.pixelSize: 11
                color: Theme.secondary
            }
        }
        Row {
            visible: row.isSessionExpired
            spacing: 4
            SymbolImage {
                symbol: "exclamationmark.triangle.fill"
                color: "#f59e0b"
                size: 11
            }
            Text {
                text: "Session expired — sign in again"
                font.pixelSize: 11
                color: "#f59e0b"
            }
        }
        Text {
            visible: !row.isSessionExpired && row.email !== ""
            text: row.email
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondary
        }
    }
    FormButton {
        id: signOutButton
        objectName: "signOut_" + row.userId
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: "Sign Out…"
        font.pixelSize: 12
        Accessible.name: "Sign Out… " + row.displayName
        onClicked: row.signOut()
    }
}
