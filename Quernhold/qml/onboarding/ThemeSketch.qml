import QtQuick
import Quernhold

// A miniature mail window in a fixed look: a sidebar strip and four rows,
// the first two unread. Its greys do not follow the application's look.
Rectangle {
    id: sketch
    property bool isDark: false
    color: Qt.rgba(isDark ? 0.04 : 1, isDark ? 0.04 : 1, isDark ? 0.04 : 1, 1)
    readonly property color barColor: isDark ? Qt.rgba(0.22, 0.22, 0.22, 1) : Qt.rgba(0.86, 0.86, 0.86, 1)
    Accessible.ignored: true

    Rectangle {
        id: strip
        width: Units.px(18)
        height: parent.height
        color: sketch.isDark ? Qt.rgba(0.09, 0.09, 0.09, 1) : Qt.rgba(0.96, 0.96, 0.96, 1)
    }
    Column {
        x: strip.width + Units.px(8)
        y: Units.px(8)
        width: parent.width - strip.width - Units.px(16)
        spacing: Units.px(6)
        Repeater {
            model: 4
            Row {
                id: sketchRow
                required property int index
                width: parent.width
                spacing: Units.px(4)
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.px(4)
                    height: width
                    radius: width / 2
                    color: sketchRow.index < 2 ? Theme.accent : "transparent"
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.px(18)
                    height: Units.px(4)
                    radius: height / 2
                    color: sketch.barColor // qmllint disable unqualified
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, parent.width - Units.px(4 + 18 + 8))
                    height: Units.px(4)
                    radius: height / 2
                    color: sketch.barColor // qmllint disable unqualified
                    opacity: 0.6
                }
            }
        }
    }
}
