import QtQuick
import QtQuick.Controls
import Quernhold

// Under a reply's body: what was folded away, the way to unfold it, and for a
// quote of earlier messages a link to the most recent of them.
Row {
    id: footer
    property string kind            // "earlier" or "unmatched"
    property string jumpTitle
    property string jumpId
    property string toggleTitle
    property string toggleSymbol
    property string toggleHelp
    signal toggle()
    signal jump(string messageId)

    spacing: Units.px(6)

    component QuoteLink: KitButton {
        id: link
        property string symbol
        property string help
        padding: 0
        ToolTip.visible: hovered
        ToolTip.text: help
        ToolTip.delay: 600
        Accessible.description: help
        contentItem: Row {
            spacing: Units.px(5)
            opacity: link.pressed ? 0.6 : 1
            SymbolImage {
                visible: link.symbol !== ""
                anchors.verticalCenter: parent.verticalCenter
                symbol: link.symbol
                size: Units.px(10.5)
                color: Theme.secondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: link.text
                textFormat: Text.PlainText
                font.pixelSize: Units.px(12.5)
                color: Theme.secondary
                Accessible.ignored: true
            }
        }
        background: null
    }

    QuoteLink {
        objectName: "quoteJump"
        visible: footer.kind === "earlier" && footer.jumpId !== ""
        text: footer.jumpTitle
        symbol: "arrow.turn.left.up"
        help: qsTr("Go to the quoted message")
        onClicked: footer.jump(footer.jumpId)
    }
    Text {
        visible: footer.kind === "earlier" && footer.jumpId !== ""
        anchors.verticalCenter: parent.verticalCenter
        text: "·"
        font.pixelSize: Units.px(12.5)
        color: Theme.tertiary
        Accessible.ignored: true
    }
    QuoteLink {
        objectName: "quoteToggle"
        text: footer.toggleTitle
        symbol: footer.toggleSymbol
        help: footer.toggleHelp
        onClicked: footer.toggle()
    }
}
