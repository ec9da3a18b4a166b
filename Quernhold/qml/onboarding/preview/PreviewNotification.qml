import QtQuick
import Quernhold
// Delegates read the ids of this file; Qt 6.4 cannot instantiate bound
// delegates here, so qmllint's unqualified-access check is off.
// qmllint disable unqualified

// The sample banner on the notifications step: it follows the two
// notification settings and arrives afresh on each delivery (a change of
// scope, the sound switched on). The old banner shrinks and fades while the
// new one drops in from the top.
Item {
    id: preview
    property real u: Units.scale * 1.3
    property bool reduceMotion: Appearance.reduceMotion
    readonly property alias feed: feed

    width: 320 * u
    height: 120 * u
    Accessible.ignored: true

    PreviewBannerModel { id: feed }

    Component {
        id: delivered
        Item {
            id: one
            property bool leaving: false
            width: preview.width
            height: banner.height
            opacity: 0
            y: -height
            Component.onCompleted: {
                opacity = 1
                y = 0
            }
            Behavior on y { NumberAnimation { duration: preview.reduceMotion ? 0 : 450; easing.type: Easing.OutBack; easing.overshoot: 0.8 } }
            Behavior on opacity { NumberAnimation { duration: preview.reduceMotion ? 0 : 300 } }
            Behavior on scale { NumberAnimation { duration: preview.reduceMotion ? 0 : 300 } }
            transformOrigin: Item.Top

            function leave() {
                leaving = true
                scale = 0.96
                opacity = 0
                destroy(preview.reduceMotion ? 0 : 350)
            }

            // The stacked cards behind the whole-inbox banner.
            Repeater {
                model: feed.showsStack ? [2, 1] : []
                Rectangle {
                    required property int modelData
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: (320 - 18 * modelData) * preview.u
                    height: 40 * preview.u
                    y: banner.height - height + 8 * preview.u * modelData
                    radius: 14 * preview.u
                    color: Theme.hud
                    border.width: 1
                    border.color: Theme.hudBorder
                    opacity: 1 - 0.3 * modelData
                }
            }
            PreviewNotificationBanner {
                id: banner
                u: preview.u
                from: feed.from
                subject: feed.subject
                detail: feed.detail
            }
        }
    }

    property var current: null

    function deliver() {
        if (current)
            current.leave()
        current = feed.visible ? delivered.createObject(preview) : null
    }

    Component.onCompleted: deliver()
    Connections {
        target: feed
        function onDeliveryChanged() { preview.deliver() }
    }
}
