import QtQuick
import Quernhold

// A small turning ring shown while something starts.
Item {
    id: ring
    implicitWidth: Units.px(20)
    implicitHeight: Units.px(20)

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: Units.px(2)
        border.color: Theme.selection
    }
    Item {
        anchors.fill: parent
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Units.px(5)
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
