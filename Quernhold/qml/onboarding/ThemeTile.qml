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
            // The sketch, clipped to the rounded frame.
            Rectangle {
                id: frame
                anchors.fill: parent
                radius: Units.px(8)
                clip: true
                color: "transparent"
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
