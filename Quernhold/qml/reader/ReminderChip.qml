import QtQuick
import QtQuick.Controls
import Quernhold

// The conversation's pending reminder in the toolbar, with a cross that
// removes it.
Rectangle {
    id: chip
    property string text
    property string symbol
    signal remove()

    implicitWidth: row.implicitWidth + 2 * Units.px(9)
    implicitHeight: row.implicitHeight + 2 * Units.px(4)
    radius: height / 2
    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
    Accessible.role: Accessible.StaticText
    Accessible.name: chip.text

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Units.px(5)
        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            symbol: chip.symbol
            size: Units.px(12)
            color: Theme.accent
        }
        Text {
            objectName: "reminderText"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            textFormat: Text.PlainText
            font.pixelSize: Units.px(12)
            font.weight: Font.Medium
            color: Theme.accent
            Accessible.ignored: true
        }
        KitButton {
            objectName: "removeReminder"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Remove reminder")
            padding: 0
            implicitWidth: Units.px(12)
            implicitHeight: Units.px(12)
            ToolTip.visible: hovered
            ToolTip.text: text
            ToolTip.delay: 600
            onClicked: chip.remove()
            contentItem: SymbolImage {
                symbol: "xmark"
                size: Units.px(9)
                color: Theme.accent
            }
            background: null
        }
    }
}
