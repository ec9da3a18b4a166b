import QtQuick
import Quernhold
// Delegates read the ids of this file; Qt 6.4 cannot instantiate bound
// delegates here, so qmllint's unqualified-access check is off.
// qmllint disable unqualified

// The right-hand side of the onboarding: a desktop with a miniature mail
// window that follows the choices of each step (the look, the typed reply,
// the chosen labels, a sample banner, the empty inbox). Takes no input and
// writes nothing; decorative, so hidden from screen readers.
Item {
    id: preview
    // On the onboarding screen the flow and the account's store drive
    // everything; without them (the gallery) the inputs below do.
    property OnboardingModel flow: null
    property MailStore store: null
    property string step: "theme"
    property var labelOptions: []
    property var enabledLabels: []
    property bool draftsEnabled: false
    property var accountName: undefined
    property bool reduceMotion: Appearance.reduceMotion

    readonly property real zoom: Units.scale
    readonly property real s: content.sceneScale(width, zoom)
    readonly property alias content: content

    clip: true
    Accessible.ignored: true

    PreviewModel {
        id: content
        flow: preview.flow
        store: preview.store
        step: preview.step
        labelOptions: preview.labelOptions
        enabledLabels: preview.enabledLabels
        draftsEnabled: preview.draftsEnabled
        accountName: preview.accountName
    }

    DesktopBackground {
        objectName: "previewDesktop"
        anchors.fill: parent
        dark: Theme.isDark
    }

    // One window value per kind; changing kind cross-fades, the shared one
    // changes in place. The window on screen is made at once; the others are
    // made in the background once it shows, ready for their cross-fade (and
    // at once should their step come first).
    Repeater {
        model: ["shared", "drafts", "zero"]
        Loader {
            id: holder
            required property string modelData
            readonly property bool current: content.window === modelData
            asynchronous: !current
            sourceComponent: PreviewMiniWindow {
                objectName: "previewWindow_" + holder.modelData
                x: 0.06 * preview.width + 56 * preview.zoom * preview.s
                y: 0.1 * preview.height + 56 * preview.zoom * preview.s
                width: preview.s > 0 ? 0.94 * preview.width / preview.s : 0
                height: preview.s > 0 ? 0.9 * preview.height / preview.s : 0
                transformOrigin: Item.TopLeft
                scale: preview.s
                opacity: holder.current ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: preview.reduceMotion ? 0 : 300; easing.type: Easing.OutCubic } }
                reduceMotion: preview.reduceMotion
                // Only the window on screen follows the content; one giving
                // way keeps what it showed while it fades out.
                Binding on sidebar {
                    when: holder.current
                    value: content.sidebar
                    restoreMode: Binding.RestoreNone
                }
                Binding on rows {
                    when: holder.current && holder.modelData !== "zero"
                    value: content.rows
                    restoreMode: Binding.RestoreNone
                }
                Binding on thread {
                    when: holder.current && holder.modelData === "drafts"
                    value: content.thread
                    restoreMode: Binding.RestoreNone
                }
            }
        }
    }

    // The banner drops in from the top on the notifications step.
    Item {
        id: bannerHolder
        readonly property real inset: 26 * preview.zoom
        width: banner.width
        height: banner.height
        x: preview.width - inset - width
        y: content.showsBanner ? inset : -height - inset
        transformOrigin: Item.TopRight
        scale: preview.s
        opacity: content.showsBanner ? 1 : 0
        visible: opacity > 0
        Behavior on y { NumberAnimation { duration: preview.reduceMotion ? 0 : 300; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: preview.reduceMotion ? 0 : 300 } }

        Loader {
            id: banner
            // A fresh banner each time the step is shown: deliveries start at 0.
            active: content.showsBanner
            sourceComponent: PreviewNotification {}
        }
    }
}
