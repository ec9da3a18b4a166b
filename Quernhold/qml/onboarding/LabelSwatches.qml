import QtQuick
import Quernhold

// The eight label colours, the chosen one ringed in its own colour.
Row {
    id: swatches
    required property LabelsStepForm form
    spacing: Units.px(6)
    Repeater {
        model: swatches.form.palette
        KitButton {
            id: swatch
            required property string modelData
            required property int index
            readonly property color ink: swatches.form.colorOf(modelData) // qmllint disable unqualified
            readonly property bool chosen: swatches.form.colorIndex === index // qmllint disable unqualified
            objectName: "swatch-" + index
            width: Units.px(18)
            height: Units.px(18)
            text: "Label colour"
            Accessible.selectable: true
            Accessible.selected: chosen
            onClicked: swatches.form.colorIndex = index // qmllint disable unqualified
            contentItem: Item {}
            background: Item {
                Rectangle {
                    anchors.centerIn: parent
                    width: Units.px(14)
                    height: width
                    radius: width / 2
                    color: swatch.ink
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 1.5
                    border.color: swatch.chosen ? swatch.ink : "transparent"
                }
            }
        }
    }
}
