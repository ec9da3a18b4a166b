import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quernhold

// The reader's toolbar: back, the position with previous and next, the
// reminder and label chips, and the actions on the open conversation. Its
// empty part moves the window.
Item {
    id: header
    required property ReaderToolbarModel toolbar
    required property MailStore store
    required property string threadId

    implicitHeight: Units.px(54) + Units.px(4)
    // In a narrow reader (a large zoom in a small window) the position text
    // gives way before the buttons on both sides would overlap.
    readonly property bool roomForPosition: leading.x + 3 * (Units.px(28) + leading.spacing) + position.implicitWidth
                                            <= header.width - Units.px(18) - actions.width - Units.px(12)

    // Dragging where no control is moves the window.
    MouseArea {
        anchors.fill: parent
        onPressed: header.toolbar.moveWindow(header.Window.window)
    }

    Row {
        id: leading
        x: header.toolbar.leadingPadding
        y: Units.px(4)
        height: Units.px(54)
        spacing: Units.px(2)

        IconButton {
            objectName: "back"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.left"
            help: header.toolbar.backHelp
            onClicked: header.toolbar.back()
        }
        Text {
            id: position
            objectName: "position"
            visible: header.toolbar.showsPosition && header.roomForPosition
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: Units.px(6)
            rightPadding: Units.px(6)
            text: header.toolbar.positionText
            textFormat: Text.PlainText
            font.pixelSize: Units.px(12.5)
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        IconButton {
            objectName: "previous"
            visible: header.toolbar.showsPosition
            enabled: header.toolbar.canGoPrevious
            opacity: enabled ? 1 : 0.4
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.up"
            help: header.toolbar.previousHelp
            onClicked: header.toolbar.previous()
        }
        IconButton {
            objectName: "next"
            visible: header.toolbar.showsPosition
            enabled: header.toolbar.canGoNext
            opacity: enabled ? 1 : 0.4
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.down"
            help: header.toolbar.nextHelp
            onClicked: header.toolbar.next()
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: Units.px(18)
        y: Units.px(4)
        height: Units.px(54)
        spacing: Units.px(2)
        // The chips take what is left after the spacer's minimum; in a narrow
        // bar their ends are cut.
        readonly property real chipRoom: header.width - leading.x - leading.width - Units.px(12) - Units.px(18)
                                         - actions.width - spacing

        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(chips.implicitWidth, trailing.chipRoom))
            height: chips.implicitHeight
            clip: true
            Row {
                id: chips
                objectName: "chips"
                rightPadding: Units.px(8)
                spacing: Units.px(5)
                ReminderChip {
                    objectName: "reminderChip"
                    visible: header.toolbar.hasReminder
                    anchors.verticalCenter: parent.verticalCenter
                    text: header.toolbar.reminderText
                    symbol: header.toolbar.reminderSymbol
                    onRemove: header.toolbar.removeReminder()
                }
                Repeater {
                    model: header.toolbar.labels
                    LabelChip {
                        required property var modelData
                        anchors.verticalCenter: parent.verticalCenter
                        labelId: modelData.labelId
                        name: modelData.name
                        backgroundColor: modelData.backgroundColor
                    }
                }
            }
        }

        Row {
            id: actions
            anchors.verticalCenter: parent.verticalCenter
            spacing: Units.px(2)

            // A conversation of drafts only: its two draft actions.
            IconButton {
                objectName: "editDraft"
                visible: header.toolbar.isDraftOnly
                // The thread list's work brings "pencil"; until then its
                // nearest symbol stands in.
                symbol: Kit.hasSymbol("pencil") ? "pencil" : "pencil.line"
                help: header.toolbar.editDraftHelp
                onClicked: header.toolbar.editDraft()
            }
            IconButton {
                objectName: "discardDraft"
                visible: header.toolbar.isDraftOnly
                symbol: "trash"
                help: header.toolbar.discardDraftHelp
                onClicked: header.toolbar.discardDraft()
            }

            IconButton {
                objectName: "star"
                visible: !header.toolbar.isDraftOnly
                symbol: header.toolbar.isStarred ? "star.fill" : "star"
                activeColor: header.toolbar.isStarred ? "orange" : undefined
                help: header.toolbar.starHelp
                onClicked: header.toolbar.toggleStar()
            }
            IconButton {
                objectName: "done"
                visible: !header.toolbar.isDraftOnly && header.toolbar.showsDone
                symbol: "checkmark"
                help: header.toolbar.doneHelp
                onClicked: header.toolbar.done()
            }
            IconButton {
                objectName: "moveToInbox"
                visible: !header.toolbar.isDraftOnly && !header.toolbar.showsDone
                symbol: "tray.and.arrow.down"
                help: header.toolbar.inboxHelp
                onClicked: header.toolbar.moveToInbox()
            }
            IconButton {
                objectName: "remind"
                visible: !header.toolbar.isDraftOnly && header.toolbar.showsRemind
                symbol: "alarm"
                help: header.toolbar.remindHelp
                onClicked: header.toolbar.remind()
            }
            IconButton {
                objectName: "replyAll"
                visible: !header.toolbar.isDraftOnly
                symbol: "arrowshape.turn.up.left.2"
                help: header.toolbar.replyAllHelp
                onClicked: header.toolbar.replyAll()
            }
            IconButton {
                objectName: "forward"
                visible: !header.toolbar.isDraftOnly
                symbol: "arrowshape.turn.up.right"
                help: header.toolbar.forwardHelp
                onClicked: header.toolbar.forward()
            }
            IconButton {
                objectName: "trash"
                visible: !header.toolbar.isDraftOnly
                symbol: "trash"
                help: header.toolbar.trashHelp
                onClicked: header.toolbar.trash()
            }
            // The thread list's menu of conversation actions, for this one.
            KitButton {
                id: more
                objectName: "more"
                visible: !header.toolbar.isDraftOnly
                text: qsTr("More")
                padding: 0
                implicitWidth: Units.px(28)
                implicitHeight: Units.px(28)
                onClicked: {
                    menuLoader.active = true
                    const menu = menuLoader.item as ThreadContextMenu
                    menu.openFor([header.threadId], Qt.point(0, more.height))
                }
                background: null
                contentItem: Item {
                    SymbolImage {
                        anchors.centerIn: parent
                        symbol: "ellipsis"
                        size: Units.px(13.5)
                        color: Theme.secondary
                    }
                }
                // Made on the first click: most conversations are read
                // without it, and a menu is costly to make on every opening.
                // qmllint disable unqualified
                Loader {
                    id: menuLoader
                    objectName: "moreMenuLoader"
                    active: false
                    sourceComponent: ThreadContextMenu {
                        objectName: "moreMenu"
                        builder: ThreadMenuBuilder {
                            store: header.store
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
