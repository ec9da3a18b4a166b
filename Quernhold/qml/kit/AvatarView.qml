import QtQuick
import Quernhold

// A person's round picture: a neutral disc with the initial, covered by the
// photograph once it loads. `size` is the diameter; it is not zoomed.
Item {
    id: avatar
    property var name: undefined   // display name, or undefined
    property string email
    property real size: 24
    property url imageUrl
    readonly property bool hasImage: String(imageUrl) !== ""
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.selection
    }
    Text {
        anchors.centerIn: parent
        text: Kit.avatarInitialOf(avatar.name, avatar.email)
        textFormat: Text.PlainText
        font.pixelSize: avatar.size * 0.4
        font.weight: Font.Medium
        color: Theme.secondary
    }
    AvatarPicture {
        id: picture
        anchors.fill: parent
        visible: avatar.hasImage
        source: avatar.imageUrl
    }
    // The faint ring belongs to the picture: drawn whenever an address is given.
    Rectangle {
        anchors.fill: parent
        visible: avatar.hasImage
        radius: width / 2
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
        antialiasing: true
    }
}
