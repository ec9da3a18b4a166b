import QtQuick
import QtQuick.Controls
// Qt 6.4's own PDF module declares one type twice, which qmllint reports.
import QtQuick.Pdf // qmllint disable import
import QtQuick.Window
import Quernhold

// The preview window of attachments: pictures, PDF and text are shown; other
// files offer to open in their default application. The arrow keys page
// through `urls`. It is shown while `urls` holds a file.
Window {
    id: preview
    property var urls: []
    property int index: 0
    signal closed()

    title: file.filename
    width: Units.px(720)
    height: Units.px(560)
    color: Theme.content
    visible: urls.length > 0
    onUrlsChanged: index = 0
    onVisibleChanged: if (!visible && urls.length > 0) closed()

    PreviewFile {
        id: file
        url: preview.urls.length > 0 ? preview.urls[Math.min(preview.index, preview.urls.length - 1)] : ""
    }

    Item {
        anchors.fill: parent
        focus: true
        Keys.onLeftPressed: if (preview.index > 0) preview.index -= 1
        Keys.onRightPressed: if (preview.index < preview.urls.length - 1) preview.index += 1
        Keys.onEscapePressed: preview.close()

        Loader {
            anchors.fill: parent
            sourceComponent: file.kind === "image" ? picture
                           : file.kind === "pdf" ? pdf
                           : file.kind === "text" ? text : other
        }
    }

    // The pages read the shown file by its id, which Qt 6.4's qmllint does
    // not see from inside a component (a limit of the tool, not of QML).
    // qmllint disable unqualified
    Component {
        id: picture
        Item {
            // At its own size, shrunk to fit; a small picture is never blown up.
            Image {
                anchors.centerIn: parent
                width: Math.min(parent.width, implicitWidth)
                height: Math.min(parent.height, implicitHeight)
                source: file.url
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
        }
    }
    Component {
        id: pdf
        PdfMultiPageView {
            document: PdfDocument { source: file.url }
        }
    }
    Component {
        id: text
        ScrollView {
            TextArea {
                text: file.text
                readOnly: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: Units.px(12)
                color: Theme.primary
            }
        }
    }
    Component {
        id: other
        // The loader sizes its item to the window: the column sits in the middle of it.
        Item {
            Column {
                spacing: Units.px(12)
                anchors.centerIn: parent
                SymbolImage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: file.symbol
                    size: Units.px(48)
                    color: Theme.accent
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: file.filename
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: file.filename
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(13)
                    color: Theme.primary
                }
                AccentButton {
                    objectName: "open"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Open"
                    // A file that could run opens only from the tile's menu, after asking.
                    enabled: !file.mayRun
                    onClicked: file.openExternally()
                }
            }
        }
    }
    // qmllint enable unqualified
}
