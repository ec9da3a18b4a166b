import QtQuick
import QtQuick.Templates as T
import Quernhold

// The ring around a control the keyboard has reached (Tab, Backtab or a
// shortcut), just outside the rounded shape it is placed in; a click gives
// focus without showing it. Place it in the control's background.
Rectangle {
    id: ring
    required property T.Control control
    // The corner radius of the shape it surrounds.
    property real innerRadius: 0
    readonly property real gap: Units.px(2)

    anchors.fill: parent
    anchors.margins: -(gap + border.width)
    radius: innerRadius + gap + border.width
    visible: control.visualFocus
    color: "transparent"
    border.width: Units.px(2)
    border.color: Theme.accent
    Accessible.ignored: true
}
