import QtQuick
import Quernhold

// The filled button of primary actions, in the accent colour.
KitButton {
    id: button
    leftPadding: Units.px(16)
    rightPadding: Units.px(16)
    topPadding: Units.px(7)
    bottomPadding: Units.px(7)
    implicitWidth: leftPadding + implicitContentWidth + rightPadding
    implicitHeight: topPadding + implicitContentHeight + bottomPadding
    opacity: enabled ? 1.0 : 0.5

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: Units.px(13)
        font.weight: Font.DemiBold
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: Units.px(8)
            // A little darker under the pointer; the fill dims while pressed.
            color: button.hovered && !button.pressed ? Qt.darker(Theme.accent, 1.12) : Theme.accent
            opacity: button.pressed ? 0.8 : 1.0
        }
        FocusRing {
            control: button
            innerRadius: Units.px(8)
        }
    }
}
