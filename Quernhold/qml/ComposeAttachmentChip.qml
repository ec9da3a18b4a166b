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
    readonly property real s: InterfaceZoom.scale

    ComposeAttachmentChipModel { id: model }

    implicitWidth: row.implicitWidth + 18 * s
    implicitHeight: row.implicitHeight + 10 * s
    radius: 7 * s
    color: hover.hovered ? Theme.rowHover : Theme.selection
    ToolTip.visible: hover.hovered
    ToolTip.text: model.help
    ToolTip.delay: 600

    HoverHandler { id: hover }

    Row {
        id: row
        x: 9 * chip.s
        y: 5 * chip.s
        spacing: 6 * chip.s
        AbstractButton {
            focusPolicy: Qt.NoFocus
            anchors.verticalCenter: parent.verticalCenter
            onClicked: model.preview()
            contentItem: Row {
                spacing: 6 * chip.s
                SymbolImage {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: model.symbol
                    size: 12.5 * chip.s
                    color: Theme.accent
                }
                Text {
                    objectName: "filename"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 180 * chip.s)
                    text: model.filename
                    textFormat: Text.PlainText
                    font.pixelSize: 12.5 * chip.s
                    color: Theme.primary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.sizeText
                    textFormat: Text.PlainText
                    font.pixelSize: 12.5 * chip.s
                    color: Theme.secondary
                }
            }
        }
        BusyIndicatorRing {
            visible: model.isLoading
            width: 12 * chip.s
            height: width
            anchors.verticalCenter: parent.verticalCenter
        }
        AbstractButton {
            visible: !model.isLoading
            focusPolicy: Qt.NoFocus
            anchors.verticalCenter: parent.verticalCenter
            ToolTip.visible: hovered
            ToolTip.text: model.removeHelp
            hoverEnabled: true
            onClicked: chip.remove()
            contentItem: SymbolImage {
                symbol: "xmark"
                size: 9 * chip.s
                color: Theme.secondary
            }
        }
    }

    AttachmentPreview {
        objectName: "attachmentPreview"
        urls: model.previewUrl.toString() !== "" ? [model.previewUrl] : []
        onClosed: model.previewUrl = ""
    }
}
