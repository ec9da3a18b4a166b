pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quernhold

// A row's line of attachment chips: as many as fit, then "+N" for the
// conversation's other files.
Item {
    id: line
    required property MailStore store
    required property string threadId
    property var attachments: []   // maps {filename, symbol}
    property int total: 0
    readonly property int shown: AttachmentChipsFit.fit(attachments.map(a => a.filename), total, width, Units.scale)
    implicitHeight: Units.px(22)

    Row {
        spacing: Units.px(6)
        Repeater {
            model: line.shown
            delegate: AttachmentChip {
                store: line.store
                threadId: line.threadId
                filename: line.attachments[index].filename
                symbol: line.attachments[index].symbol
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: line.shown < line.total
            text: "+" + (line.total - line.shown)
            font.pixelSize: Units.px(11.5)
            font.weight: Font.Medium
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("%1 files in this conversation").arg(line.total)
            HoverHandler { id: countHover }
            ToolTip.visible: countHover.hovered
            ToolTip.text: qsTr("%1 files in this conversation").arg(line.total)
        }
    }
}
