pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls as Q
import Quernhold

// A pop-up picker over fixed choices ([{value, title}]). Drawn in the theme's
// colours: the control style's own palette knows nothing of dark mode.
// `zoom` scales its lengths where a view draws at the interface zoom.
Q.ComboBox {
    id: picker
    property var choices: []
    property string value: ""
    property string accessibleName: ""
    property real zoom: 1
    signal picked(string value)

    model: choices
    textRole: "title"
    valueRole: "value"
    implicitWidth: 160 * zoom
    implicitHeight: 26 * zoom
    font.pixelSize: 12 * zoom
    // Looked up again when the choices arrive: a lookup made before the model
    // is set finds nothing and would leave the picker blank.
    currentIndex: picker.count > 0 ? indexOfValue(value) : -1
    onActivated: index => picker.picked(choices[index].value)
    Accessible.role: Accessible.ComboBox
    Accessible.name: accessibleName
    Accessible.description: displayText

    contentItem: Text {
        leftPadding: 8 * picker.zoom
        rightPadding: 4 * picker.zoom
        text: picker.displayText
        textFormat: Text.PlainText
        font: picker.font
        color: picker.enabled ? Theme.primary : Theme.tertiary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: SymbolImage {
        x: picker.width - width - 8 * picker.zoom
        anchors.verticalCenter: picker.verticalCenter
        symbol: "chevron.down"
        size: 10 * picker.zoom
        color: picker.enabled ? Theme.secondary : Theme.tertiary
    }
    background: Rectangle {
        radius: 5 * picker.zoom
        color: picker.pressed || picker.hovered ? Theme.rowHover : Theme.content
        border.width: 1
        border.color: picker.visualFocus ? Theme.accent : Theme.separator
    }
    delegate: Q.ItemDelegate {
        id: choice
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        height: 24 * picker.zoom
        highlighted: picker.highlightedIndex === index
        contentItem: Text {
            text: choice.modelData.title
            textFormat: Text.PlainText
            font: picker.font
            color: choice.highlighted ? "white" : Theme.hudText
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4 * picker.zoom
            color: choice.highlighted ? Theme.accent : "transparent"
        }
    }
    popup: Q.Popup {
        y: picker.height + 2 * picker.zoom
        width: picker.width
        implicitHeight: contentItem.implicitHeight + 2 * padding
        padding: 4 * picker.zoom
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: picker.popup.visible ? picker.delegateModel : null
            currentIndex: picker.highlightedIndex
        }
        background: Rectangle {
            radius: 6 * picker.zoom
            color: Theme.hud
            border.width: 1
            border.color: Theme.hudBorder
        }
    }
}
