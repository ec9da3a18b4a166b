pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quernhold

// A segmented picker: one button per choice, the chosen one filled.
Row {
    id: picker
    property var choices: []   // [{value, title}]
    property string value: ""
    property string accessibleName: ""
    signal picked(string value)

    spacing: 0
    Accessible.role: Accessible.PageTabList
    Accessible.name: accessibleName

    Repeater {
        model: picker.choices
        delegate: AbstractButton {
            id: segment
            required property var modelData
            required property int index
            readonly property bool chosen: picker.value === modelData.value
            width: Math.max(64, label.implicitWidth + 20)
            height: 24
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.title
            Accessible.checkable: true
            Accessible.checked: chosen
            Accessible.onPressAction: picker.picked(modelData.value)
            onClicked: picker.picked(modelData.value)
            background: Rectangle {
                radius: 5
                color: segment.chosen ? Theme.accent : (segment.hovered ? Theme.rowHover : "transparent")
                border.width: 1
                border.color: segment.activeFocus ? Theme.accent : Theme.separator
            }
            contentItem: Text {
                id: label
                text: segment.modelData.title
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 12
                color: segment.chosen ? "white" : Theme.primary
            }
        }
    }
}
