import QtQuick
import Quernhold

// A centred placeholder in place of an empty list.
Column {
    id: empty
    property string symbol: ""
    property string title: ""
    property string message: ""
    width: parent ? parent.width : 0
    topPadding: 10
    bottomPadding: 10
    spacing: 4

    SymbolImage {
        anchors.horizontalCenter: parent.horizontalCenter
        symbol: empty.symbol
        size: 20
        color: Theme.tertiary
    }
    Item { width: 1; height: 2 }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: empty.title
        wrapMode: Text.Wrap
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.primary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        width: parent.width - 24
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        text: empty.message
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
