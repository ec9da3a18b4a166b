import QtQuick
import QtQuick.Controls
import Quernhold

// One file of a thread row's chip line: a click fetches it and opens the
// preview; the symbol turns into a spinner while it downloads.
KitButton {
    id: chip
    required property MailStore store
    required property string threadId
    required property int index
    required property string filename
    required property string symbol

    padding: 0
    implicitWidth: AttachmentChipsFit.chipWidth(filename, Units.scale)
    implicitHeight: Units.px(22)
    text: filename
    Accessible.name: qsTr("Quick Look %1").arg(filename)
    ToolTip.visible: hovered
    ToolTip.text: qsTr("Quick Look %1").arg(filename)
    ToolTip.delay: 600
    onClicked: chipModel.open()

    AttachmentChipModel {
        id: chipModel
        store: chip.store
        threadId: chip.threadId
        index: chip.index
    }
    // The preview window exists only while it shows the file.
    // A loaded component reaches this file's ids (qmllint cannot tell).
    // qmllint disable unqualified
    Loader {
        active: chipModel.hasPreview
        sourceComponent: AttachmentPreview {
            urls: [chipModel.previewUrl]
            onClosed: chipModel.previewUrl = ""
        }
    }
    // qmllint enable unqualified

    contentItem: Row {
        leftPadding: Units.px(7)
        rightPadding: Units.px(7)
        spacing: Units.px(5)
        Item {
            width: Units.px(14)
            height: chip.height
            SymbolImage {
                anchors.centerIn: parent
                visible: !chipModel.isDownloading
                symbol: chip.symbol
                size: Units.px(11)
                color: Theme.accent
            }
            BusyIndicatorRing {
                anchors.centerIn: parent
                visible: chipModel.isDownloading
                width: Units.px(11)
                height: Units.px(11)
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: chip.width - Units.px(7 + 14 + 5 + 7)
            text: chip.filename
            textFormat: Text.PlainText
            font.pixelSize: Units.px(11.5)
            color: Theme.primary
            opacity: 0.85
            elide: Text.ElideMiddle
            maximumLineCount: 1
            Accessible.ignored: true
        }
    }
    background: Rectangle {
        radius: Units.px(6)
        color: Theme.tertiary
        opacity: chip.hovered ? 0.8 * 0.5 : 0.45 * 0.5
    }
}
