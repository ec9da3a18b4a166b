import QtQuick
import Quernhold

// Fills the list when it has loaded and shows no row.
Item {
    id: empty
    required property MailStore store

    EmptyStateModel {
        id: emptyState
        store: empty.store
    }

    Column {
        objectName: "progress"
        anchors.centerIn: parent
        visible: emptyState.isProgress
        spacing: Units.px(12)
        BusyIndicatorRing {
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: emptyState.title
            font.pixelSize: Units.px(13)
            font.bold: true
            color: Theme.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: emptyState.countLine !== ""
            text: emptyState.countLine
            font.pixelSize: Units.px(12)
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Column {
        objectName: "placeholder"
        anchors.centerIn: parent
        width: Math.min(parent.width - Units.px(40), Units.px(360))
        visible: emptyState.isPlaceholder
        spacing: Units.px(8)
        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: emptyState.symbol
            size: Units.px(36)
            color: Theme.secondary
            Accessible.ignored: true
        }
        Text {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            // Holds the search text as typed.
            text: emptyState.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Units.px(17)
            font.weight: Font.DemiBold
            color: Theme.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: emptyState.description !== ""
            text: emptyState.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Units.px(13)
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // The inbox's own empty state, made only while it shows.
    Loader {
        anchors.fill: parent
        active: emptyState.isInboxZero
        sourceComponent: InboxZeroView {
            // The component belongs to this file: its context holds the view's id.
            store: empty.store // qmllint disable unqualified
        }
    }
}
