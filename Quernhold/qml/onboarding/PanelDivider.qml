import QtQuick
import Quernhold

// A 1-point rule in the panel's line colour, inset on the leading side.
Item {
    property real inset: 0
    width: parent ? parent.width : 0
    height: 1
    Accessible.ignored: true
    Rectangle {
        x: parent.inset
        width: parent.width - parent.inset
        height: 1
        color: PanelColor.line
    }
}
