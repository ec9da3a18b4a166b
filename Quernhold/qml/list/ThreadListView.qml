pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quernhold

// The middle pane: the header (title or search field, and its buttons), the
// inbox tabs, a rule and the rows under their date titles; the empty state
// over a loaded list without rows. Clicks, menus and paging go through the
// controller; everything else follows the store.
Item {
    id: pane
    required property MailStore store
    property bool isSearchFocused: false
    readonly property alias listView: list
    readonly property alias controller: listController

    ThreadListController {
        id: listController
        store: pane.store
        onFocusReleased: pane.releaseFocus()
    }
    ThreadMenuBuilder {
        id: menuBuilder
        store: pane.store
    }

    // Text fields give up the keyboard so the window's keys apply again.
    function releaseFocus() {
        pane.isSearchFocused = false
        searchField.focus = false
        if (pane.Window.window)
            pane.Window.window.contentItem.forceActiveFocus()
    }

    function openMenu(threadId: string, position: point) {
        contextMenu.parent = pane.Window.window ? pane.Window.window.contentItem : pane
        contextMenu.openFor(listController.menuTargets(threadId), position)
    }

    Connections {
        target: pane.store.list
        function onSearchFocusRequestChanged() {
            pane.isSearchFocused = true
            focusLater.restart()
        }
        function onCursorScrollRequestChanged() {
            const row = pane.store.list.rows.rowOf(pane.store.list.cursorID)
            if (row >= 0)
                list.positionViewAtIndex(row, ListView.Contain)
        }
    }

    // The search field takes the focus on the next turn of the event loop,
    // once it is in the window.
    Timer {
        id: focusLater
        interval: 0
        onTriggered: if (searchField.visible && pane.isSearchFocused) searchField.forceActiveFocus()
    }

    ThreadContextMenu {
        id: contextMenu
        builder: menuBuilder
    }

    Column {
        anchors.fill: parent
        spacing: 0

        // Header: a drag on its empty space moves the window.
        Item {
            id: header
            objectName: "listHeader"
            width: parent.width
            height: Units.px(54) + Units.px(4)

            MouseArea {
                anchors.fill: parent
                onPressed: if (pane.Window.window) pane.Window.window.startSystemMove()
            }

            Row {
                id: headerRow
                // The leading inset clears the window controls and does not scale.
                x: listController.isSidebarVisible ? 28 : 86
                y: Units.px(4)
                width: parent.width - x - Units.px(20)
                height: Units.px(54)
                spacing: Units.px(6)

                Item {
                    id: titleArea
                    width: headerRow.width - buttons.width - Units.px(12) - headerRow.spacing
                    height: parent.height
                    Text {
                        objectName: "listTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        visible: !pane.store.list.isSearchActive
                        text: pane.store.list.title
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(20)
                        font.weight: Font.DemiBold
                        color: Theme.primary
                        elide: Text.ElideRight
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Rectangle {
                        id: searchBox
                        anchors.verticalCenter: parent.verticalCenter
                        visible: pane.store.list.isSearchActive
                        width: Math.min(parent.width, Units.px(520))
                        height: searchField.implicitHeight + Units.px(12)
                        radius: Units.px(8)
                        color: Theme.selection
                        onVisibleChanged: if (visible) {
                            pane.isSearchFocused = true
                            focusLater.restart()
                        }

                        SymbolImage {
                            id: glass
                            x: Units.px(10)
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "magnifyingglass"
                            size: Units.px(14)
                            color: Theme.secondary
                        }
                        TextField {
                            id: searchField
                            objectName: "searchField"
                            x: glass.x + glass.width + Units.px(8)
                            anchors.verticalCenter: parent.verticalCenter
                            width: clear.x - x - Units.px(8)
                            padding: 0
                            background: null
                            placeholderText: qsTr("Search  ·  from:, is:unread, has:attachment, label:")
                            placeholderTextColor: Theme.tertiary
                            color: Theme.primary
                            font.pixelSize: Units.px(14)
                            text: pane.store.list.searchText
                            Accessible.role: Accessible.EditableText
                            Accessible.name: qsTr("Search")
                            onTextEdited: pane.store.list.searchText = text
                            onActiveFocusChanged: pane.isSearchFocused = activeFocus
                            onAccepted: pane.releaseFocus()
                            Keys.onEscapePressed: event => {
                                listController.endSearch()
                                event.accepted = true
                            }
                        }
                        KitButton {
                            id: clear
                            objectName: "searchClear"
                            x: parent.width - width - Units.px(10)
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Clear search")
                            padding: 0
                            contentItem: SymbolImage {
                                symbol: "xmark.circle.fill"
                                size: Units.px(13)
                                color: Theme.tertiary
                            }
                            background: null
                            onClicked: listController.endSearch()
                        }
                    }
                }
                Row {
                    id: buttons
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Units.px(6)
                    IconButton {
                        objectName: "getToZero"
                        visible: listController.showsGetToZero
                        symbol: "wand.and.stars"
                        help: qsTr("Get Me to Zero…")
                        onClicked: listController.showGetToZero()
                    }
                    IconButton {
                        id: refreshButton
                        objectName: "refresh"
                        symbol: "arrow.clockwise"
                        help: listController.refreshHelp
                        onClicked: listController.refresh()
                        RotationAnimator {
                            target: refreshButton.contentItem
                            from: 0
                            to: 360
                            duration: 1000
                            loops: Animation.Infinite
                            running: listController.isSyncing
                            onStopped: refreshButton.contentItem.rotation = 0
                        }
                    }
                    IconButton {
                        objectName: "unreadOnly"
                        symbol: "line.3.horizontal.decrease"
                        help: qsTr("Show unread only")
                        activeColor: pane.store.list.showUnreadOnly ? Theme.accent : undefined
                        checkable: false
                        Accessible.checkable: true
                        Accessible.checked: pane.store.list.showUnreadOnly
                        onClicked: listController.toggleUnreadOnly()
                    }
                    IconButton {
                        objectName: "search"
                        symbol: "magnifyingglass"
                        help: listController.searchHelp
                        onClicked: listController.beginSearch()
                    }
                }
            }
        }

        CategoryTabs {
            objectName: "categoryTabs"
            visible: listController.showsTabs
            width: parent.width
            height: visible ? implicitHeight : 0
            controller: listController
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.separator
        }

        Item {
            width: parent.width
            height: parent.height - y

            ListView {
                id: list
                objectName: "threadList"
                anchors.fill: parent
                clip: true
                // Rows are made only near the visible part, and a row that
                // scrolls away takes the next thread's data instead of being
                // made anew.
                cacheBuffer: Units.px(200)
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                model: pane.store.list.rows
                bottomMargin: listController.showsBottomBand ? Units.px(72) : 0
                Behavior on bottomMargin {
                    SpringAnimation { spring: 3.5; damping: 0.85; epsilon: 0.5 }
                }
                Accessible.role: Accessible.List
                Accessible.name: pane.store.list.title
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                delegate: ThreadRow {
                    width: ListView.view.width
                    controller: listController
                    store: pane.store
                    onClicked: (threadId, modifiers) => listController.click(threadId, modifiers)
                    onContextMenuRequested: (threadId, position) => pane.openMenu(threadId, position)
                }
            }

            EmptyListView {
                objectName: "emptyState"
                anchors.fill: parent
                visible: listController.showsEmptyState
                store: pane.store
            }
        }
    }
}
