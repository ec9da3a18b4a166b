import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quernhold

// The open conversation: the toolbar over one scrolling column of the
// subject, the spam warning, every message (or draft), the inline reply and
// the reply prompt. Made afresh for each opened thread; all its state and
// decisions live in its ThreadReaderController, and it carries out the
// controller's scroll intents.
Item {
    id: readerView
    required property MailStore store
    required property string threadId
    // Where attachment copies come from; the account's own unless set.
    property AttachmentSource attachmentSource: null
    readonly property alias controller: readerController
    readonly property alias flickable: flick
    // Bodies are made once the reader has drawn its first frame.
    property bool hasDrawn: false

    ThreadReaderController {
        id: readerController
        store: readerView.store
        threadId: readerView.threadId
        attachmentSource: readerView.attachmentSource
        onIsLoadedChanged: appearing.start()
        onScrollRequested: (target, edge, motion) => readerView.scrollTo(target, edge, motion)
    }
    Component.onCompleted: appearing.start()
    // The first expansion and scroll wait for the rows' first layout.
    Timer {
        id: appearing
        interval: 0
        onTriggered: readerView.appearWhenLoaded()
    }

    function appearWhenLoaded() {
        if (readerController.isLoaded)
            readerController.appear()
    }

    Connections {
        target: readerView.Window.window
        enabled: !readerView.hasDrawn
        function onFrameSwapped() { readerView.hasDrawn = true }
    }

    // ---- scrolling ----
    property bool isScrolling: false

    function blockOf(target: string): Item {
        if (target === "composer" && readerController.hasComposeAnchor) {
            for (let i = 0; i < entries.count; ++i) {
                const entry = entries.itemAt(i)
                if (entry && entry.composerFollows)
                    return entry.composerBlock
            }
            return null
        }
        if (target === "composer" || target === "composer-end")
            return endSlot
        const row = readerController.messages.rowOf(target)
        return row < 0 ? null : entries.itemAt(row)
    }

    function scrollTo(target: string, edge: int, motion: int) {
        column.forceLayout()
        const block = blockOf(target)
        if (!block)
            return
        const top = block.mapToItem(column, 0, 0).y
        let y = edge === ThreadReaderController.Top ? top : top + block.height - flick.height
        y = Math.max(0, Math.min(y, flick.contentHeight - flick.height))
        scrollAnimation.stop()
        if (motion === ThreadReaderController.None) {
            isScrolling = true
            flick.contentY = y
            isScrolling = false
        } else {
            scrollAnimation.to = y
            scrollAnimation.duration = motion === ThreadReaderController.Quick ? 220 : 500
            scrollAnimation.start()
        }
    }

    NumberAnimation {
        id: scrollAnimation
        target: flick
        property: "contentY"
        easing.type: Easing.OutCubic
    }

    DetailHeader {
        id: header
        objectName: "detailHeader"
        width: parent.width
        toolbar: readerController.toolbar
        store: readerView.store
        threadId: readerView.threadId
    }

    Flickable {
        id: flick
        objectName: "readerScroll"
        y: header.height
        width: parent.width
        height: parent.height - header.height
        contentWidth: width
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // Any move that is not ours is the user's: the first scroll's hold ends.
        onContentYChanged: {
            if (!readerView.isScrolling && !scrollAnimation.running)
                readerController.userScrolled()
        }

        Column {
            id: column
            readonly property real inner: width - leftPadding - rightPadding
            width: Math.min(flick.width, Units.px(920))
            leftPadding: Units.px(40)
            rightPadding: Units.px(40)
            topPadding: Units.px(6)
            bottomPadding: Units.px(48)

            // Keeps the first scroll's message at the top while the bodies
            // above it report their heights.
            onHeightChanged: {
                if (readerController.pinnedTarget !== "") {
                    readerView.isScrolling = true
                    const block = readerView.blockOf(readerController.pinnedTarget)
                    if (block)
                        flick.contentY = Math.max(0, Math.min(block.mapToItem(column, 0, 0).y,
                                                              flick.contentHeight - flick.height))
                    readerView.isScrolling = false
                }
            }

            TextEdit {
                objectName: "subject"
                width: column.inner
                bottomPadding: Units.px(20)
                text: readerController.subject
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: Units.px(22)
                font.weight: Font.DemiBold
                color: Theme.primary
                selectionColor: Theme.selection
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Item {
                visible: readerController.isSpam
                width: column.inner
                height: visible ? banner.height + Units.px(20) : 0
                SpamBanner {
                    id: banner
                    objectName: "spamBanner"
                    width: parent.width
                    height: implicitHeight
                    onNotSpam: readerController.notSpam()
                }
            }

            // Qt 6.4's qmllint does not see this file's ids from inside a
            // delegate (a limit of the tool, not of QML).
            // qmllint disable unqualified
            Repeater {
                id: entries
                model: readerController.messages

                Item {
                    id: entry
                    required property int index
                    required property string messageId
                    required property bool isDraft
                    required property bool isUnread
                    required property bool isExpanded
                    required property bool isLast
                    required property bool isSelected
                    required property bool repliesOnR
                    required property bool isFlashed
                    required property bool showsQuote
                    required property bool composerFollows
                    required property string senderName
                    required property string senderEmail
                    required property var fromName
                    required property string avatarURL
                    required property string snippet
                    required property string dateText
                    required property bool hasAttachments
                    required property string recipientLine
                    required property var bodyHtml
                    required property var bodyTrimmed
                    required property var bodyPlain
                    required property var bodySnippet
                    required property string quoteKind
                    required property string quoteJumpTitle
                    required property string quoteJumpId
                    required property string quoteToggleTitle
                    required property string quoteToggleSymbol
                    required property string quoteToggleHelp
                    required property var attachments
                    readonly property Item composerBlock: composer

                    objectName: "entry-" + messageId
                    width: column.inner
                    height: message.height + draftRow.height + composer.height

                    // A draft shows as a draft card; its message view stays
                    // empty and makes no body.
                    MessageView {
                        id: message
                        objectName: "message-" + entry.messageId
                        visible: !entry.isDraft
                        width: parent.width
                        height: visible ? implicitHeight : 0
                        reader: readerController
                        flickable: flick
                        bodyProfile: readerView.store.bodyProfile
                        attachmentSource: readerController.attachmentSource
                        accountEmail: readerController.accountEmail
                        bodiesAllowed: readerView.hasDrawn && !entry.isDraft
                        messageId: entry.messageId
                        isUnread: entry.isUnread
                        isExpanded: entry.isExpanded
                        isLast: entry.isLast
                        isSelected: entry.isSelected
                        repliesOnR: entry.repliesOnR
                        isFlashed: entry.isFlashed
                        showsQuote: entry.showsQuote
                        senderName: entry.senderName
                        senderEmail: entry.senderEmail
                        fromName: entry.fromName
                        avatarURL: entry.avatarURL
                        snippet: entry.snippet
                        dateText: entry.dateText
                        hasAttachments: entry.hasAttachments
                        recipientLine: entry.recipientLine
                        bodyHtml: entry.bodyHtml
                        bodyTrimmed: entry.bodyTrimmed
                        bodyPlain: entry.bodyPlain
                        bodySnippet: entry.bodySnippet
                        quoteKind: entry.quoteKind
                        quoteJumpTitle: entry.quoteJumpTitle
                        quoteJumpId: entry.quoteJumpId
                        quoteToggleTitle: entry.quoteToggleTitle
                        quoteToggleSymbol: entry.quoteToggleSymbol
                        quoteToggleHelp: entry.quoteToggleHelp
                        attachments: entry.attachments
                    }
                    // Only a draft row makes its card (and the card's model).
                    Loader {
                        id: draftRow
                        objectName: "draft-" + entry.messageId
                        active: entry.isDraft
                        width: parent.width
                        height: active ? implicitHeight : 0
                        sourceComponent: DraftCard {
                            store: readerView.store
                            messageId: entry.messageId
                            isLast: entry.isLast
                        }
                    }

                    // The inline reply under the message it answers: close
                    // under the last one, else set off by a rule. Only the
                    // answered message makes it.
                    Loader {
                        id: composer
                        objectName: entry.composerFollows ? "composer" : ""
                        active: entry.composerFollows
                        y: message.height + draftRow.height
                        width: parent.width
                        sourceComponent: Item {
                            id: block
                            readonly property bool afterLast: readerController.composerAfterLast
                            height: form.y + form.height + (afterLast ? 0 : Units.px(20) + Units.px(1))
                            InlineReplySlot {
                                id: form
                                y: block.afterLast ? Units.px(6) : Units.px(20)
                                width: parent.width
                                height: implicitHeight
                                store: readerView.store
                                identity: readerController.composerIdentity
                            }
                            Rectangle {
                                visible: !block.afterLast
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: Units.px(1)
                                color: Theme.separator
                            }
                        }
                    }
                }
            }

            // qmllint enable unqualified

            // The end: the inline reply when it has no anchor, else the
            // reply prompt, else nothing.
            Item {
                id: endSlot
                objectName: "endSlot"
                width: column.inner
                height: Units.px(26) + (endForm.visible ? endForm.height : endPrompt.visible ? endPrompt.height : 0)
                InlineReplySlot {
                    id: endForm
                    objectName: readerController.endSlot === ThreadReaderController.Composer ? "composer" : ""
                    visible: readerController.endSlot === ThreadReaderController.Composer
                    y: Units.px(26)
                    width: parent.width
                    height: implicitHeight
                    store: readerView.store
                    identity: readerController.composerIdentity
                }
                ReplyPrompt {
                    id: endPrompt
                    objectName: "replyPrompt"
                    visible: readerController.endSlot === ThreadReaderController.ReplyPrompt
                    y: Units.px(26)
                    width: parent.width
                    onClicked: readerController.replyFromPrompt()
                }
            }
        }
    }

    // The request's attachments, from the start item; closing clears it.
    // The window is made only while it shows: making a window on every
    // opening of a conversation costs more than the rest of its toolbar.
    // qmllint disable unqualified
    Loader {
        active: readerController.isPreviewOpen
        sourceComponent: AttachmentPreview {
            urls: readerController.previewItems
            onClosed: readerController.previewClosed()
            // Set once the files are in: a change of files starts at the first.
            Component.onCompleted: index = readerController.previewIndex
        }
    }
    // qmllint enable unqualified
}
