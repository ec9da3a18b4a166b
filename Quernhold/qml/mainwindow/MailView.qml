import QtQuick
import Quernhold

// One account's mail window: the sidebar, and the content area where the
// list, the open conversation and the compose page stand in one place, with
// the dialogs, floating bars and the session banner above them. The keys of
// the window arrive through the key monitor and go to the key map.
Item {
    id: view
    objectName: "mailView"
    property MailStore store
    readonly property string windowTitle: viewModel.windowTitle

    MailViewModel {
        id: viewModel
        store: view.store
        accounts: App.accounts
        signIn: App.signIn
        keyMonitor: monitor
        voice: voiceController
        showsShortcutHints: AppSettings.showsShortcutHints
    }

    KeyMonitor {
        id: monitor
    }

    Rectangle {
        id: sidebarColumn
        visible: view.store.isSidebarVisible
        width: visible ? sidebar.width + separator.width : 0
        height: parent.height
        color: Theme.sidebar

        SidebarView {
            id: sidebar
            store: view.store
            width: viewModel.sidebarWidth(view.width, Units.scale)
            height: parent.height
        }
        Rectangle {
            id: separator
            anchors.left: sidebar.right
            width: 1
            height: parent.height
            color: Theme.separator
        }
    }

    Rectangle {
        id: contentArea
        objectName: "contentArea"
        anchors.left: sidebarColumn.right
        anchors.right: parent.right
        height: parent.height - hintBar.height
        color: Theme.content

        // The list stays alive under an open conversation (its scroll and
        // state kept), unseen and out of reach of the pointer.
        ThreadListView {
            objectName: "listLayer"
            anchors.fill: parent
            store: view.store
            visible: !viewModel.showsOutbox
            opacity: viewModel.isListShown ? 1 : 0
            enabled: viewModel.isListShown
        }
        // The outbox takes the list's place while it is the sidebar's choice.
        Loader {
            objectName: "outboxLayer"
            anchors.fill: parent
            active: viewModel.showsOutbox
            opacity: viewModel.isListShown ? 1 : 0
            enabled: viewModel.isListShown
            sourceComponent: OutboxView {
                store: view.store // qmllint disable unqualified
            }
        }

        // The bar for several selected conversations, over the list only.
        BulkActionBar {
            objectName: "bulkBar"
            store: view.store
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Units.px(viewModel.bulkBarBottomPadding)
        }

        // The open conversation, only once its detail has arrived; another
        // thread builds a fresh reader.
        Loader {
            id: readerLayer
            objectName: "readerLayer"
            anchors.fill: parent
            readonly property string threadId: viewModel.readerThreadId
            active: threadId !== ""
            onThreadIdChanged: if (active) { sourceComponent = null; sourceComponent = readerPage }
            sourceComponent: readerPage
        }

        // A draft not started from the open conversation covers everything;
        // a new revision of it builds a fresh page.
        Loader {
            id: composeLayer
            objectName: "composeLayer"
            anchors.fill: parent
            readonly property string key: viewModel.composePageKey
            active: key !== ""
            onKeyChanged: if (active) { sourceComponent = null; sourceComponent = composePage }
            sourceComponent: composePage
        }

        // The store's toast, a view of its own for each toast.
        UndoToastView {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            // The padding counts from the window's bottom edge, and this
            // area already ends above the hint bar.
            anchors.bottomMargin: Units.px(viewModel.toastBottomPadding) - hintBar.height
            store: view.store
        }
    }

    Component {
        id: readerPage
        ThreadDetailView {
            objectName: "reader"
            // The component belongs to this file: its context holds the view's ids.
            store: view.store // qmllint disable unqualified
            threadId: readerLayer.threadId // qmllint disable unqualified
        }
    }

    Component {
        id: composePage
        ComposeFormView {
            objectName: "composePage"
            host: ComposeForm.PageHost
            store: view.store // qmllint disable unqualified
            focus: true
        }
    }

    ConfirmationDialog {
        model: viewModel
    }

    // The triage overlays, each shown from the store's state: the reminder
    // popup, the send-later popup (asked by the page's or the card's form)
    // and the get-to-zero sheet.
    ReminderPicker {
        anchors.fill: parent
        store: view.store
    }
    SendLaterPicker {
        anchors.fill: parent
        store: view.store
    }
    GetToZeroSheet {
        anchors.fill: parent
        store: view.store
    }

    SessionExpiredBanner {
        model: viewModel
        anchors.top: parent.top
        anchors.topMargin: Units.px(12)
        anchors.horizontalCenter: contentArea.horizontalCenter
    }

    // The voice conversation: the view's agent, its glow over the whole
    // window and its panel above the bottom edge, clear of the hint bar and
    // the toast.
    MailViewController {
        id: voiceController
        store: view.store
    }
    VoiceAgentGlow {
        anchors.fill: parent
        client: voiceController.voice
    }
    VoiceReplyPanel {
        agent: voiceController.voice
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Units.px(voiceController.replyPanelBottomPadding(viewModel.isHintBarVisible,
                                                                               view.store.toasts.isShown))
        availableWidth: view.width - Units.px(80)
    }
    Component.onCompleted: voiceController.appeared()
    Component.onDestruction: voiceController.disappeared()
    // The shortcut hint bar under the content area; the hint period is
    // checked each time the view appears.
    ShortcutHintModel {
        id: hintModel
        isThreadOpen: !viewModel.isListShown
        showsRemind: viewModel.showsRemindHint
        isDraftOpen: viewModel.isDraftOpen
        Component.onCompleted: startOrExpire()
    }
    Loader {
        id: hintBar
        objectName: "hintBarLayer"
        anchors.left: contentArea.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: active ? Units.px(32) : 0
        active: viewModel.isHintBarVisible
        sourceComponent: ShortcutHintBar {
            model: hintModel // qmllint disable unqualified
        }
    }

    // The command palette over the whole window, made afresh each time.
    Loader {
        objectName: "paletteLayer"
        anchors.fill: parent
        active: view.store.isCommandPaletteVisible
        sourceComponent: CommandPalette {
            store: view.store // qmllint disable unqualified
        }
    }
}
