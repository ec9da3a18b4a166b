import QtQuick
import QtQuick.Controls as Q
import Quernhold

// An editable text field with a drop-down list of suggestions and type-ahead
// completion. `text` follows every keystroke, completion and pick.
Item {
    id: box
    property string text
    property var items: []
    property string placeholder
    readonly property real s: InterfaceZoom.scale
    readonly property int visibleItems: 8
    property bool deleting: false

    implicitWidth: 200 * s
    implicitHeight: field.implicitHeight

    Q.TextField {
        id: field
        anchors.fill: parent
        rightPadding: 28 * box.s
        leftPadding: 8 * box.s
        font.pixelSize: 13 * box.s
        color: Theme.primary
        placeholderText: box.placeholder
        placeholderTextColor: Theme.tertiary
        selectionColor: Theme.accent
        selectedTextColor: "white"
        Component.onCompleted: text = box.text
        background: Rectangle {
            radius: 6 * box.s
            color: Theme.content
            border.width: 1
            border.color: field.activeFocus ? Theme.accent : Theme.separator
        }
        Keys.onPressed: event => {
            box.deleting = event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete
            if (event.key === Qt.Key_Down && !list.opened) {
                list.open()
                event.accepted = true
            }
        }
        onTextEdited: {
            const completion = Kit.complete(text, box.items, box.deleting)
            if (completion !== null) {
                text = completion.text
                select(completion.selectionStart, text.length)
            }
            box.text = text
        }
    }
    // An outside change reaches the field; an equal text leaves caret and selection alone.
    onTextChanged: if (field.text !== text) field.text = text

    IconButton {
        anchors.right: parent.right
        anchors.rightMargin: 2 * box.s
        anchors.verticalCenter: parent.verticalCenter
        width: 24 * box.s
        height: 24 * box.s
        symbol: "chevron.down"
        help: ""
        onClicked: list.opened ? list.close() : list.open()
    }

    Q.Popup {
        id: list
        y: box.height + 2 * box.s
        width: box.width
        padding: 4 * box.s
        height: Math.min(view.contentHeight, box.visibleItems * 24 * box.s) + 2 * padding
        background: Rectangle {
            radius: 6 * box.s
            color: Theme.hud
            border.width: 1
            border.color: Theme.hudBorder
        }
        contentItem: ListView {
            id: view
            clip: true
            model: box.items
            boundsBehavior: Flickable.StopAtBounds
            delegate: Rectangle {
                required property string modelData
                width: view.width
                height: 24 * box.s
                radius: 4 * box.s
                color: hover.hovered ? Theme.rowHover : "transparent"
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 8 * box.s
                    text: modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 13 * box.s
                    color: Theme.primary
                }
                HoverHandler { id: hover }
                TapHandler {
                    onTapped: {
                        box.text = modelData
                        list.close()
                    }
                }
            }
        }
    }
}
