import QtQuick
import QtQuick.Controls
import Quernhold

// The warning above a conversation in Spam, with its way out.
Rectangle {
    id: banner
    signal notSpam()

    implicitHeight: row.implicitHeight + 2 * Units.px(12)
    radius: Units.px(10)
    color: Theme.selection
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title.text

    Row {
        id: row
        x: Units.px(16)
        width: banner.width - 2 * Units.px(16)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Units.px(12)

        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "exclamationmark.octagon"
            size: Units.px(18)
            color: Theme.secondary
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: Units.px(2)
            width: row.width - Units.px(18) * 1.15 - button.width - 2 * row.spacing - Units.px(12)
            Text {
                id: title
                objectName: "spamTitle"
                width: parent.width
                text: qsTr("This conversation is in Spam")
                textFormat: Text.PlainText
                font.pixelSize: Units.px(13)
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                objectName: "spamNote"
                width: parent.width
                text: qsTr("Be careful with its links and attachments. Gmail deletes spam after 30 days.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Units.px(12.5)
                color: Theme.secondary
            }
        }
        OutlineButton {
            id: button
            objectName: "notSpam"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Not Spam")
            onClicked: banner.notSpam()
        }
    }
}
