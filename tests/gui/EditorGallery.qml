import QtQuick
import QtQuick.Window
import Quernhold

// A compose body editor with its formatting bar in a window, for the editor's
// window tests. Escape and Ctrl+K also have window shortcuts here, as the
// main window's menus have, to show which key wins.
Window {
    id: gallery
    required property RichTextController controller
    property int escapes: 0
    property int menuLinks: 0
    width: Units.px(520)
    height: Units.px(360)
    color: Theme.composer
    visible: true

    Shortcut {
        sequence: "Escape"
        onActivated: gallery.escapes += 1
    }
    Shortcut {
        sequence: "Ctrl+K"
        onActivated: gallery.menuLinks += 1
    }

    Item {
        id: area
        objectName: "editorArea"
        x: Units.px(20)
        y: Units.px(20)
        width: Units.px(480)
        height: Units.px(320)

        RichTextEditor {
            id: editor
            objectName: "editor"
            anchors.fill: parent
            controller: gallery.controller
        }
        FormattingBarOverlay {
            objectName: "overlay"
            anchors.fill: parent
            controller: gallery.controller
            textView: editor.textView
        }
    }
}
