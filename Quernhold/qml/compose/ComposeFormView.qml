import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Quernhold

// Delegates and loaded components reach this view's ids, which the linter
// of Qt 6.4 cannot see.
// qmllint disable unqualified

// One compose form in its host: a page of the main window (header, title,
// card), an inline card under the conversation, or a compose window's
// content. Every behaviour is the form model's; this file lays out and binds.
// Text from mail (recipients, subject, file names) is shown as plain text.
Item {
    id: root
    objectName: "composeForm"
    required property MailStore store
    property int host: ComposeForm.PageHost
    // The window host's starting draft: the request's "draft" object.
    property var windowDraft: ({})
    readonly property alias form: form
    // The inline card's editor height follows its text between two bounds.
    readonly property real inlineEditorHeight: Math.min(Units.px(420), Math.max(Units.px(110), form.editor ? form.editor.contentHeight : 0))
    signal dismissRequested()

    implicitHeight: host === ComposeForm.InlineHost ? card.implicitHeight : 0

    ComposeForm {
        id: form
        store: root.store
        host: root.host
        windowDraft: root.windowDraft
        accounts: App.accounts
        onWindowRequested: request => App.windows.openComposeWindow(request)
        onDismissRequested: root.dismissRequested()
        onEditorFocusRequested: editorArea.focusEditor()
        onFocusFieldChanged: {
            const field = [null, toField, ccField, bccField, subjectField][form.focusField]
            if (field)
                field.forceActiveFocus()
        }
        onIsPickingFilesChanged: if (form.isPickingFiles) fileDialog.open()
    }

    Component.onCompleted: {
        form.appeared()
        firstFocus.start()
    }

    // The first focus, a turn later, once the fields exist.
    Timer {
        id: firstFocus
        interval: 0
        onTriggered: form.focusFirstField()
    }

    // The form's keys beat the window's menus while it shows.
    Keys.onShortcutOverride: event => event.accepted = form.claimsKey(event.key, event.modifiers)
    Keys.onPressed: event => event.accepted = form.pressKey(event.key, event.modifiers)

    // ---- the page host: header and title above the card ----
    Rectangle {
        anchors.fill: parent
        visible: root.host !== ComposeForm.InlineHost
        color: root.host === ComposeForm.PageHost ? Theme.content : Theme.composer
    }

    Item {
        id: pageHeader
        visible: root.host === ComposeForm.PageHost
        y: Units.px(4)
        width: parent.width
        height: visible ? Units.px(54) : 0
        IconButton {
            objectName: "composeCloseButton"
            x: root.store.isSidebarVisible ? 22 : 82
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.left"
            help: qsTr("Close (Esc)")
            onClicked: form.close()
        }
        IconButton {
            objectName: "composePopOutButton"
            anchors.right: parent.right
            anchors.rightMargin: Units.px(18)
            anchors.verticalCenter: parent.verticalCenter
            symbol: "arrow.up.forward.square"
            help: qsTr("Open in New Window")
            enabled: !form.isSending
            onClicked: form.popOut()
        }
    }

    Text {
        id: pageTitle
        objectName: "composeTitle"
        visible: root.host === ComposeForm.PageHost
        x: Units.px(40)
        y: pageHeader.y + pageHeader.height + Units.px(6)
        width: Math.min(root.width, Units.px(920)) - Units.px(80)
        height: visible ? implicitHeight : 0
        text: form.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Units.px(22)
        font.weight: Font.DemiBold
        color: Theme.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    // ---- the card (page, inline) or the window's plain form ----
    Rectangle {
        id: card
        objectName: "composeCard"
        readonly property bool isCard: root.host !== ComposeForm.WindowHost
        x: root.host === ComposeForm.PageHost ? Units.px(40) : 0
        y: root.host === ComposeForm.PageHost ? pageTitle.y + pageTitle.height + Units.px(20) : 0
        width: root.host === ComposeForm.PageHost ? Math.min(root.width, Units.px(920)) - Units.px(80) : root.width
        height: root.host === ComposeForm.InlineHost ? implicitHeight
                : root.host === ComposeForm.PageHost ? root.height - y - Units.px(32) : root.height
        implicitHeight: column.implicitHeight
        radius: isCard ? Units.px(12) : 0
        color: Theme.composer
        border.width: isCard ? 1 : 0
        border.color: form.editor && form.editor.isFocused ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5) : Theme.separator
        Behavior on border.color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
        Accessible.role: Accessible.Pane
        Accessible.name: form.title

        Column {
            id: column
            width: parent.width
            // Rows, editor, quote and chips take no input while sending; the footer stays.
            Column {
                id: fields
                width: parent.width
                enabled: !form.isSending

                ComposeRow {
                    visible: form.showsFrom
                    label: qsTr("From")
                    Text {
                        width: parent.width
                        anchors.verticalCenter: parent.verticalCenter
                        text: form.fromText
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: Units.px(13.5)
                        color: Theme.primary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("From ") + text
                    }
                }
                ComposeRow {
                    label: qsTr("To")
                    Row {
                        width: parent.width
                        height: parent.height
                        spacing: Units.px(4)
                        ComposeField {
                            id: toField
                            objectName: "toField"
                            accessibleName: qsTr("To")
                            width: parent.width - toggles.width - parent.spacing
                            text: form.to
                            onTextEdited: form.to = text
                            onActiveFocusChanged: if (activeFocus) form.focusField = ComposeForm.To
                        }
                        Row {
                            id: toggles
                            anchors.verticalCenter: parent.verticalCenter
                            AddressToggle {
                                visible: !form.showCc
                                text: qsTr("Cc")
                                onClicked: form.revealCc()
                            }
                            AddressToggle {
                                visible: !form.showBcc
                                text: qsTr("Bcc")
                                onClicked: form.revealBcc()
                            }
                            IconButton {
                                objectName: "inlinePopOutButton"
                                visible: root.host === ComposeForm.InlineHost
                                symbol: "arrow.up.forward.square"
                                help: qsTr("Open in New Window")
                                enabled: !form.isSending
                                onClicked: form.popOut()
                            }
                        }
                    }
                }
                ComposeRow {
                    visible: form.showCc
                    label: qsTr("Cc")
                    ComposeField {
                        id: ccField
                        objectName: "ccField"
                        accessibleName: qsTr("Cc")
                        width: parent.width
                        text: form.cc
                        onTextEdited: form.cc = text
                        onActiveFocusChanged: if (activeFocus) form.focusField = ComposeForm.Cc
                    }
                }
                ComposeRow {
                    visible: form.showBcc
                    label: qsTr("Bcc")
                    ComposeField {
                        id: bccField
                        objectName: "bccField"
                        accessibleName: qsTr("Bcc")
                        width: parent.width
                        text: form.bcc
                        onTextEdited: form.bcc = text
                        onActiveFocusChanged: if (activeFocus) form.focusField = ComposeForm.Bcc
                    }
                }
                ComposeRow {
                    visible: root.host !== ComposeForm.InlineHost
                    label: qsTr("Subject")
                    ComposeField {
                        id: subjectField
                        objectName: "subjectField"
                        accessibleName: qsTr("Subject")
                        width: parent.width
                        text: form.subject
                        onTextEdited: form.subject = text
                        onActiveFocusChanged: if (activeFocus) form.focusField = ComposeForm.Subject
                    }
                }

                // The editor: as tall as the inline bound, or all the room the rest leaves.
                Item {
                    id: editorArea
                    objectName: "editorArea"
                    width: parent.width
                    height: root.host === ComposeForm.InlineHost
                            ? root.inlineEditorHeight
                            : Math.max(Units.px(110), card.height - rowsHeight - quoteFold.height - chips.height - footer.height)
                    readonly property real rowsHeight: {
                        let h = 0
                        for (let i = 0; i < fields.children.length; ++i) {
                            const item = fields.children[i]
                            if (item !== editorArea && item !== quoteFold && item !== chips && item.visible)
                                h += item.height
                        }
                        return h
                    }
                    function focusEditor() { editor.focusText() }

                    TapHandler {
                        onTapped: editorArea.focusEditor()
                    }
                    RichTextEditor {
                        id: editor
                        anchors.fill: parent
                        controller: form.editor
                        editable: !form.isSending
                        zoom: InterfaceZoom.scale
                        accessibleName: qsTr("Message")
                        onTextChange: text => form.setBody(text)
                    }
                    Text {
                        objectName: "placeholder"
                        visible: form.isBodyEmpty
                        x: Units.px(15)
                        y: Units.px(10)
                        text: form.placeholder
                        font.pixelSize: Units.px(14)
                        color: Theme.tertiary
                        Accessible.ignored: true
                    }
                    FormattingBarOverlay {
                        anchors.fill: parent
                        controller: form.editor
                        textView: editor.textView
                    }
                }

                // The quoted message, folded into a small button until unfolded.
                Item {
                    id: quoteFold
                    width: parent.width
                    visible: form.hasQuote
                    height: visible ? Units.px(26) : 0
                    AbstractButton {
                        objectName: "quoteFold"
                        x: Units.px(14)
                        width: Units.px(30)
                        height: Units.px(16)
                        focusPolicy: Qt.NoFocus
                        hoverEnabled: true
                        Accessible.role: Accessible.Button
                        Accessible.name: form.quoteHelp
                        ToolTip.visible: hovered
                        ToolTip.text: form.quoteHelp
                        ToolTip.delay: 600
                        onClicked: form.unfoldQuote()
                        background: Rectangle {
                            radius: height / 2
                            color: Theme.selection
                        }
                        contentItem: SymbolImage {
                            symbol: "ellipsis"
                            size: Units.px(11)
                            color: Theme.secondary
                        }
                    }
                }

                // The attachments as removable chips.
                Item {
                    id: chips
                    width: parent.width
                    visible: form.attachments.length > 0
                    height: visible ? flow.height + Units.px(10) : 0
                    FlowLayout {
                        id: flow
                        objectName: "attachmentChips"
                        x: Units.px(12)
                        width: parent.width - Units.px(24)
                        spacing: Units.px(6)
                        Repeater {
                            model: form.attachments
                            delegate: ComposeAttachmentChip {
                                required property var modelData
                                source: root.store.attachments
                                Component.onCompleted: form.bindChip(model, modelData.id)
                                onRemove: form.removeAttachment(modelData.id)
                            }
                        }
                    }
                }
            }

            // The footer: send, send later, attach, the error line, key hints, discard.
            Item {
                id: footer
                width: parent.width
                height: Units.px(44)
                Rectangle {
                    width: parent.width
                    height: Units.px(1)
                    color: Theme.separator
                }
                Row {
                    id: actions
                    x: Units.px(10)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Units.px(4)
                    TextActionButton {
                        objectName: "sendButton"
                        text: qsTr("Send")
                        isProminent: true
                        isBusy: form.isSending
                        enabled: form.canSend
                        help: form.sendHelp
                        onClicked: form.send()
                    }
                    TextActionButton {
                        objectName: "sendLaterButton"
                        text: qsTr("Send later")
                        enabled: form.canSend
                        help: form.sendLaterHelp
                        onClicked: form.pickSendTime()
                    }
                    Item { width: Units.px(4); height: 1 }
                    IconButton {
                        objectName: "attachButton"
                        symbol: "paperclip"
                        help: qsTr("Attach Files (Ctrl+Shift+U)")
                        enabled: !form.isSending
                        onClicked: form.isPickingFiles = true
                    }
                    Row {
                        objectName: "errorLine"
                        visible: form.shownError !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Units.px(4)
                        width: visible ? Math.min(implicitWidth, footer.width - Units.px(380)) : 0
                        clip: true
                        SymbolImage {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "exclamationmark.triangle.fill"
                            size: Units.px(12)
                            color: "#FF3B30"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: form.shownError
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Units.px(12)
                            color: "#FF3B30"
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: text
                            HoverHandler { id: errorHover }
                            ToolTip.visible: errorHover.hovered
                            ToolTip.text: text
                        }
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: Units.px(10)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Units.px(10)
                    // The key hints give way to the buttons and the error line
                    // when the footer is too narrow for both (a large zoom).
                    Row {
                        objectName: "keyHints"
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Units.px(10)
                        visible: footer.width - actions.x - actions.width - discardButton.width - Units.px(40) >= implicitWidth
                        KeyHint { key: "Ctrl+↩"; label: qsTr("send") }
                        KeyHint { key: "esc"; label: qsTr("close") }
                    }
                    IconButton {
                        id: discardButton
                        objectName: "discardButton"
                        symbol: "trash"
                        help: qsTr("Discard")
                        enabled: !form.isSending
                        onClicked: form.discard()
                    }
                }
            }
        }
    }

    // ---- drops, the file panel, the window's send-time picker ----
    DropArea {
        anchors.fill: parent
        onEntered: drag => {
            if (!drag.hasUrls || !form.offersFiles(drag.urls)) {
                drag.accepted = false
                return
            }
            form.isDropTargeted = true
        }
        onExited: form.isDropTargeted = false
        onDropped: drop => {
            form.isDropTargeted = false
            if (form.drop(drop.urls))
                drop.acceptProposedAction()
        }
    }
    Rectangle {
        objectName: "dropTarget"
        visible: form.isDropTargeted
        anchors.fill: parent
        anchors.margins: Units.px(4)
        radius: Units.px(12)
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06)
        border.width: 2
        border.color: Theme.accent
        Row {
            anchors.centerIn: parent
            spacing: Units.px(6)
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "paperclip"
                size: Units.px(13.5)
                color: Theme.accent
            }
            Text {
                text: qsTr("Drop to attach")
                font.pixelSize: Units.px(13.5)
                font.weight: Font.Medium
                color: Theme.accent
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "attachDialog"
        title: qsTr("Attach Files")
        fileMode: FileDialog.OpenFiles
        onAccepted: form.attach(selectedFiles)
        onVisibleChanged: if (!visible) form.isPickingFiles = false
    }

    Loader {
        objectName: "windowSendLaterPicker"
        anchors.fill: parent
        active: root.host === ComposeForm.WindowHost && form.isPickingSendTime
        sourceComponent: TimePicker {
            model: TimePickerModel {
                symbol: "paperplane"
                prompt: qsTr("Send later… tomorrow 8am, in 2 hours, mon 9am")
                confirmTitle: qsTr("Schedule")
                allowsCalendar: false
                store: root.store
                onPicked: date => {
                    form.isPickingSendTime = false
                    form.schedule(date)
                }
                onCloseRequested: form.isPickingSendTime = false
            }
        }
    }
}
