import QtQuick
import QtQuick.Controls
import Quernhold

// One suggested label, with "Use".
Item {
    id: row
    // The list's roles: a delegate that declared them again would hide
    // these from the row's own bindings.
    required property string name
    required property string description
    required property bool isExisting
    property var chipColor: undefined
    signal use()

    height: column.height + 18
    Accessible.role: Accessible.ListItem
    Accessible.name: name + ", " + description

    MouseArea {
        anchors.fill: parent
        onDoubleClicked: row.use()
    }
    Column {
        id: column
        anchors.left: parent.left
        anchors.right: useButton.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Row {
            spacing: 8
            NameChip {
                name: row.name
                chipColor: row.chipColor
            }
            Text {
                visible: row.isExisting
                anchors.verticalCenter: parent.verticalCenter
                text: "Your Gmail label"
                font.pixelSize: 11
                color: Theme.secondary
            }
        }
        Text {
            width: parent.width
            text: row.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.secondary
        }
    }
    FormButton {
        id: useButton
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: "Use"
        font.pixelSize: 12
        Accessible.name: "Use " + row.name
        onClicked: row.use()
    }
}
