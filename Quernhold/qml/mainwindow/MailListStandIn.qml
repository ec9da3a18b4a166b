import QtQuick
import QtQuick.Controls
import Quernhold

// The list layer until the thread list view takes its place: the search
// field and the current page's subjects, with the keyboard cursor and the
// selection marked.
Item {
    id: standIn
    property MailStore store

    TextField {
        id: search
        objectName: "searchField"
        visible: standIn.store.list.isSearchActive
        x: Units.px(24)
        y: Units.px(16)
        width: parent.width - Units.px(48)
        placeholderText: qsTr("Search")
        text: standIn.store.list.searchText
        onTextEdited: standIn.store.list.searchText = text
        // Leaving the field gives the keys back to the key map.
        Keys.onEscapePressed: {
            standIn.store.list.endSearch()
            rows.forceActiveFocus()
        }
        onAccepted: rows.forceActiveFocus()
        Accessible.role: Accessible.EditableText
        Accessible.name: qsTr("Search")
        Connections {
            target: standIn.store.list
            function onSearchFocusRequestChanged() { search.forceActiveFocus() }
        }
    }

    ListView {
        id: rows
        objectName: "threadRows"
        anchors.fill: parent
        anchors.topMargin: search.visible ? search.y + search.height + Units.px(8) : Units.px(16)
        anchors.leftMargin: Units.px(16)
        anchors.rightMargin: Units.px(16)
        clip: true
        model: standIn.store.list.rows
        Accessible.role: Accessible.List
        Accessible.name: standIn.store.list.title
        delegate: Rectangle {
            id: row
            required property string threadId
            required property string subject
            required property string senderLine
            required property bool unread
            required property date lastMessageAt
            // The delegate belongs to this file: its context holds the ids
            // of the list and its owner.
            readonly property bool isCursor: standIn.store.list.cursorID === threadId // qmllint disable unqualified
            readonly property bool isSelected: standIn.store.list.selectedThreadIDs.indexOf(threadId) >= 0 // qmllint disable unqualified
            objectName: "threadRow." + threadId
            width: ListView.view.width
            height: Units.px(30)
            radius: Units.px(6)
            color: isSelected ? Theme.selection : (isCursor ? Theme.rowHover : "transparent")
            Accessible.role: Accessible.ListItem
            // A row is read out as who wrote, about what, and when.
            Accessible.name: {
                let name = ""
                const add = part => { if (part !== "") name += (name === "" ? "" : ", ") + part }
                add(senderLine)
                add(subject)
                add(Kit.mailListLabel(lastMessageAt))
                return name
            }
            Accessible.selected: isSelected
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: Units.px(8)
                spacing: Units.px(12)
                Text {
                    width: Units.px(180)
                    elide: Text.ElideRight
                    text: row.senderLine
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(13)
                    font.weight: row.unread ? Font.DemiBold : Font.Normal
                    color: Theme.primary
                }
                Text {
                    width: row.width - Units.px(220)
                    elide: Text.ElideRight
                    text: row.subject
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(13)
                    color: Theme.primary
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    row.forceActiveFocus()
                    standIn.store.list.open(row.threadId) // qmllint disable unqualified
                }
            }
        }
    }
}
