import QtQuick
import Quernhold

// "Write a reply…" at the end of a conversation: one click opens a reply in
// the inline form; the hints name the reply keys.
KitButton {
    id: prompt
    text: qsTr("Write a reply…")
    implicitHeight: Units.px(48)
    leftPadding: Units.px(16)
    rightPadding: Units.px(16)

    component Hint: Row {
        property string key
        property string label
        spacing: Units.px(4)
        HUDKeyCap {
            anchors.verticalCenter: parent.verticalCenter
            key: parent.key
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.label
            textFormat: Text.PlainText
            font.pixelSize: Units.px(11.5)
            color: Theme.tertiary
            Accessible.ignored: true
        }
    }

    contentItem: Item {
        implicitHeight: Math.max(placeholder.implicitHeight, hints.implicitHeight)
        Text {
            id: placeholder
            anchors.verticalCenter: parent.verticalCenter
            text: prompt.text
            textFormat: Text.PlainText
            font.pixelSize: Units.px(14)
            color: Theme.tertiary
            Accessible.ignored: true
        }
        Row {
            id: hints
            objectName: "replyHints"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: Units.px(12)
            Hint { key: "R"; label: qsTr("Reply") }
            Hint { key: "↩"; label: qsTr("Reply All") }
            Hint { key: "F"; label: qsTr("Forward") }
        }
    }

    background: Rectangle {
        objectName: "promptBox"
        radius: Units.px(12)
        color: Theme.composer
        // 1 pixel at every zoom; the accent at 40 % while hovered.
        border.width: 1
        border.color: prompt.hovered ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4) : Theme.separator
        Behavior on border.color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
}
