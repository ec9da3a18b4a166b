import QtQuick
import QtQuick.Controls
import Quernhold

// The sidebar's footer: whether the account's mail is in step with Gmail.
Item {
    id: footer
    objectName: "syncFooter"
    property MailStore store
    implicitHeight: Math.max(label.implicitHeight, retry.implicitHeight)

    SyncStatusText {
        id: status
        store: footer.store
    }

    Row {
        id: line
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: Units.px(6)
        Rectangle {
            id: dot
            anchors.verticalCenter: parent.verticalCenter
            width: Units.px(6)
            height: width
            radius: width / 2
            color: status.dot === SyncStatusText.Green ? "#34c759"
                 : status.dot === SyncStatusText.Accent ? Theme.accent
                 : status.dot === SyncStatusText.Red ? "#ff3b30" : "#ff9500"
        }
        Text {
            id: label
            objectName: "syncLabel"
            anchors.verticalCenter: parent.verticalCenter
            // A narrow sidebar ends the text with an ellipsis; Retry stays.
            width: Math.min(implicitWidth, line.width - dot.width - line.spacing
                                           - (retry.visible ? retry.width + line.spacing : 0))
            elide: Text.ElideRight
            text: status.label
            textFormat: Text.PlainText
            font.pixelSize: Units.px(11.5)
            color: Theme.tertiary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        KitButton {
            id: retry
            objectName: "syncRetry"
            anchors.verticalCenter: parent.verticalCenter
            visible: status.canRetry
            text: qsTr("Retry")
            onClicked: status.retry()
            contentItem: Text {
                text: retry.text
                font.pixelSize: Units.px(11.5)
                font.weight: Font.Medium
                color: Theme.secondary
            }
            background: Item {}
        }
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
    // The sync error, as the backend wrote it: plain text.
    ToolTip {
        visible: hover.containsMouse && status.tooltip !== ""
        contentItem: Text {
            text: status.tooltip
            textFormat: Text.PlainText
            font.pixelSize: Units.px(11.5)
            color: Theme.primary
        }
    }
}
