import QtQuick
import Quernhold

// The notifications step: which new mail is notified, whether it plays a
// sound, and whether the desktop lets the application notify. Every choice
// is written at once; the behaviour is NotificationsStepModel.
Column {
    id: step
    readonly property alias model: stepModel
    readonly property real zoom: Units.scale
    property bool reduceMotion: Appearance.reduceMotion

    width: parent ? parent.width : Units.px(420)
    spacing: 0

    NotificationsStepModel { id: stepModel }
    Component.onCompleted: stepModel.start()

    Text {
        width: parent.width
        text: "Know when mail arrives"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 22 * step.zoom
        font.weight: Font.DemiBold
        color: Theme.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        width: parent.width
        topPadding: 6 * step.zoom
        bottomPadding: 18 * step.zoom
        text: "Choose which new mail shows a notification."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13 * step.zoom
        color: Theme.secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // The group: scope, divider, sound; the footer below it.
    Rectangle {
        width: parent.width
        height: group.implicitHeight
        radius: 8 * step.zoom
        color: Theme.isDark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.03)
        border.width: 1
        border.color: Theme.separator

        Column {
            id: group
            width: parent.width

            Item {
                width: parent.width
                height: scopePicker.implicitHeight + 16 * step.zoom
                Text {
                    x: 12 * step.zoom
                    // Short of the picker, so the two never overlap at a large zoom.
                    width: scopePicker.x - x - 8 * step.zoom
                    elide: Text.ElideRight
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Notify about new mail in"
                    textFormat: Text.PlainText
                    font.pixelSize: 13 * step.zoom
                    color: Theme.primary
                    Accessible.ignored: true
                }
                PopupPicker {
                    id: scopePicker
                    objectName: "notificationScopePicker"
                    anchors.right: parent.right
                    anchors.rightMargin: 12 * step.zoom
                    anchors.verticalCenter: parent.verticalCenter
                    zoom: step.zoom
                    implicitWidth: 130 * step.zoom
                    accessibleName: "Notify about new mail in"
                    choices: [{value: "primary", title: "Primary"}, {value: "inbox", title: "All Inbox"},
                              {value: "off", title: "Off"}]
                    value: stepModel.scope
                    onPicked: value => stepModel.scope = value
                }
            }
            Rectangle {
                x: 12 * step.zoom
                width: parent.width - x
                height: 1
                color: Theme.separator
            }
            Item {
                width: parent.width
                height: soundSwitch.implicitHeight + 20 * step.zoom
                enabled: stepModel.soundRowEnabled
                opacity: enabled ? 1 : 0.45
                Behavior on opacity { NumberAnimation { duration: step.reduceMotion ? 0 : 250 } }
                Text {
                    x: 12 * step.zoom
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Play sound"
                    textFormat: Text.PlainText
                    font.pixelSize: 13 * step.zoom
                    color: Theme.primary
                    Accessible.ignored: true
                }
                SettingsSwitch {
                    id: soundSwitch
                    objectName: "notificationSoundSwitch"
                    anchors.right: parent.right
                    anchors.rightMargin: 12 * step.zoom
                    anchors.verticalCenter: parent.verticalCenter
                    scale: step.zoom
                    transformOrigin: Item.Right
                    on: stepModel.playsSound
                    onFlipped: value => stepModel.playsSound = value
                    Accessible.name: "Play sound"
                }
            }
        }
    }

    Text {
        objectName: "notificationsFooter"
        visible: stepModel.footer !== ""
        width: parent.width
        leftPadding: 4 * step.zoom
        topPadding: 6 * step.zoom
        text: stepModel.footer
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12 * step.zoom
        color: Theme.secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item {
        objectName: "permissionRow"
        width: parent.width
        height: visible ? permissionLine.implicitHeight + 10 * step.zoom : 0
        visible: opacity > 0
        opacity: stepModel.showsPermissionRow ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: step.reduceMotion ? 0 : 250 } }

        Item {
            id: permissionLine
            x: 2 * step.zoom
            y: 10 * step.zoom
            width: parent.width - 4 * step.zoom
            implicitHeight: Math.max(permissionText.implicitHeight, permissionButton.implicitHeight)
            Text {
                id: permissionText
                width: parent.width - permissionButton.width - 20 * step.zoom
                anchors.verticalCenter: parent.verticalCenter
                text: stepModel.permissionText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12 * step.zoom
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            OutlineButton {
                id: permissionButton
                objectName: "permissionButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: stepModel.permissionButton
                onClicked: stepModel.pressPermissionButton()
            }
        }
    }
}
