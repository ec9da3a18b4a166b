import QtQuick
import Quernhold

// The voice conversation's floating panel: the words heard, the answer or a
// working row, and in push-to-talk the bar that says what Space does now.
// It shows only while the model says so and slides in from the bottom.
Item {
    id: panel
    objectName: "voiceReplyPanel"
    property VoiceAgent agent
    // The widest the panel's content may grow besides its own limit.
    property real availableWidth: Units.px(520)
    readonly property bool shown: model.isVisible

    VoiceReplyPanelModel {
        id: model
        agent: panel.agent
        transcriptWidth: column.width
        transcriptFont: transcript.font
        replyItem: reply
    }

    implicitWidth: surface.width
    implicitHeight: surface.height
    width: implicitWidth
    height: implicitHeight
    visible: opacity > 0
    opacity: model.isVisible ? 1 : 0
    transform: Translate {
        y: model.isVisible ? 0 : Units.px(16)
        Behavior on y {
            enabled: !Appearance.reduceMotion
            NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
        }
    }
    Behavior on opacity {
        enabled: !Appearance.reduceMotion
        NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
    }
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Voice conversation")

    HudSurface {
        id: surface
        cornerRadius: 12
        width: column.width + Units.px(32)
        height: column.height + Units.px(24)

        Column {
            id: column
            x: Units.px(16)
            y: Units.px(12)
            spacing: Units.px(8)
            width: model.hasWords ? Math.max(talkBar.minimumWidth, Math.min(Units.px(520), panel.availableWidth))
                                  : talkBar.minimumWidth

            Text {
                id: transcript
                objectName: "voiceTranscript"
                visible: text !== ""
                width: column.width
                text: model.transcriptShown
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: 2
                font.pixelSize: Units.px(12.5)
                color: Theme.hudSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            TextEdit {
                id: reply
                objectName: "voiceReply"
                visible: model.showsReply
                width: column.width
                text: model.replyText
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                readOnly: true
                selectByMouse: true
                activeFocusOnPress: false
                font.pixelSize: Units.px(14)
                color: Theme.hudText
                selectionColor: Theme.selection
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Row {
                objectName: "voiceWorking"
                visible: model.showsWorking
                spacing: Units.px(8)
                BusyIndicatorRing {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.px(14)
                    height: Units.px(14)
                    Accessible.ignored: true
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.workingText
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(13)
                    color: Theme.hudSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            // Between what was said and the talk bar.
            Item {
                visible: model.showsTalkBar && model.hasWords
                width: column.width
                height: Units.px(5)
                Rectangle {
                    y: Units.px(2)
                    width: parent.width
                    height: Units.px(1)
                    color: Theme.hudDivider
                }
            }

            Row {
                id: talkBar
                objectName: "voiceTalkBar"
                visible: model.showsTalkBar
                spacing: Units.px(6)
                height: Math.max(stateText.implicitHeight, escCap.implicitHeight)
                readonly property real fixedWidth: statePart.width + stateText.implicitWidth + escCap.implicitWidth
                                                   + closeText.implicitWidth + 2 * spacing
                // From the talk text to the "esc" key cap: at least 16 points
                // on the wide panel (the close hint at the right edge), 14 on
                // the compact bar.
                readonly property real gap: model.hasWords ? Math.max(Units.px(16), column.width - fixedWidth)
                                                           : Units.px(14)
                readonly property real minimumWidth: fixedWidth + (model.hasWords ? Units.px(16) : Units.px(14))
                // Read out as one line: what Space does, then what Escape does.
                Accessible.role: Accessible.StaticText
                Accessible.name: model.talkText + ", " + qsTr("esc") + " " + model.closeText

                Item {
                    id: statePart
                    anchors.verticalCenter: parent.verticalCenter
                    width: model.talkState === VoiceReplyPanelModel.Listening ? mic.width
                         : model.talkState === VoiceReplyPanelModel.Connecting ? spinner.width : spaceCap.implicitWidth
                    height: Math.max(mic.height, spaceCap.implicitHeight)
                    Accessible.ignored: true

                    SymbolImage {
                        id: mic
                        visible: model.talkState === VoiceReplyPanelModel.Listening
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "mic.fill"
                        color: Theme.hudAccent
                        size: Units.px(12.2)
                        SequentialAnimation on opacity {
                            running: mic.visible && !Appearance.reduceMotion
                            loops: Animation.Infinite
                            NumberAnimation { from: 1; to: 0.4; duration: 600; easing.type: Easing.InOutQuad }
                            NumberAnimation { from: 0.4; to: 1; duration: 600; easing.type: Easing.InOutQuad }
                        }
                    }
                    BusyIndicatorRing {
                        id: spinner
                        visible: model.talkState === VoiceReplyPanelModel.Connecting
                        anchors.verticalCenter: parent.verticalCenter
                        width: Units.px(12)
                        height: Units.px(12)
                    }
                    HUDKeyCap {
                        id: spaceCap
                        visible: model.talkState === VoiceReplyPanelModel.Ready
                        anchors.verticalCenter: parent.verticalCenter
                        key: qsTr("Space")
                        Accessible.ignored: true
                    }
                }
                Text {
                    id: stateText
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.talkText
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(12)
                    color: Theme.hudSecondary
                    Accessible.ignored: true
                }
                Item {
                    width: talkBar.gap - 2 * talkBar.spacing
                    height: 1
                }
                HUDKeyCap {
                    id: escCap
                    anchors.verticalCenter: parent.verticalCenter
                    key: qsTr("esc")
                    Accessible.ignored: true
                }
                Text {
                    id: closeText
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.closeText
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(12)
                    color: Theme.hudSecondary
                    Accessible.ignored: true
                }
            }
        }
    }
}
