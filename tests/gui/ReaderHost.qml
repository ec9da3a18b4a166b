import QtQuick
import QtQuick.Window
import Quernhold

// The conversation reader as the mail view will place it: a new reader for
// each opened thread id, over the store of one account.
Window {
    id: host
    required property MailStore store
    property AttachmentSource attachmentSource: null

    width: 900
    height: 680
    color: Theme.content
    visible: true

    // Qt 6.4's qmllint does not see this file's ids from inside a delegate.
    // qmllint disable unqualified
    Repeater {
        id: readers
        model: host.store.reader.isOpen ? [host.store.reader.threadId] : []
        ThreadDetailView {
            required property string modelData
            objectName: "threadDetail"
            width: host.width
            height: host.height
            store: host.store
            threadId: modelData
            attachmentSource: host.attachmentSource
        }
    }
    // qmllint enable unqualified
}
