import QtQuick
import Quernhold

// Where the inline reply's form goes. The compose form comes with the
// compose work; until then this box stands in its place and size.
Rectangle {
    id: slot
    // "<draft uuid>-<revision>": a new identity is a new form.
    property string identity
    implicitHeight: Units.px(160)
    radius: Units.px(12)
    color: Theme.composer
    border.width: 1
    border.color: Theme.separator
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Reply")

    Text {
        x: Units.px(16)
        y: Units.px(14)
        text: qsTr("Reply")
        font.pixelSize: Units.px(14)
        color: Theme.tertiary
        Accessible.ignored: true
    }
}
