import QtQuick
import QtQuick.Window
import Quernhold

// The settings window.
Window {
    title: "Settings"
    width: 620
    height: 460
    color: Theme.content

    MailMenuBar {
        width: parent.width
    }
}
