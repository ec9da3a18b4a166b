import QtQuick
import QtQuick.Controls
import Quernhold

// The outlined button of secondary actions.
AbstractButton {
    id: button
    // The inherited foreground colour of the text.
    property color foreground: Theme.primary
    focusPolicy: Qt.TabFocus
    leftPadding: Units.px(14)
    rightPadding: Units.px(14)
    topPadding: Units.px(7)
    bottomPadding: Units.px(7)
    implicitWidth: leftPadding + label.implicitWidth + rightPadding
    implicitHeight: topPadding + label.implicitHeight + bottomPadding
    Accessible.name: text

    contentItem: Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: Units.px(13)
        font.weight: Font.Medium
        color: button.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: Units.px(8)
        color: button.pressed ? Theme.selection : "transparent"
        border.width: 1
        border.color: Theme.separator
    }
}
