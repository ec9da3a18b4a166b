import QtQuick
import Quernhold

// A Gmail label by its short name, in the label's own colour.
Rectangle {
    id: chip
    property string labelId
    property string name
    property var backgroundColor: undefined   // "#RRGGBB" as stored, or undefined
    readonly property color tint: Theme.isDark, Kit.labelColor(labelId, backgroundColor)
    implicitWidth: text.implicitWidth + Units.px(14)
    implicitHeight: text.implicitHeight + Units.px(5)
    radius: Units.px(5)
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.18)

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: Kit.labelName(chip.name)
        id: text
        anchors.centerIn: parent
        width: Math.min(implicitWidth, chip.width - Units.px(14))
        text: Kit.labelName(chip.name)
        textFormat: Text.PlainText
        font.pixelSize: Units.px(11.5)
        font.weight: Font.Medium
        color: chip.tint
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
