import QtQuick
import Quernhold

// What the inbox shows once its category's list is empty: a check mark,
// whether the whole inbox or this category is done, today's progress and
// the next reminder, and the fullest other category to switch to.
Rectangle {
    id: view
    required property MailStore store
    color: Theme.content

    InboxZeroModel {
        id: zero
        store: view.store
    }

    Column {
        id: column
        objectName: "inboxZero"
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        // 60 kept free at the bottom: the centre sits 30 higher.
        anchors.verticalCenterOffset: -Units.px(30)

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Units.px(44)
            height: Units.px(44)
            radius: width / 2
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
            SymbolImage {
                anchors.centerIn: parent
                symbol: "checkmark"
                size: Units.px(17)
                color: Theme.accent
            }
        }
        Item {
            width: 1
            height: Units.px(18)
        }
        Text {
            objectName: "title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: zero.title
            textFormat: Text.PlainText
            font.pixelSize: Units.px(20)
            font.weight: Font.DemiBold
            color: Theme.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "message"
            width: parent.width
            topPadding: Units.px(6)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: zero.message
            textFormat: Text.PlainText
            font.pixelSize: Units.px(13.5)
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "details"
            visible: zero.details !== ""
            width: parent.width
            topPadding: Units.px(14)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: zero.details
            textFormat: Text.PlainText
            font.pixelSize: Units.px(12.5)
            color: Theme.tertiary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            visible: zero.hasButton
            width: 1
            height: Units.px(20)
        }
        KitButton {
            id: remainingButton
            objectName: "remaining"
            visible: zero.hasButton
            anchors.horizontalCenter: parent.horizontalCenter
            text: zero.buttonTitle
            padding: 0
            onClicked: zero.showRemaining()
            contentItem: Row {
                spacing: Units.px(4)
                opacity: remainingButton.pressed ? 0.6 : 1
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: remainingButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(13)
                    font.weight: Font.Medium
                    color: Theme.accent
                    Accessible.ignored: true
                }
                SymbolImage {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "arrow.right"
                    size: Units.px(11)
                    color: Theme.accent
                }
            }
            background: Item {
                FocusRing {
                    control: remainingButton
                    innerRadius: Units.px(4)
                }
            }
        }
    }
}
