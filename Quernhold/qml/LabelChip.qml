import QtQuick
import Quernhold

// A Gmail label by its short name, in the label's own colour.
Rectangle {
    id: chip
    property string labelId
    property string name
    property var backgroundColor: undefined   // "#RRGGBB" as stored, or undefined
    readonly property real s: InterfaceZoom.scale
    readonly property color tint: Theme.isDark, Kit.labelColor(labelId, backgroundColor)
    implicitWidth: text.implicitWidth + 14 * s
    implicitHeight: text.implicitHeight + 5 * s
    radius: 5 * s
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.18)

    Text {
        id: text
        anchors.centerIn: parent
        width: Math.min(implicitWidth, chip.width - 14 * chip.s)
        text: Kit.labelName(chip.name)
        textFormat: Text.PlainText
        font.pixelSize: 11.5 * chip.s
        font.weight: Font.Medium
        color: chip.tint
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
