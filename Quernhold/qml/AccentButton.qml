import QtQuick
import QtQuick.Controls
import Quernhold

// The filled button of primary actions, in the accent colour.
AbstractButton {
    id: button
    readonly property real s: InterfaceZoom.scale
    focusPolicy: Qt.TabFocus
    leftPadding: 16 * s
    rightPadding: 16 * s
    topPadding: 7 * s
    bottomPadding: 7 * s
    implicitWidth: leftPadding + label.implicitWidth + rightPadding
    implicitHeight: topPadding + label.implicitHeight + bottomPadding
    opacity: enabled ? 1.0 : 0.5
    Accessible.name: text

    contentItem: Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: 13 * button.s
        font.weight: Font.DemiBold
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 8 * button.s
        color: Theme.accent
        opacity: button.pressed ? 0.8 : 1.0
    }
}
