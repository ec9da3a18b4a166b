import QtQuick
import Quernhold

// A small turning ring shown while something starts.
Item {
    id: ring
    readonly property real s: InterfaceZoom.scale
    implicitWidth: 20 * s
    implicitHeight: 20 * s

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 2 * ring.s
        border.color: Theme.selection
    }
    Item {
        anchors.fill: parent
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 5 * ring.s
            height: width
            radius: width / 2
            color: Theme.secondary
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: ring.visible && !Appearance.reduceMotion
        }
    }
}
