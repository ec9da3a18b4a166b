import QtQuick
import Quernhold
// Delegates read the ids of this file; Qt 6.4 cannot instantiate bound
// delegates here, so qmllint's unqualified-access check is off.
// qmllint disable unqualified

// The last step: the first sync's progress until the account counts as
// synced, then how old mail must be to move to Done, with a count per choice
// and a summary. The behaviour is ZeroStepModel; this file lays it out.
Column {
    id: step
    property alias store: zero.store
    property alias accounts: progressBlock.accounts
    property alias signIn: progressBlock.signIn
    // The flow the step chooses for: it keeps the cutoff and the dates.
    property alias flow: zero.flow
    readonly property alias model: zero
    readonly property real zoom: Units.scale
    property bool reduceMotion: Appearance.reduceMotion

    width: parent ? parent.width : Units.px(420)
    spacing: 0

    ZeroStepModel {
        id: zero
        active: true
    }

    Text {
        objectName: "zeroStepTitle"
        width: parent.width
        text: zero.title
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
        text: zero.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13 * step.zoom
        color: Theme.secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    SyncProgress {
        id: progressBlock
        store: zero.store
        width: parent.width
        visible: opacity > 0
        opacity: zero.content === "progress" ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: step.reduceMotion ? 0 : 300 } }
    }

    Column {
        objectName: "cutoffPanel"
        width: parent.width
        spacing: 14 * step.zoom
        visible: opacity > 0
        opacity: zero.content === "panel" ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: step.reduceMotion ? 0 : 300 } }

        Text {
            width: Math.min(parent.width, 370 * step.zoom)
            text: zero.introText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: 14 * step.zoom * 1.2 + 2 * step.zoom
            font.pixelSize: 14 * step.zoom
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Column {
            width: parent.width
            spacing: 6 * step.zoom
            Text {
                leftPadding: 4 * step.zoom
                text: "Clean up mail older than"
                textFormat: Text.PlainText
                font.pixelSize: 13 * step.zoom
                font.weight: Font.DemiBold
                color: Theme.primary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Rectangle {
                width: parent.width
                height: rows.implicitHeight
                radius: 8 * step.zoom
                color: Theme.isDark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.03)
                border.width: 1
                border.color: Theme.separator

                Column {
                    id: rows
                    width: parent.width
                    Repeater {
                        model: zero
                        Column {
                            id: row
                            required property int index
                            required property string cutoffId
                            required property string label
                            required property bool isPopular
                            required property bool isSelected
                            required property string countText
                            width: rows.width

                            Rectangle {
                                visible: row.index > 0
                                x: 36 * step.zoom
                                width: parent.width - x
                                height: 1
                                color: Theme.separator
                            }
                            KitButton {
                                objectName: "cutoff_" + row.cutoffId
                                width: parent.width
                                height: rowContent.implicitHeight + 16 * step.zoom
                                text: row.label
                                checkable: false
                                Accessible.role: Accessible.RadioButton
                                Accessible.checkable: true
                                Accessible.checked: row.isSelected
                                Accessible.description: row.countText
                                onClicked: zero.choose(row.cutoffId)
                                background: Item {}
                                contentItem: Item {
                                    Row {
                                        id: rowContent
                                        x: 12 * step.zoom
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 10 * step.zoom
                                        SymbolImage {
                                            anchors.verticalCenter: parent.verticalCenter
                                            symbol: row.isSelected ? "largecircle.fill.circle" : "circle"
                                            size: 14 * step.zoom
                                            color: row.isSelected ? Theme.accent : Theme.tertiary
                                        }
                                        Text {
                                            text: row.label
                                            textFormat: Text.PlainText
                                            font.pixelSize: 13 * step.zoom
                                            font.weight: row.isSelected ? Font.Medium : Font.Normal
                                            color: Theme.primary
                                            Accessible.ignored: true
                                        }
                                        Text {
                                            visible: row.isPopular
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: "Most popular"
                                            textFormat: Text.PlainText
                                            font.pixelSize: 11 * step.zoom
                                            color: Theme.secondary
                                            Accessible.ignored: true
                                        }
                                    }
                                    Text {
                                        anchors.right: parent.right
                                        anchors.rightMargin: 12 * step.zoom
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: row.countText
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12 * step.zoom
                                        color: Theme.secondary
                                        Accessible.ignored: true
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Text {
            objectName: "zeroSummary"
            width: parent.width
            text: zero.summary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12 * step.zoom
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
