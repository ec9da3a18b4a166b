import QtQuick
import Quernhold

// The steps' grouped container: an optional header, the rows on a faint
// rounded group (rows bring their own insets and dividers), an optional
// footer. An absent header or footer leaves no empty line.
Column {
    id: section
    property string header: ""
    property string footer: ""
    default property alias rows: rowColumn.data
    width: parent ? parent.width : implicitWidth
    spacing: Units.px(6)

    Text {
        visible: section.header !== ""
        x: Units.px(2)
        text: section.header
        textFormat: Text.PlainText
        font.pixelSize: Units.px(13)
        font.weight: Font.DemiBold
        color: Theme.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        width: parent.width
        height: rowColumn.height
        radius: Units.px(8)
        color: Theme.isDark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(0, 0, 0, 0.03)
        border.width: 0.5
        border.color: PanelColor.line
        Column {
            id: rowColumn
            width: parent.width
        }
    }

    Text {
        visible: section.footer !== ""
        x: Units.px(2)
        width: parent.width - Units.px(4)
        text: section.footer
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Units.px(12)
        color: Theme.secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
