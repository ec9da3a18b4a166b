import QtQuick
import Quernhold

// A failed operation, in red, as the last row of a form.
Row {
    id: line
    property string text: ""
    property bool withSymbol: false
    visible: text !== ""
    spacing: 6
    width: parent ? parent.width : 0

    SymbolImage {
        visible: line.withSymbol
        symbol: "exclamationmark.triangle"
        color: "#e5484d"
        size: 12
    }
    Text {
        width: line.width - (line.withSymbol ? 24 : 0)
        text: line.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: "#e5484d"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
