import QtQuick
import Quernhold

// A key cap and what the key does, never cut off.
Row {
    id: hint
    property string key
    property string label
    spacing: Units.px(4)
    HUDKeyCap {
        anchors.verticalCenter: parent.verticalCenter
        key: hint.key
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: hint.label
        font.pixelSize: Units.px(11.5)
        color: Theme.tertiary
        Accessible.role: Accessible.StaticText
        Accessible.name: hint.key + " " + hint.label
    }
}
