import QtQuick
import Quernhold

// A label on a row of the preview's miniature inbox: a dot and the name on a
// tinted capsule, always at its natural size.
Rectangle {
    id: chip
    property string name
    property color labelColor
    // The miniature window's length factor (zoom times 1.3).
    property real u: Units.scale * 1.3

    implicitWidth: row.implicitWidth + 14 * u
    implicitHeight: row.implicitHeight + 4 * u
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Qt.rgba(labelColor.r, labelColor.g, labelColor.b, 0.14)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5 * chip.u
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6 * chip.u
            height: width
            radius: width / 2
            color: chip.labelColor
        }
        Text {
            text: chip.name
            textFormat: Text.PlainText
            font.pixelSize: 10.5 * chip.u
            font.weight: Font.Medium
            color: Theme.secondary
        }
    }
}
