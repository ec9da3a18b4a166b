import QtQuick
import QtQuick.Controls as Q
import Quernhold

// What the first full sync is doing, with the one action each state needs.
// The behaviour is SyncProgressModel; this file lays it out.
Column {
    id: block
    property alias store: progress.store
    property alias accounts: progress.accounts
    property alias signIn: progress.signIn
    readonly property alias model: progress
    readonly property real zoom: Units.scale

    width: parent ? parent.width : Units.px(420)
    padding: 12 * zoom
    spacing: 10 * zoom

    SyncProgressModel { id: progress }

    readonly property string syncState: progress.stateName
    readonly property real innerWidth: width - 2 * padding

    // The state's first line, with its symbol (syncing has its own row).
    Row {
        visible: block.syncState !== "syncing"
        spacing: 8 * block.zoom
        Q.BusyIndicator {
            visible: block.syncState === "starting"
            running: visible
            width: 16 * block.zoom
            height: width
            padding: 0
            Accessible.role: Accessible.Indicator
            Accessible.name: "Starting sync"
        }
        SymbolImage {
            visible: block.syncState !== "starting"
            anchors.verticalCenter: parent.verticalCenter
            symbol: block.syncState === "offline" ? "wifi.slash" : "exclamationmark.triangle"
            size: 13 * block.zoom
        }
        Text {
            objectName: "syncProgressTitle"
            width: block.innerWidth - 30 * block.zoom
            text: progress.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13 * block.zoom
            font.weight: Font.Medium
            color: Theme.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Text {
        visible: progress.detail !== ""
        width: block.innerWidth
        text: progress.detail
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12 * block.zoom
        color: Theme.secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // A sign-in from here that failed: its message in red.
    Text {
        objectName: "syncProgressFailure"
        visible: block.syncState === "expired" && progress.failure !== ""
        width: block.innerWidth
        text: progress.failure
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12 * block.zoom
        color: "red"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Row {
        visible: block.syncState === "expired"
        spacing: 8 * block.zoom
        OutlineButton {
            objectName: "signInAgainButton"
            text: "Sign In Again"
            enabled: !progress.isSigningIn
            opacity: enabled ? 1 : 0.5
            onClicked: progress.signInAgain()
        }
        Q.BusyIndicator {
            visible: progress.isSigningIn
            running: visible
            anchors.verticalCenter: parent.verticalCenter
            width: 16 * block.zoom
            height: width
            padding: 0
            Accessible.role: Accessible.Indicator
            Accessible.name: "Signing in"
        }
    }

    OutlineButton {
        objectName: "tryAgainButton"
        visible: block.syncState === "stopped"
        text: "Try Again"
        onClicked: progress.tryAgain()
    }

    Item {
        visible: block.syncState === "syncing"
        width: block.innerWidth
        height: syncingTitle.implicitHeight
        Text {
            id: syncingTitle
            objectName: "syncingTitle"
            text: "Syncing your mail"
            textFormat: Text.PlainText
            font.pixelSize: 13 * block.zoom
            font.weight: Font.Medium
            color: Theme.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "syncProgressCount"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: progress.countText
            textFormat: Text.PlainText
            font.pixelSize: 12 * block.zoom
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Q.ProgressBar {
        visible: block.syncState === "syncing"
        width: block.innerWidth
        from: 0
        to: progress.progressTotal
        value: Math.min(progress.progressValue, progress.progressTotal)
        Accessible.role: Accessible.ProgressBar
        Accessible.name: "Sync progress"
    }
}
