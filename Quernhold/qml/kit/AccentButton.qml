import QtQuick
import QtQuick.Controls
import Quernhold

// The filled button of primary actions, in the accent colour.
AbstractButton {
    id: button
    focusPolicy: Qt.TabFocus
    leftPadding: Units.px(16)
    rightPadding: Units.px(16)
    topPadding: Units.px(7)
    bottomPadding: Units.px(7)
    implicitWidth: leftPadding + label.implicitWidth + rightPadding
    implicitHeight: topPadding + label.implicitHeight + bottomPadding
    opacity: enabled ? 1.0 : 0.5
    Accessible.name: text

    contentItem: Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: Units.px(13)
        font.weight: Font.DemiBold
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: Units.px(8)
        color: Theme.accent
        opacity: button.pressed ? 0.8 : 1.0
    }
}
