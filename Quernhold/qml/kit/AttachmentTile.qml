import QtQuick
import QtQuick.Controls
import Quernhold

// The tile of one received attachment under an expanded message: a click
// previews it; its menu opens, copies, links to or saves the file.
AbstractButton {
    id: tile
    property alias model: model
    property alias source: model.source
    property alias accountEmail: model.accountEmail
    property alias messageId: model.messageId
    property alias attachmentId: model.attachmentId
    property alias filename: model.filename
    property alias mimeType: model.mimeType
    property alias sizeBytes: model.sizeBytes

    AttachmentTileModel { id: model }

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    padding: Units.px(10)
    width: Units.px(230)
    implicitWidth: Units.px(230)
    ToolTip.visible: hovered
    ToolTip.text: model.help
    ToolTip.delay: 600
    Accessible.name: model.filename
    Accessible.description: model.help
    onClicked: model.open()

    // The fill and the mark follow the pointer smoothly.
    property real hoverAmount: hovered ? 1 : 0
    Behavior on hoverAmount { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

    contentItem: Row {
        spacing: Units.px(10)
        Item {
            width: Units.px(28)
            height: Math.max(names.height, width)
            anchors.verticalCenter: parent.verticalCenter
            SymbolImage {
                anchors.centerIn: parent
                symbol: model.symbol
                size: Units.px(15)
                color: Theme.accent
            }
        }
        Column {
            id: names
            spacing: Units.px(1)
            anchors.verticalCenter: parent.verticalCenter
            width: tile.availableWidth - Units.px(28) - 2 * Units.px(10) - mark.width
            Text {
                Accessible.ignored: true
                objectName: "filename"
                width: parent.width
                text: model.filename
                textFormat: Text.PlainText
                font.pixelSize: Units.px(12)
                font.weight: Font.Medium
                color: Theme.primary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Text {
                Accessible.ignored: true
                text: model.sizeText
                textFormat: Text.PlainText
                font.pixelSize: Units.px(10)
                color: Theme.secondary
            }
        }
        Item {
            id: mark
            width: Units.px(16)
            height: width
            anchors.verticalCenter: parent.verticalCenter
            BusyIndicatorRing {
                anchors.centerIn: parent
                width: parent.width
                height: parent.height
                visible: model.isDownloading
            }
            SymbolImage {
                anchors.centerIn: parent
                symbol: "eye"
                size: Units.px(11)
                color: Theme.secondary
                visible: !model.isDownloading
                opacity: tile.hoverAmount
            }
        }
    }

    background: Rectangle {
        radius: Units.px(10)
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1 * (0.5 + 0.3 * tile.hoverAmount))
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    Menu {
        id: menu
        MenuItem { text: "Preview"; icon.source: Kit.symbolSource("eye", Theme.primary); onTriggered: model.open() }
        MenuItem {
            text: "Open With Default App"
            icon.source: Kit.symbolSource("arrow.up.forward.app", Theme.primary)
            onTriggered: model.openWithDefaultApp()
        }
        MenuItem { text: "Copy"; icon.source: Kit.symbolSource("doc.on.doc", Theme.primary); onTriggered: model.copy() }
        MenuSeparator {}
        MenuItem {
            text: "Open Link in Browser"
            icon.source: Kit.symbolSource("globe", Theme.primary)
            visible: String(model.link) !== ""
            height: visible ? implicitHeight : 0
            onTriggered: model.openLink()
        }
        MenuItem {
            text: "Copy Link"
            icon.source: Kit.symbolSource("link", Theme.primary)
            visible: String(model.link) !== ""
            height: visible ? implicitHeight : 0
            onTriggered: model.copyLink()
        }
        MenuSeparator { visible: String(model.link) !== ""; height: visible ? implicitHeight : 0 }
        MenuItem {
            text: "Save to Downloads"
            icon.source: Kit.symbolSource("arrow.down.circle", Theme.primary)
            onTriggered: model.saveToDownloads()
        }
    }

    Connections {
        target: model
        function onConfirmOpenRequested(path) {
            confirm.path = path
            confirm.open()
        }
    }

    Dialog {
        id: confirm
        property string path
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Open “" + model.filename + "”?"
        standardButtons: Dialog.Open | Dialog.Cancel
        Label {
            text: "This file can run programs on this computer. Open it only if you trust its sender."
            wrapMode: Text.WordWrap
            width: Units.px(320)
        }
        onAccepted: model.confirmOpen(path)
    }

    AttachmentPreview {
        objectName: "attachmentPreview"
        urls: String(model.previewUrl) !== "" ? [model.previewUrl] : []
        onClosed: model.previewUrl = ""
    }
}
