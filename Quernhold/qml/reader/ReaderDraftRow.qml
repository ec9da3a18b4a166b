import QtQuick
import Quernhold

// A saved draft in its place in the conversation. The thread list's work
// brings the full draft card; until then the row shows that it is a draft
// and what it says.
Item {
    id: row
    property string snippet
    property bool isLast

    implicitHeight: line.implicitHeight + 2 * Units.px(12) + (row.isLast ? 0 : Units.px(1))
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Draft") + ", " + row.snippet

    Row {
        id: line
        y: Units.px(12)
        width: parent.width
        spacing: Units.px(12)
        Text {
            text: qsTr("Draft")
            font.pixelSize: Units.px(13.5)
            font.weight: Font.DemiBold
            color: "#d93025"
            Accessible.ignored: true
        }
        Text {
            width: Math.max(0, line.width - x)
            text: row.snippet
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Units.px(13.5)
            color: Theme.secondary
            Accessible.ignored: true
        }
    }
    Rectangle {
        visible: !row.isLast
        anchors.bottom: parent.bottom
        width: parent.width
        height: Units.px(1)
        color: Theme.separator
    }
}
