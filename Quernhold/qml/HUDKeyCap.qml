import QtQuick
import Quernhold

// A key-cap label showing a shortcut key beside an action.
Rectangle {
    id: cap
    property string key
    readonly property real s: InterfaceZoom.scale
    implicitWidth: label.implicitWidth + 10 * s
    implicitHeight: label.implicitHeight + 2 * s
    radius: 4 * s
    color: Theme.hudFill

    Text {
        id: label
        anchors.centerIn: parent
        text: cap.key
        textFormat: Text.PlainText
        font.pixelSize: 10.5 * cap.s
        font.weight: Font.DemiBold
        color: Theme.hudSecondary
    }
}
