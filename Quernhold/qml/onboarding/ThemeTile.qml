import QtQuick
import Quernhold

// One choice of look: its sketch with a border (the accent when chosen),
// and its caption.
KitButton {
    id: tile
    property string kind // "light", "dark" or "system"
    property bool isSelected: false
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: isSelected
    implicitHeight: content.implicitHeight

    contentItem: Column {
        id: content
        spacing: Units.px(8)
        Item {
            width: parent.width
            height: Units.px(74)
            // The sketch. A clip would cut it square, so the corners
            // outside the rounded frame are covered in the panel's colour:
            // a ring whose inner edge is the frame and whose outer part lies
            // on the panel (a plain rectangle, so a change of look repaints
            // nothing on the processor).
            Item {
                id: frame
                anchors.fill: parent
                clip: true
                Row {
                    anchors.fill: parent
                    ThemeSketch {
                        visible: tile.kind !== "dark"
                        isDark: false
                        width: tile.kind === "system" ? parent.width / 2 : parent.width
                        height: parent.height
                    }
                    ThemeSketch {
                        visible: tile.kind !== "light"
                        isDark: true
                        width: tile.kind === "system" ? parent.width / 2 : parent.width
                        height: parent.height
                    }
                }
            }
            Rectangle {
                objectName: "tileCorners"
                readonly property real inner: Units.px(8)
                x: -inner
                y: -inner
                width: parent.width + 2 * inner
                height: parent.height + 2 * inner
                radius: 2 * inner
                color: "transparent"
                border.width: inner
                border.color: PanelColor.background
                antialiasing: true
            }
            Rectangle {
                anchors.fill: parent
                radius: Units.px(8)
                color: "transparent"
                border.width: tile.isSelected ? 2 : 1
                border.color: tile.isSelected ? Theme.accent : PanelColor.line
            }
            FocusRing {
                control: tile
                innerRadius: Units.px(8)
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: tile.text
            textFormat: Text.PlainText
            font.pixelSize: Units.px(12)
            font.weight: tile.isSelected ? Font.DemiBold : Font.Normal
            color: tile.isSelected ? Theme.primary : Theme.secondary
            Accessible.ignored: true
        }
    }
}
