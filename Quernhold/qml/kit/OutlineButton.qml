import QtQuick
import Quernhold

// The outlined button of secondary actions.
KitButton {
    id: button
    // The inherited foreground colour of the text.
    property color foreground: Theme.primary
    leftPadding: Units.px(14)
    rightPadding: Units.px(14)
    topPadding: Units.px(7)
    bottomPadding: Units.px(7)
    implicitWidth: leftPadding + implicitContentWidth + rightPadding
    implicitHeight: topPadding + implicitContentHeight + bottomPadding

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: Units.px(13)
        font.weight: Font.Medium
        color: button.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }

    background: Rectangle {
        radius: Units.px(8)
        color: button.pressed ? Theme.selection : button.hovered ? Theme.rowHover : "transparent"
        border.width: 1
        border.color: Theme.separator
        FocusRing {
            control: button
            innerRadius: Units.px(8)
        }
    }
}
