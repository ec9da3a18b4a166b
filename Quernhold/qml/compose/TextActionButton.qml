import QtQuick
import QtQuick.Controls
import Quernhold

// A borderless text button of the compose footer: the main action in
// semibold accent, the others in medium secondary; while busy a spinner
// takes the title's place and the button keeps its width.
AbstractButton {
    id: button
    property bool isProminent: false
    property bool isBusy: false
    property string help

    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    implicitWidth: label.implicitWidth + Units.px(16)
    implicitHeight: Units.px(28)
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: help
    ToolTip.visible: hovered && help !== ""
    ToolTip.text: help
    ToolTip.delay: 600

    background: Rectangle {
        radius: Units.px(7)
        color: button.hovered && button.enabled ? Theme.selection : "transparent"
    }
    contentItem: Item {
        Text {
            id: label
            anchors.centerIn: parent
            text: button.text
            textFormat: Text.PlainText
            opacity: button.isBusy ? 0 : 1
            font.pixelSize: Units.px(13)
            font.weight: button.isProminent ? Font.DemiBold : Font.Medium
            color: !button.enabled ? Theme.tertiary : button.isProminent ? Theme.accent : Theme.secondary
            Accessible.ignored: true
        }
        BusyIndicatorRing {
            anchors.centerIn: parent
            visible: button.isBusy
            width: Units.px(14)
            height: Units.px(14)
        }
    }
}
