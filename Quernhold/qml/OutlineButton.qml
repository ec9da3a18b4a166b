import QtQuick
import QtQuick.Controls
import Quernhold

// The outlined button of secondary actions.
AbstractButton {
    id: button
    readonly property real s: InterfaceZoom.scale
    // The inherited foreground colour of the text.
    property color foreground: Theme.primary
    focusPolicy: Qt.TabFocus
    leftPadding: 14 * s
    rightPadding: 14 * s
    topPadding: 7 * s
    bottomPadding: 7 * s
    implicitWidth: leftPadding + label.implicitWidth + rightPadding
    implicitHeight: topPadding + label.implicitHeight + bottomPadding
    Accessible.name: text

    contentItem: Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: 13 * button.s
        font.weight: Font.Medium
        color: button.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 8 * button.s
        color: button.pressed ? Theme.selection : "transparent"
        border.width: 1
        border.color: Theme.separator
    }
}
