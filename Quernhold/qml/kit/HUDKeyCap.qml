import QtQuick
import Quernhold

// A key-cap label showing a shortcut key beside an action.
Rectangle {
    id: cap
    property string key
    implicitWidth: label.implicitWidth + Units.px(10)
    implicitHeight: label.implicitHeight + Units.px(2)
    radius: Units.px(4)
    color: Theme.hudFill

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        id: label
        anchors.centerIn: parent
        text: cap.key
        textFormat: Text.PlainText
        font.pixelSize: Units.px(10.5)
        font.weight: Font.DemiBold
        color: Theme.hudSecondary
    }
}
