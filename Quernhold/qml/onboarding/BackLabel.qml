import QtQuick
import Quernhold

// The Back button's label: the chevron, then the title in the footer's font.
Row {
    id: label
    property string title
    property color color: Theme.secondary
    spacing: Units.px(4)
    SymbolImage {
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.left"
        size: Units.px(11)
        color: label.color
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: label.title
        textFormat: Text.PlainText
        font.pixelSize: Units.px(13)
        color: label.color
        Accessible.ignored: true
    }
}
