import QtQuick
import QtQuick.Controls
import Quernhold

// The strip under the mail view naming the single keys of the current
// context: as many hints from the start of the list as fit, at least three,
// and a button that hides the bar.
Rectangle {
    id: bar
    objectName: "shortcutHintBar"
    required property ShortcutHintModel model
    // How many hints are on screen.
    readonly property int shownCount: hintsArea.shown

    implicitHeight: Units.px(32)
    color: Theme.content
    Accessible.role: Accessible.ToolBar
    Accessible.name: qsTr("Shortcut hints")

    component HintItem: Row {
        id: item
        required property var modelData
        spacing: Units.px(5)
        // One element for a screen reader: the keys, then the title.
        Accessible.role: Accessible.StaticText
        Accessible.name: item.modelData.keys.join(" ") + " " + item.modelData.title

        Repeater {
            model: item.modelData.keys
            HUDKeyCap {
                required property string modelData
                anchors.verticalCenter: parent.verticalCenter
                key: modelData
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.modelData.title
            textFormat: Text.PlainText
            font.pixelSize: Units.px(12)
            color: Theme.secondary
            Accessible.ignored: true
        }
    }

    // Every hint at its natural width, unseen: what the fit is measured on.
    Row {
        visible: false
        Repeater {
            id: measured
            model: bar.model.hints
            HintItem {}
        }
    }

    Item {
        id: hintsArea
        objectName: "hintsArea"
        anchors.left: parent.left
        anchors.leftMargin: Units.px(12)
        anchors.right: closeButton.left
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height
        readonly property var widths: {
            const list = []
            for (let i = 0; i < measured.count; ++i) {
                const hint = measured.itemAt(i)
                list.push(hint ? hint.implicitWidth : 0)
            }
            return list
        }
        readonly property int shown: bar.model.fit(widths, Units.px(18), width)

        // Centred while the hints fit; the least that always show (three)
        // may not, and then start at the left and are cut before the close
        // button rather than run under it.
        clip: true
        Row {
            x: Math.max(0, (hintsArea.width - width) / 2)
            anchors.verticalCenter: parent.verticalCenter
            spacing: Units.px(18)
            Repeater {
                model: bar.model.hints
                // Hints past those that fit are hidden, and a row leaves
                // hidden items out of its layout.
                HintItem {
                    required property int index
                    visible: index < hintsArea.shown // qmllint disable unqualified
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    KitButton {
        id: closeButton
        objectName: "hintBarClose"
        anchors.right: parent.right
        anchors.rightMargin: Units.px(12)
        anchors.verticalCenter: parent.verticalCenter
        width: Units.px(24)
        height: Units.px(24)
        padding: 0
        Accessible.name: qsTr("Hide shortcut hints")
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Hide shortcut hints. Turn them back on in Settings.")
        ToolTip.delay: 600
        contentItem: Item {
            SymbolImage {
                anchors.centerIn: parent
                symbol: "xmark"
                size: Units.px(10)
                color: Theme.tertiary
            }
        }
        background: Item {}
        onClicked: bar.model.close()
    }

    // The rule along the top edge.
    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: Units.px(1)
        color: Theme.separator
    }
}
