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
    readonly property int visibleItems: 8
    property bool deleting: false

    implicitWidth: Units.px(200)
    implicitHeight: field.implicitHeight

    Q.TextField {
        id: field
        anchors.fill: parent
        rightPadding: Units.px(28)
        leftPadding: Units.px(8)
        font.pixelSize: Units.px(13)
        color: Theme.primary
        placeholderText: box.placeholder
        Accessible.name: box.placeholder
        placeholderTextColor: Theme.tertiary
        selectionColor: Theme.accent
        selectedTextColor: "white"
        Component.onCompleted: text = box.text
        background: Rectangle {
            radius: Units.px(6)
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
        anchors.rightMargin: Units.px(2)
        anchors.verticalCenter: parent.verticalCenter
        width: Units.px(24)
        height: Units.px(24)
        symbol: "chevron.down"
        help: ""
        // The list opens from the field with the Down key as well.
        focusPolicy: Qt.NoFocus
        Accessible.name: qsTr("Suggestions")
        onClicked: list.opened ? list.close() : list.open()
    }

    Q.Popup {
        id: list
        y: box.height + Units.px(2)
        width: box.width
        padding: Units.px(4)
        height: Math.min(view.contentHeight, box.visibleItems * Units.px(24)) + 2 * padding
        background: Rectangle {
            radius: Units.px(6)
            color: Theme.hud
            border.width: 1
            border.color: Theme.hudBorder
        }
        contentItem: ListView {
            id: view
            clip: true
            model: box.items
            boundsBehavior: Flickable.StopAtBounds
            // The suggestions reach the field and the list by their ids, which
            // Qt 6.4's qmllint does not see from inside a delegate.
            delegate: Rectangle {
                id: choice
                required property string modelData
                width: view.width // qmllint disable unqualified
                height: Units.px(24)
                radius: Units.px(4)
                color: hover.hovered ? Theme.rowHover : "transparent"
                Text {
                    Accessible.ignored: true
                    anchors.verticalCenter: parent.verticalCenter
                    x: Units.px(8)
                    text: choice.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(13)
                    color: Theme.primary
                }
                Accessible.role: Accessible.ListItem
                Accessible.name: choice.modelData
                Accessible.onPressAction: choice.pick()
                function pick() {
                    box.text = choice.modelData // qmllint disable unqualified
                    list.close() // qmllint disable unqualified
                }
                HoverHandler { id: hover }
                TapHandler {
                    onTapped: choice.pick()
                }
            }
        }
    }
}
