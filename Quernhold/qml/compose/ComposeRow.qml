import QtQuick
import Quernhold

// One labelled row of the compose form: the label in a fixed box, then the
// row's content, with the divider along its bottom edge.
Item {
    id: row
    property string label
    default property alias content: holder.data

    width: parent ? parent.width : 0
    height: visible ? Units.px(36) : 0

    Text {
        id: labelText
        x: Units.px(14)
        width: Units.px(52)
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        font.pixelSize: Units.px(13)
        color: Theme.secondary
        Accessible.ignored: true
    }
    Item {
        id: holder
        x: labelText.x + labelText.width + Units.px(8)
        width: row.width - x - Units.px(8)
        height: row.height
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: Units.px(1)
        color: Theme.separator
    }
}
