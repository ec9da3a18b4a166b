import QtQuick
import Quernhold

// A label's name as a small coloured chip; without a colour, the primary
// colour on a faint background.
Rectangle {
    id: chip
    property string name: ""
    property var chipColor: undefined   // a colour, or undefined
    readonly property bool hasColor: chipColor !== undefined && chipColor !== null
    readonly property color ink: hasColor ? chipColor : Theme.primary

    implicitWidth: Math.min(label.implicitWidth + 14, maximumWidth)
    implicitHeight: label.implicitHeight + 5
    width: implicitWidth
    height: implicitHeight
    property real maximumWidth: 240
    radius: 5
    color: Qt.rgba(ink.r, ink.g, ink.b, hasColor ? 0.18 : 0.08)
    Accessible.role: Accessible.StaticText
    Accessible.name: name

    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, chip.maximumWidth - 14)
        text: chip.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 12
        font.weight: Font.Medium
        color: chip.ink
    }
}
