import QtQuick
import QtQuick.Window
import Quernhold

// The settings window, of a fixed size.
Window {
    id: window
    objectName: "settings"
    title: "Settings"
    width: 560
    height: 460 + menuBar.height
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.content
    palette.window: Theme.content
    palette.windowText: Theme.primary
    palette.base: Theme.isDark ? "#171717" : "#ffffff"
    palette.text: Theme.primary
    palette.button: Theme.isDark ? "#2c2c2c" : "#f0f0f0"
    palette.buttonText: Theme.primary
    palette.mid: Theme.separator
    palette.light: Theme.isDark ? "#3a3a3a" : "#ffffff"
    palette.dark: Theme.separator
    palette.highlight: Theme.accent
    palette.placeholderText: Theme.tertiary

    MailMenuBar {
        id: menuBar
        width: parent.width
    }

    SettingsRoot {
        anchors.top: menuBar.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: 560
        height: 460
    }
}
