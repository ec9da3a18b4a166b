import QtQuick
import Quernhold

// The first step: Light, Dark or Auto. A tile writes the "appearance"
// setting at once and every window follows it.
Column {
    id: step
    objectName: "themeStep"
    width: parent ? parent.width : implicitWidth
    spacing: 0

    StepHeader {
        title: "Choose your look"
        message: "Light, dark, or follow your computer."
    }
    Row {
        id: tiles
        width: parent.width
        spacing: Units.px(12)
        readonly property real tileWidth: (width - 2 * spacing) / 3
        Repeater {
            model: [{ title: "Light", kind: "light" }, { title: "Dark", kind: "dark" }, { title: "Auto", kind: "system" }]
            ThemeTile {
                required property var modelData
                objectName: "themeTile-" + modelData.kind
                width: tiles.tileWidth // qmllint disable unqualified
                text: modelData.title
                kind: modelData.kind
                isSelected: Appearance.setting === modelData.kind
                onClicked: Appearance.setting = modelData.kind
            }
        }
    }
}
