import QtQuick
import Quernhold

// The date title over the first row of a group; it scrolls with the rows.
Item {
    id: header
    property string title
    implicitHeight: label.implicitHeight + Units.px(18) + Units.px(6)
    Accessible.role: Accessible.Heading
    Accessible.name: title

    Text {
        id: label
        x: Units.px(28)
        y: Units.px(18)
        width: header.width - x
        text: header.title
        textFormat: Text.PlainText
        font.pixelSize: Units.px(12)
        font.weight: Font.Medium
        color: Theme.secondary
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
