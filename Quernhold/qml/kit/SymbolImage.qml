import QtQuick
import Quernhold

// A symbol from the bundled icon set, drawn in one colour. `size` is the font
// size the symbol stands beside; the icon is drawn a little larger, as a glyph
// of that size would be.
Image {
    id: image
    property string symbol
    property color color: Theme.primary
    property real size: 13
    readonly property real side: Math.round(size * 1.15)
    width: side
    height: side
    sourceSize.width: side * Screen.devicePixelRatio
    sourceSize.height: side * Screen.devicePixelRatio
    source: symbol === "" ? "" : Kit.symbolSource(symbol, color)
    asynchronous: false
    smooth: true
    fillMode: Image.PreserveAspectFit
    // A picture beside a text or inside a named control: nothing to read out.
    Accessible.ignored: true
}
