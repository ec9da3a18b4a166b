import QtQuick
import QtQuick.Controls
import Quernhold

// A draft message inside the open conversation: its kind, recipients, a
// preview of its own text and its time; a click continues it in the inline
// compose form.
Item {
    id: card
    required property MailStore store
    required property string messageId
    property bool isLast: false
    implicitHeight: box.height + Units.px(28) + (isLast ? 0 : 1)
    Accessible.role: Accessible.Button
    Accessible.name: cardModel.kindText + ", " + cardModel.recipients + ", " + cardModel.preview
    Accessible.onPressAction: cardModel.edit()

    DraftCardModel {
        id: cardModel
        store: card.store
        messageId: card.messageId
        isLast: card.isLast
    }

    Rectangle {
        id: box
        objectName: "draftCard"
        y: Units.px(14)
        width: card.width
        height: content.implicitHeight + Units.px(28)
        radius: Units.px(12)
        color: Theme.composer
        border.width: 1
        border.color: hover.hovered ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4) : Theme.separator

        HoverHandler { id: hover }
        TapHandler { onTapped: cardModel.edit() }
        ToolTip.visible: hover.hovered
        ToolTip.text: qsTr("Continue writing this draft")
        ToolTip.delay: 600

        Column {
            id: content
            x: Units.px(16)
            y: Units.px(14)
            width: box.width - Units.px(32)
            spacing: Units.px(8)

            Row {
                width: parent.width
                spacing: Units.px(8)
                SymbolImage {
                    id: pencil
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "pencil.line"
                    size: Units.px(13)
                    color: cardModel.isAutoDraft ? Theme.accent : "#e5484d"
                }
                Text {
                    id: kind
                    objectName: "kind"
                    anchors.verticalCenter: parent.verticalCenter
                    text: cardModel.kindText
                    font.pixelSize: Units.px(13)
                    font.weight: Font.DemiBold
                    color: pencil.color
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - pencil.width - kind.width - time.width - discard.width - Units.px(8 * 4 + 8)
                    text: cardModel.recipients
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(13)
                    color: Theme.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Row {
                    id: time
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Units.px(4)
                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: cardModel.isScheduled
                        symbol: "clock"
                        size: Units.px(12)
                        color: Theme.accent
                    }
                    Text {
                        objectName: "timeText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: cardModel.timeText
                        font.pixelSize: cardModel.isScheduled ? Units.px(12) : Units.px(12.5)
                        font.weight: cardModel.isScheduled ? Font.Medium : Font.Normal
                        color: cardModel.isScheduled ? Theme.accent : Theme.secondary
                    }
                }
                IconButton {
                    id: discard
                    anchors.verticalCenter: parent.verticalCenter
                    visible: cardModel.showsDiscard
                    width: visible ? implicitWidth : 0
                    symbol: "trash"
                    help: qsTr("Discard Draft")
                    onClicked: cardModel.discard()
                }
            }
            Text {
                width: parent.width
                text: cardModel.preview
                textFormat: Text.PlainText
                font.pixelSize: Units.px(14)
                color: Theme.primary
                wrapMode: Text.Wrap
                maximumLineCount: cardModel.previewLines
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Row {
                topPadding: Units.px(2)
                spacing: Units.px(4)
                HUDKeyCap {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.isLast
                    key: "R"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: cardModel.hint
                    font.pixelSize: Units.px(11.5)
                    color: Theme.tertiary
                }
            }
        }
    }
    Rectangle {
        visible: !card.isLast
        anchors.bottom: parent.bottom
        width: card.width
        height: 1
        color: Theme.separator
    }
}
