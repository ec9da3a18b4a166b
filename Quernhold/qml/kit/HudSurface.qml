import QtQuick
import Quernhold

// The floating-panel look behind any content: a filled, bordered, shadowed
// rounded panel exactly the content's size (callers inset their content).
Item {
    id: surface
    property real cornerRadius: 12
    default property alias content: holder.data
    readonly property real radius: Units.px(cornerRadius)
    // The shadow does not scale with the zoom.
    readonly property real shadowBlur: 18
    readonly property real shadowOffset: 8
    readonly property int shadowBorder: Math.ceil(radius + 2 * shadowBlur)
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    BorderImage {
        x: -2 * surface.shadowBlur
        y: -2 * surface.shadowBlur + surface.shadowOffset
        width: surface.width + 4 * surface.shadowBlur
        height: surface.height + 4 * surface.shadowBlur
        source: "image://shadow/" + surface.radius.toFixed(2) + "/" + surface.shadowBlur
        border { left: surface.shadowBorder; right: surface.shadowBorder; top: surface.shadowBorder; bottom: surface.shadowBorder }
        opacity: 0.16
    }
    Rectangle {
        anchors.fill: parent
        radius: surface.radius
        color: Theme.hud
        antialiasing: true
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    Rectangle {
        anchors.fill: parent
        radius: surface.radius
        color: "transparent"
        border.width: 1
        border.color: Theme.hudBorder
        antialiasing: true
    }
}
