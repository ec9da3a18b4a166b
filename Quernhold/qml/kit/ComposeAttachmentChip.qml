import QtQuick
import QtQuick.Controls
import Quernhold

// The chip of one attachment of the message being written: previews on
// click, removes with its cross.
Rectangle {
    id: chip
    property alias model: model
    property alias source: model.source
    signal remove()

    ComposeAttachmentChipModel { id: model }

    implicitWidth: row.implicitWidth + Units.px(18)
    implicitHeight: row.implicitHeight + Units.px(10)
    radius: Units.px(7)
    color: hover.hovered ? Theme.rowHover : Theme.selection
    ToolTip.visible: hover.hovered
    ToolTip.text: model.help
    ToolTip.delay: 600

    HoverHandler { id: hover }

    Row {
        id: row
        x: Units.px(9)
        y: Units.px(5)
        spacing: Units.px(6)
        AbstractButton {
            focusPolicy: Qt.NoFocus
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: model.filename
            Accessible.description: model.help
            onClicked: model.preview()
            contentItem: Row {
                spacing: Units.px(6)
                SymbolImage {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: model.symbol
                    size: Units.px(12.5)
                    color: Theme.accent
                }
                Text {
                    Accessible.ignored: true
                    objectName: "filename"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Units.px(180))
                    text: model.filename
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(12.5)
                    color: Theme.primary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Text {
                    Accessible.ignored: true
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.sizeText
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(12.5)
                    color: Theme.secondary
                }
            }
        }
        BusyIndicatorRing {
            visible: model.isLoading
            width: Units.px(12)
            height: width
            anchors.verticalCenter: parent.verticalCenter
        }
        AbstractButton {
            visible: !model.isLoading
            focusPolicy: Qt.NoFocus
            anchors.verticalCenter: parent.verticalCenter
            ToolTip.visible: hovered
            ToolTip.text: model.removeHelp
            Accessible.name: model.removeHelp
            hoverEnabled: true
            onClicked: chip.remove()
            contentItem: SymbolImage {
                symbol: "xmark"
                size: Units.px(9)
                color: Theme.secondary
            }
        }
    }

    AttachmentPreview {
        objectName: "attachmentPreview"
        urls: String(model.previewUrl) !== "" ? [model.previewUrl] : []
        onClosed: model.previewUrl = ""
    }
}
