import QtQuick
import Quernhold

// The layer over the editor area that shows the formatting bar while the
// controller has an anchor, placed against it (above, or below when there is
// no room). Appearing and disappearing fade; moves of a shown bar do not.
Item {
    id: overlay
    required property RichTextController controller
    required property ComposeTextView textView
    // The bar's last measured size, kept across appearances.
    property size barSize: FormattingBarPlacement.initialSize()
    property rect lastAnchor
    readonly property bool shown: controller.hasAnchor
    readonly property point place: FormattingBarPlacement.position(lastAnchor, barSize, width)

    function follow() {
        if (controller.hasAnchor)
            lastAnchor = controller.anchor
    }
    Component.onCompleted: {
        follow()
        loader.active = shown
    }
    Connections {
        target: overlay.controller
        function onAnchorChanged() { overlay.follow() }
    }
    onShownChanged: {
        if (shown) {
            fadeOut.stop()
            loader.active = true
            fadeIn.restart()
        } else if (loader.item) {
            fadeIn.stop()
            fadeOut.restart()
        }
    }

    Loader {
        id: loader
        active: false
        x: overlay.place.x
        y: overlay.place.y
        // A fresh bar for every appearance. It reaches the overlay by its id,
        // which Qt 6.4's qmllint does not see from inside a component.
        sourceComponent: FormattingBar {
            controller: overlay.controller // qmllint disable unqualified
            textView: overlay.textView // qmllint disable unqualified
        }
        // The loader's ideal size is the bar's: every new measurement places
        // the bar again.
        function measure() {
            if (item)
                overlay.barSize = Qt.size(implicitWidth, implicitHeight)
        }
        onLoaded: measure()
        onImplicitWidthChanged: measure()
        onImplicitHeightChanged: measure()
    }
    NumberAnimation {
        id: fadeIn
        target: loader
        property: "opacity"
        from: 0
        to: 1
        duration: 120
        easing.type: Easing.OutQuad
    }
    NumberAnimation {
        id: fadeOut
        target: loader
        property: "opacity"
        to: 0
        duration: 120
        easing.type: Easing.OutQuad
        onFinished: {
            if (!overlay.shown)
                loader.active = false
        }
    }
}
