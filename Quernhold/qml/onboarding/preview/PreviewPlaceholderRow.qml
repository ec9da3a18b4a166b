import QtQuick
import Quernhold

// A row of the miniature inbox without text: two grey bars of given lengths.
Item {
    id: bars
    property real fromLength
    property real subjectLength
    property real u: Units.scale * 1.3

    implicitHeight: 7 * u + 22 * u
    Row {
        x: 16 * bars.u
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10 * bars.u
        Item { width: 6 * bars.u; height: 1 }
        Item {
            width: 120 * bars.u
            height: 7 * bars.u
            Rectangle {
                width: bars.fromLength * bars.u
                height: parent.height
                radius: 3 * bars.u
                color: Theme.selection
            }
        }
        Rectangle {
            width: bars.subjectLength * bars.u
            height: 7 * bars.u
            radius: 3 * bars.u
            color: Theme.selection
            opacity: 0.6
        }
    }
}
