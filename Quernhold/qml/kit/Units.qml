pragma Singleton
import QtQuick
import Quernhold

// The metrics every view draws with: a design length in logical pixels,
// times the interface zoom. The zoom is applied here and nowhere else, so a
// view writes `Units.px(16)` instead of keeping a scale of its own; a binding
// that calls `px` follows the zoom, since reading `scale` inside it is seen.
QtObject {
    readonly property real scale: InterfaceZoom.scale

    function px(length: real): real {
        return length * scale
    }
}
