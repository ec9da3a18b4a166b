import QtQuick
import QtQuick.Controls
import Quernhold

// The first-run setup in place of the mail view: the left panel (logo,
// eyebrow, the step in a scroll area, the error line, the footer) and the
// live preview on the right. The screen owns the flow's one model; a new
// screen (another account, the next sign-in) starts a new model on Theme.
Item {
    id: screen
    objectName: "onboardingView"
    required property MailStore store
    readonly property OnboardingModel model: flow

    OnboardingModel {
        id: flow
        store: screen.store
        // Finishing ends the onboarding through the accounts.
        accounts: App.accounts
    }

    // Return or Enter presses Continue, but never while a text field has the
    // keyboard (there it breaks a line, fills in, moves or saves), nor on
    // the last step.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: flow.returnContinues && !flow.isTextField(screen.Window.activeFocusItem)
        onActivated: flow.pressReturn(screen.Window.activeFocusItem)
    }

    Rectangle {
        id: panel
        objectName: "onboardingPanel"
        width: flow.panelWidth(screen.width, Units.scale)
        height: parent.height
        color: PanelColor.background

        // Header row: the logo and the eyebrow.
        Item {
            id: headerRow
            x: Units.px(44)
            y: Units.px(40)
            width: parent.width - Units.px(88)
            height: Math.max(logo.height, eyebrow.implicitHeight)
            Image {
                id: logo
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/quernhold/images/" + (Appearance.isDark ? "LogoWhite" : "Logo") + ".svg"
                height: Units.px(20)
                fillMode: Image.PreserveAspectFit
                sourceSize.height: height * 2
                Accessible.role: Accessible.Graphic
                Accessible.name: "Quernhold"
            }
            StepEyebrow {
                id: eyebrow
                objectName: "stepEyebrow"
                model: flow
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                availableWidth: parent.width - logo.width - Units.px(12)
                width: Math.min(implicitWidth, availableWidth)
            }
        }

        ScrollView {
            id: scroller
            anchors.top: headerRow.bottom
            anchors.bottom: rule.top
            width: parent.width
            contentWidth: availableWidth
            clip: true

            Column {
                id: content
                x: Units.px(44)
                width: scroller.availableWidth - Units.px(88)
                bottomPadding: Units.px(24)

                Item {
                    width: 1
                    height: flow.topSpace(panel.height, Units.scale)
                }

                // The step's view, chosen by the step (see stepViews below).
                // A change fades the old view out moving 6 points down while
                // the new one fades in moving up; the old view lives until
                // its fade has ended.
                Item {
                    id: stepHolder
                    objectName: "stepHolder"
                    property Loader current: null
                    readonly property Item shown: current ? current.item as Item : null
                    width: parent.width
                    height: shown ? shown.height : 0

                    Loader { id: firstLoader; width: parent.width }
                    Loader { id: secondLoader; width: parent.width }

                    function show(step) {
                        const old = current
                        const next = old === firstLoader ? secondLoader : firstLoader
                        leave.stop()
                        if (next.item)
                            next.sourceComponent = null
                        next.opacity = 0
                        next.y = 6
                        next.sourceComponent = screen.stepViews[step]
                        current = next
                        enterOpacity.target = next
                        enterOffset.target = next
                        enter.restart()
                        if (old && old.item) {
                            leaveOpacity.target = old
                            leaveOffset.target = old
                            leave.restart()
                        }
                    }
                    Component.onCompleted: show(flow.step)
                    Connections {
                        target: flow
                        function onStepChanged() { stepHolder.show(flow.step) }
                    }

                    ParallelAnimation {
                        id: enter
                        SpringMotion { id: enterOpacity; property: "opacity"; to: 1; response: 0.3 }
                        SpringMotion { id: enterOffset; property: "y"; to: 0; response: 0.3 }
                    }
                    ParallelAnimation {
                        id: leave
                        SpringMotion { id: leaveOpacity; property: "opacity"; to: 0; response: 0.3 }
                        SpringMotion { id: leaveOffset; property: "y"; to: 6; response: 0.3 }
                        onFinished: {
                            const old = leaveOpacity.target
                            if (old && old !== stepHolder.current)
                                old.sourceComponent = null
                        }
                    }
                }

                Row {
                    objectName: "errorLine"
                    visible: flow.error !== ""
                    topPadding: Units.px(12)
                    spacing: Units.px(5)
                    width: parent.width
                    SymbolImage {
                        symbol: "exclamationmark.triangle"
                        size: Units.px(12)
                        color: "#ff3b30"
                    }
                    Text {
                        width: parent.width - Units.px(20)
                        text: flow.error
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Units.px(12)
                        color: "#ff3b30"
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }
                }
            }
        }

        Rectangle {
            id: rule
            anchors.bottom: footer.top
            anchors.bottomMargin: Units.px(20)
            width: parent.width
            height: 1
            color: PanelColor.line
        }

        // Back, then Skip and Continue at the trailing edge.
        Item {
            id: footer
            objectName: "onboardingFooter"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Units.px(24)
            x: Units.px(44)
            width: parent.width - Units.px(88)
            height: continueButton.implicitHeight

            KitButton {
                id: backButton
                objectName: "backButton"
                visible: flow.showsBack
                enabled: flow.buttonsEnabled
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Back")
                focusPolicy: Qt.StrongFocus
                implicitWidth: backLabel.implicitWidth
                implicitHeight: backLabel.implicitHeight
                opacity: enabled ? 1.0 : 0.5
                onClicked: flow.back()
                contentItem: BackLabel { id: backLabel; title: backButton.text }
                background: FocusRing { control: backButton; innerRadius: Units.px(4) }
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Units.px(16)
                KitButton {
                    id: skipButton
                    objectName: "skipButton"
                    visible: flow.skipTitle !== ""
                    enabled: flow.buttonsEnabled
                    anchors.verticalCenter: parent.verticalCenter
                    text: flow.skipTitle
                    focusPolicy: Qt.StrongFocus
                    opacity: enabled ? 1.0 : 0.5
                    onClicked: flow.skip()
                    contentItem: Text {
                        text: skipButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(13)
                        color: Theme.secondary
                        Accessible.ignored: true
                    }
                    background: FocusRing { control: skipButton; innerRadius: Units.px(4) }
                }
                AccentButton {
                    id: continueButton
                    objectName: "continueButton"
                    text: flow.continueTitle
                    enabled: flow.continueEnabled
                    focusPolicy: Qt.StrongFocus
                    onClicked: flow.continueStep()
                    contentItem: Row {
                        spacing: Units.px(6)
                        BusyIndicatorRing {
                            visible: flow.showsSpinner
                            anchors.verticalCenter: parent.verticalCenter
                            width: Units.px(10)
                            height: Units.px(10)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: continueButton.text
                            textFormat: Text.PlainText
                            font.pixelSize: Units.px(13)
                            font.weight: Font.DemiBold
                            color: "white"
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: divider
        anchors.left: panel.right
        width: Units.px(1)
        height: parent.height
        color: PanelColor.line
    }

    // The right column: the live preview of the flow's choices.
    Rectangle {
        id: previewColumn
        objectName: "previewColumn"
        anchors.left: divider.right
        anchors.right: parent.right
        height: parent.height
        color: Theme.content

        OnboardingPreview {
            objectName: "onboardingPreview"
            anchors.fill: parent
            flow: screen.model
            store: screen.store
        }
    }

    // Where a step's view is chosen: one component per step, in step order
    // (theme, drafts, labels, notifications, zero).
    readonly property list<Component> stepViews: [
        Component { ThemeStep {} },
        Component { DraftsStep { model: flow } }, // qmllint disable unqualified
        Component { LabelsStep { model: flow } }, // qmllint disable unqualified
        Component { NotificationsStep {} },
        Component {
            ZeroStep {
                store: screen.store // qmllint disable unqualified
                accounts: App.accounts
                signIn: App.signIn
                flow: screen.model // qmllint disable unqualified
            }
        }
    ]
}
