import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quernhold

// A list-like area with a key monitor, a text field and a combo box.
Window {
    id: window
    width: 400
    height: 300
    visible: true
    color: Theme.content
    property var received: []
    property bool consume: true

    Item {
        id: list
        objectName: "list"
        width: 200
        height: 100
        focus: true
        KeyMonitor {
            objectName: "monitor"
            handler: function(event) {
                window.received = window.received.concat([(event.isPress ? "+" : "-") + event.text])
                return window.consume
            }
            capturesEverywhere: function(event) { return event.text === " " }
        }
    }
    TextField {
        objectName: "field"
        y: 120
        width: 200
    }
    ComboBox {
        objectName: "combo"
        y: 180
        width: 200
        items: ["Receipts", "Newsletters", "News", "Travel"]
        placeholder: "Label name"
    }
    // Surfaces that take the keys while open, and one that does not.
    Popup {
        objectName: "modalPopup"
        modal: true
        width: 100
        height: 50
    }
    Menu {
        objectName: "menu"
        MenuItem { text: "Item" }
    }
    ToolTip {
        objectName: "toolTip"
        text: "Tip"
    }
}
