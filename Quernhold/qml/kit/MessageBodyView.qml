import QtQuick
// Qt 6.4's web channel module has a faulty type description, which qmllint reports.
import QtWebEngine // qmllint disable import
import Quernhold

// The body of one expanded message: its document in a locked-down web view
// exactly as tall as its content, so the conversation's own scroll view
// scrolls it. HTML mail sits on a white card; text follows the appearance.
Item {
    id: body
    property MessageBodyProfile bodyProfile
    property var bodyHtml: undefined
    property var bodyTrimmed: undefined
    property var bodyPlain: undefined
    property var snippet: undefined
    property bool showsQuote: false
    // The scroll view the body sits in: only its visible part of the body is
    // drawn, so a body taller than the renderer's surface still shows whole.
    property Flickable flickable: null
    // The colour the body stands on; text is drawn on it.
    property color canvas: Theme.content
    readonly property alias controller: controller
    readonly property alias webView: web
    readonly property real inset: controller.isRich ? Units.px(14) : 0

    implicitHeight: controller.height + 2 * inset

    MessageBodyController {
        id: controller
        bodyProfile: body.bodyProfile
        bodyHtml: body.bodyHtml
        bodyTrimmed: body.bodyTrimmed
        bodyPlain: body.bodyPlain
        snippet: body.snippet
        showsQuote: body.showsQuote
        zoom: Units.scale
        dark: Theme.isDark
        canvas: body.canvas
        pageOffset: web.y
    }

    Rectangle {
        anchors.fill: parent
        visible: controller.isRich
        color: "white"
        radius: Units.px(10)
    }

    Item {
        id: frame
        x: body.inset
        y: body.inset
        width: body.width - 2 * body.inset
        height: controller.height
        clip: true

        readonly property real visibleTop: {
            if (!body.flickable)
                return 0;
            // Read so that scrolling re-evaluates the position.
            void (body.flickable.contentY + body.flickable.contentHeight);
            return Math.max(0, -frame.mapToItem(body.flickable, 0, 0).y);
        }
        readonly property real viewHeight: body.flickable ? Math.min(height, body.flickable.height) : height

        WebEngineView {
            id: web
            width: frame.width
            height: Math.max(1, frame.viewHeight)
            y: Math.max(0, Math.min(frame.visibleTop, frame.height - height))
            // Qt 6.4's qmllint finds neither the web engine's profile and
            // channel types through our module nor the type of the script
            // world, though this file imports their modules.
            profile: body.bodyProfile.profile // qmllint disable type
            // The page itself is transparent; the software compositor of
            // machines without a graphics device draws a transparent view
            // white, so the view takes the colour it stands on.
            backgroundColor: controller.isRich ? "white" : body.canvas
            webChannel: controller.channel // qmllint disable type
            webChannelWorld: WebEngineScript.ApplicationWorld // qmllint disable type unqualified
            settings.javascriptEnabled: false
            settings.javascriptCanOpenWindows: false
            settings.localContentCanAccessRemoteUrls: false
            settings.localContentCanAccessFileUrls: false
            settings.pluginsEnabled: false
            settings.autoLoadIconsForPage: false
            settings.linksIncludedInFocusChain: false
            settings.focusOnNavigationEnabled: false

            // Only the interface zoom sets the page's zoom: whatever else
            // changes it (a pinch) is put back. Assigned, not bound, since
            // putting it back from its own change signal would end a binding.
            function followZoom() {
                if (zoomFactor !== controller.zoom)
                    zoomFactor = controller.zoom
            }
            onZoomFactorChanged: followZoom()
            onNavigationRequested: request => controller.decideNavigation(request)
            onNewWindowRequested: request => controller.decideNewWindow(request)
            onContextMenuRequested: request => { request.accepted = true }

            Connections {
                target: controller
                function onZoomChanged() { web.followZoom() }
            }

            Component.onCompleted: {
                followZoom()
                const script = WebEngine.script()
                script.name = "height"
                script.sourceCode = controller.pageScript
                script.injectionPoint = WebEngineScript.DocumentReady
                script.worldId = WebEngineScript.ApplicationWorld
                script.runsOnSubFrames = false
                userScripts.insert(script)
                url = Qt.binding(() => controller.documentUrl)
            }
        }

        // Wheel and trackpad scroll the conversation, never the page, and a
        // held Ctrl never zooms it.
        MouseArea {
            anchors.fill: web
            acceptedButtons: Qt.NoButton
            onWheel: wheel => {
                wheel.accepted = true
                const f = body.flickable
                if (!f || (wheel.modifiers & Qt.ControlModifier))
                    return
                const delta = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 2
                const bottom = Math.max(f.originY, f.originY + f.contentHeight - f.height)
                f.contentY = Math.max(f.originY, Math.min(bottom, f.contentY - delta))
            }
        }
    }
}
