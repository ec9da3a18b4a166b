import QtQuick
import Quernhold

// The title and message at the top of every step.
Column {
    id: header
    property string title
    property string message
    width: parent ? parent.width : implicitWidth
    spacing: Units.px(10)
    bottomPadding: Units.px(28)

    Text {
        width: parent.width
        text: header.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Units.px(24)
        font.weight: Font.DemiBold
        font.letterSpacing: -0.4
        color: Theme.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        width: Math.min(parent.width, Units.px(370))
        text: header.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Units.px(14)
        lineHeightMode: Text.FixedHeight
        lineHeight: Math.ceil(fontInfo.pixelSize * 1.2 + Units.px(2))
        color: Theme.secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
