import QtQuick
import Quernhold
// Delegates read the ids of this file; Qt 6.4 cannot instantiate bound
// delegates here, so qmllint's unqualified-access check is off.
// qmllint disable unqualified

// The miniature window's three title-bar buttons; they do nothing.
Row {
    id: lights
    property real u: Units.scale * 1.3
    spacing: 8 * u
    Repeater {
        model: ["#FF5F57", "#FEBC2E", "#28C840"]
        Rectangle {
            required property string modelData
            width: 12 * lights.u
            height: width
            radius: width / 2
            color: modelData
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.12)
            antialiasing: true
        }
    }
}
