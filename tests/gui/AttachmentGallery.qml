import QtQuick
import QtQuick.Window
import Quernhold

// Attachment tiles and a compose chip as a message and the composer hold them.
Window {
    id: gallery
    property AttachmentSource source
    property alias tile: tile
    property alias longTile: longTile
    property alias chip: chip
    width: Math.max(column.implicitWidth, Units.px(300)) + Units.px(48)
    height: column.implicitHeight + Units.px(48)
    color: Theme.content
    visible: true

    Column {
        id: column
        x: Units.px(24)
        y: Units.px(24)
        spacing: Units.px(12)
        AttachmentTile {
            id: tile
            source: gallery.source
            accountEmail: "ann@example.com"
            messageId: "18c0ffee"
            attachmentId: "ANGjdJ"
            filename: "red.png"
            mimeType: "image/png"
            sizeBytes: 1234
        }
        AttachmentTile {
            id: longTile
            source: gallery.source
            filename: "Quarterly report for the whole northern region, final version.pdf"
            mimeType: "application/pdf"
            sizeBytes: 2400000
        }
        ComposeAttachmentChip {
            id: chip
            source: gallery.source
        }
    }
}
