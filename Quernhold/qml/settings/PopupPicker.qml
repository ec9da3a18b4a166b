import QtQuick
import QtQuick.Controls as Q

// A pop-up picker over fixed choices ([{value, title}]).
Q.ComboBox {
    id: picker
    property var choices: []
    property string value: ""
    property string accessibleName: ""
    signal picked(string value)

    model: choices
    textRole: "title"
    valueRole: "value"
    implicitWidth: 160
    implicitHeight: 26
    font.pixelSize: 12
    currentIndex: indexOfValue(value)
    onActivated: index => picker.picked(choices[index].value)
    Accessible.role: Accessible.ComboBox
    Accessible.name: accessibleName
    Accessible.description: displayText
}
