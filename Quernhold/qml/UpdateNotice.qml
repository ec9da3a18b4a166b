import QtQuick
import QtQuick.Controls
import Quernhold

// What the updater has to tell: a newer version with its download page (the
// system's package manager installs it), or the answer to a check the user
// asked for.
Popup {
    id: notice
    objectName: "updateNotice"
    readonly property string kind: App.updater.notice
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Units.px(380)
    padding: Units.px(20)
    visible: kind !== ""
    closePolicy: Popup.CloseOnEscape
    onClosed: App.updater.dismiss()

    background: Rectangle {
        radius: Units.px(12)
        color: Theme.content
        border.width: 1
        border.color: Theme.separator
    }

    contentItem: Column {
        width: notice.availableWidth
        spacing: Units.px(12)
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "updateNoticeTitle"
            width: notice.availableWidth
            wrapMode: Text.Wrap
            text: notice.kind === "available" ? qsTr("Quernhold %1 is available").arg(App.updater.availableVersion)
                : notice.kind === "upToDate" ? qsTr("Quernhold is up to date")
                : qsTr("Couldn’t check for updates")
            font.pixelSize: Units.px(15)
            font.bold: true
            color: Theme.primary
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: notice.availableWidth
            wrapMode: Text.Wrap
            text: notice.kind === "available"
                  ? qsTr("Get it from the download page, or through your system’s package manager.")
                  : notice.kind === "upToDate" ? qsTr("You have the newest version.")
                  : App.updater.failure
            font.pixelSize: Units.px(13)
            color: Theme.secondary
        }
        Row {
            spacing: Units.px(8)
            AccentButton {
                visible: notice.kind === "available"
                text: qsTr("Open Download Page")
                onClicked: { App.updater.openDownloadPage(); notice.close() }
            }
            OutlineButton {
                text: notice.kind === "available" ? qsTr("Later") : qsTr("OK")
                onClicked: notice.close()
            }
        }
    }
}
