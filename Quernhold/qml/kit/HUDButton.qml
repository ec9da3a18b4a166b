import QtQuick
import QtQuick.Controls
import Quernhold

// The button of the floating panels: a symbol, an optional title and an
// optional key cap on a rounded rectangle that lights up under the pointer.
KitButton {
    id: button
    property var title: undefined      // text, or undefined for an icon-only button
    property string symbol
    property var key: undefined        // text of the key cap, or undefined
    property bool isProminent: false
    property var help: undefined       // tooltip text, or undefined
    readonly property bool hasTitle: title !== undefined && title !== null
    readonly property color foreground: isProminent ? Theme.hudAccent : Theme.hudText
    readonly property string tooltip: Kit.hudTooltip(title, help)

    leftPadding: hasTitle ? 10 : 8
    rightPadding: hasTitle ? 10 : 8
    topPadding: Units.px(6)
    bottomPadding: Units.px(6)
    implicitWidth: leftPadding + row.implicitWidth + rightPadding
    implicitHeight: topPadding + row.implicitHeight + bottomPadding
    Accessible.name: Kit.hudAccessibleName(title, help)
    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    ToolTip.delay: 600

    contentItem: Item {
        // Dimmed while pressed, as a plain button's label is.
        opacity: button.pressed ? 0.6 : 1.0
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: Units.px(6)
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                symbol: button.symbol
                size: Units.px(13)
                color: button.foreground
            }
            Text {
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                visible: button.hasTitle
                text: button.hasTitle ? button.title : ""
                textFormat: Text.PlainText
                font.pixelSize: Units.px(13)
                font.weight: button.isProminent ? Font.DemiBold : Font.Medium
                color: button.foreground
            }
            HUDKeyCap {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.key !== undefined && button.key !== null
                key: visible ? button.key : ""
            }
        }
    }

    background: Rectangle {
        radius: Units.px(7)
        color: button.hovered ? Theme.hudFill : "transparent"
        FocusRing {
            control: button
            innerRadius: Units.px(7)
        }
    }
}
