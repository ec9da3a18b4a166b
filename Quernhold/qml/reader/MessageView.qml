import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quernhold

// One message of the open conversation: a one-line row, or expanded with its
// header, body, quote footer and attachment tiles. Every flag comes from the
// reader; the view keeps only whether the pointer is over it.
Item {
    id: view
    required property ThreadReaderController reader
    // The reader's scroll view: the body draws only its visible slice, and is
    // made only near the visible area.
    property Flickable flickable: null
    property MessageBodyProfile bodyProfile: null
    property AttachmentSource attachmentSource: null
    property var accountEmail: undefined
    // Bodies are made once the reader has drawn its first frame.
    property bool bodiesAllowed: true
    // The body's last height: it stands in while no web view shows the body.
    property real bodyHeight: Units.px(24)

    property string messageId
    property bool isUnread
    property bool isExpanded
    property bool isLast
    property bool isSelected
    property bool repliesOnR
    property bool isFlashed
    property bool showsQuote
    property string senderName
    property string senderEmail
    property var fromName: undefined
    property string avatarURL
    property string snippet
    property string dateText
    property bool hasAttachments
    property string recipientLine
    property var bodyHtml: undefined
    property var bodyTrimmed: undefined
    property var bodyPlain: undefined
    property var bodySnippet: undefined
    property string quoteKind
    property string quoteJumpTitle
    property string quoteJumpId
    property string quoteToggleTitle
    property string quoteToggleSymbol
    property string quoteToggleHelp
    property var attachments: []

    readonly property bool isHovering: hover.hovered
    readonly property bool showsReplyNote: reader.showsReplyNote(repliesOnR, isHovering, isSelected)
    // Within a screen of the visible area: a body there keeps its web view;
    // further away it gives it up and holds its last height.
    readonly property bool isNearVisible: {
        if (!flickable)
            return true
        void (flickable.contentY + flickable.height + flickable.contentHeight + view.height)
        const top = view.mapToItem(flickable.contentItem, 0, 0).y
        return top + view.height > flickable.contentY - flickable.height
            && top < flickable.contentY + 2 * flickable.height
    }

    implicitHeight: content.height + (view.isLast ? 0 : rule.height)
    Accessible.role: Accessible.Grouping
    Accessible.name: view.senderName

    HoverHandler {
        id: hover
        onHoveredChanged: {
            if (hovered)
                view.reader.hoverEntered(view.messageId)
            else
                view.reader.hoverLeft(view.messageId)
        }
    }
    Component.onDestruction: {
        if (view.reader)
            view.reader.hoverLeft(view.messageId)
    }

    // The highlight after a jump: on at once, fading out over half a second.
    Rectangle {
        id: flash
        objectName: "flash"
        x: -12
        width: view.width + 24
        height: view.height
        radius: Units.px(10)
        color: Theme.selection
        opacity: 0
        NumberAnimation {
            id: fadeOut
            target: flash
            property: "opacity"
            to: 0
            duration: 500
            easing.type: Easing.OutQuad
        }
    }
    onIsFlashedChanged: {
        fadeOut.stop()
        if (isFlashed)
            flash.opacity = 1
        else
            fadeOut.start()
    }
    Component.onCompleted: flash.opacity = isFlashed ? 1 : 0

    // "R replies to this message", fading in and out.
    component ReplyNote: Row {
        property bool shown
        spacing: Units.px(4)
        opacity: shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        HUDKeyCap {
            anchors.verticalCenter: parent.verticalCenter
            key: "R"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("replies to this message")
            textFormat: Text.PlainText
            font.pixelSize: Units.px(11.5)
            color: Theme.tertiary
        }
    }

    Item {
        id: content
        width: view.width
        height: view.isExpanded ? expanded.height : collapsed.height

        // Only the shown form of the message is made: a conversation opens
        // with most of its messages as rows.
        // Qt 6.4's qmllint does not see this file's ids from inside a
        // component or a delegate (a limit of the tool, not of QML).
        // qmllint disable unqualified
        Loader {
            id: collapsed
            active: !view.isExpanded
            visible: active
            width: parent.width
            sourceComponent: collapsedForm
        }
        // The collapsed row: a click expands it.
        Component {
            id: collapsedForm
            KitButton {
                objectName: "collapsedRow"
                topPadding: Units.px(12)
                bottomPadding: Units.px(12)
                leftPadding: 0
                rightPadding: 0
                text: view.senderName + ", " + view.snippet
                Accessible.description: view.dateText
                onClicked: view.reader.toggle(view.messageId)
                background: null
                contentItem: Item {
                    implicitHeight: collapsedRow.implicitHeight
                    Row {
                        id: collapsedRow
                        width: parent.width
                        spacing: Units.px(12)
                        AvatarView {
                            anchors.verticalCenter: parent.verticalCenter
                            size: Units.px(26)
                            name: view.fromName
                            email: view.senderEmail
                            imageUrl: view.avatarURL
                        }
                        Text {
                            id: collapsedName
                            anchors.verticalCenter: parent.verticalCenter
                            text: view.senderName
                            textFormat: Text.PlainText
                            font.pixelSize: Units.px(13.5)
                            font.weight: view.isUnread ? Font.Bold : Font.DemiBold
                            color: Theme.primary
                            Accessible.ignored: true
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(0, collapsedRow.width - x - Units.px(12) - collapsedTrail.width)
                            text: view.snippet
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Units.px(13.5)
                            color: Theme.secondary
                            Accessible.ignored: true
                        }
                    }
                    Row {
                        id: collapsedTrail
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Units.px(12)
                        ReplyNote {
                            anchors.verticalCenter: parent.verticalCenter
                            shown: view.showsReplyNote
                        }
                        SymbolImage {
                            visible: view.hasAttachments
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "paperclip"
                            size: Units.px(11.5)
                            color: Theme.secondary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: view.dateText
                            textFormat: Text.PlainText
                            font.pixelSize: Units.px(12.5)
                            color: Theme.secondary
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }

        Loader {
            id: expanded
            active: view.isExpanded
            visible: active
            width: parent.width
            sourceComponent: expandedForm
        }
        Component {
            id: expandedForm
            Column {
                topPadding: Units.px(20)
                bottomPadding: Units.px(20)
                spacing: Units.px(18)

                // The header: a click collapses the message.
                KitButton {
                    objectName: "header"
                    width: parent.width
                    padding: 0
                    text: view.senderName
                    Accessible.description: view.recipientLine + ", " + view.dateText
                    onClicked: view.reader.toggle(view.messageId)
                    background: null
                    contentItem: Item {
                        implicitHeight: Math.max(headerAvatar.height, names.implicitHeight)
                        AvatarView {
                            id: headerAvatar
                            size: Units.px(36)
                            name: view.fromName
                            email: view.senderEmail
                            imageUrl: view.avatarURL
                        }
                        Column {
                            id: names
                            x: headerAvatar.width + Units.px(12)
                            width: Math.max(0, parent.width - x - Units.px(12) - headerTrail.width)
                            spacing: Units.px(2)
                            Text {
                                objectName: "senderName"
                                width: parent.width
                                text: view.senderName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Units.px(14)
                                font.weight: Font.DemiBold
                                color: Theme.primary
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: "recipientLine"
                                width: parent.width
                                text: view.recipientLine
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: Units.px(12.5)
                                color: Theme.secondary
                                Accessible.ignored: true
                            }
                        }
                        Row {
                            id: headerTrail
                            anchors.right: parent.right
                            spacing: Units.px(12)
                            ReplyNote {
                                topPadding: Units.px(1)
                                shown: view.showsReplyNote
                            }
                            Text {
                                topPadding: Units.px(2)
                                text: view.dateText
                                textFormat: Text.PlainText
                                font.pixelSize: Units.px(12.5)
                                color: Theme.secondary
                                Accessible.ignored: true
                            }
                        }
                    }
                }

                // The body: made near the visible area only; elsewhere its last
                // height stands in for it.
                Item {
                    id: bodySlot
                    width: parent.width
                    height: bodyLoader.status === Loader.Ready ? bodyLoader.height : view.bodyHeight
                    Loader {
                        id: bodyLoader
                        objectName: "bodyLoader"
                        width: parent.width
                        active: view.isExpanded && view.bodiesAllowed && view.isNearVisible && view.bodyProfile !== null
                        sourceComponent: MessageBodyView {
                            width: bodySlot.width
                            bodyProfile: view.bodyProfile
                            bodyHtml: view.bodyHtml
                            bodyTrimmed: view.bodyTrimmed
                            bodyPlain: view.bodyPlain
                            snippet: view.bodySnippet
                            // The whole body unless a quote was matched and is folded.
                            showsQuote: view.quoteKind === "" || view.showsQuote
                            flickable: view.flickable
                            onImplicitHeightChanged: view.bodyHeight = implicitHeight
                        }
                    }
                }

                QuoteFooter {
                    objectName: "quoteFooter"
                    visible: view.quoteKind !== ""
                    kind: view.quoteKind
                    jumpTitle: view.quoteJumpTitle
                    jumpId: view.quoteJumpId
                    toggleTitle: view.quoteToggleTitle
                    toggleSymbol: view.quoteToggleSymbol
                    toggleHelp: view.quoteToggleHelp
                    onToggle: view.reader.toggleQuote(view.messageId)
                    onJump: messageId => view.reader.jump(messageId)
                }

                // One tile per attachment, in columns exactly a tile wide.
                Flow {
                    objectName: "tiles"
                    visible: view.attachments.length > 0
                    width: parent.width
                    spacing: Units.px(8)
                    Repeater {
                        model: view.attachments
                        AttachmentTile {
                            required property var modelData
                            width: Units.px(230)
                            source: view.attachmentSource
                            accountEmail: view.accountEmail
                            messageId: modelData.messageId
                            attachmentId: modelData.attachmentId
                            filename: modelData.filename
                            mimeType: modelData.mimeType
                            sizeBytes: modelData.sizeBytes
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified
    }

    Rectangle {
        id: rule
        visible: !view.isLast
        y: content.height
        width: view.width
        height: Units.px(1)
        color: Theme.separator
    }
}
