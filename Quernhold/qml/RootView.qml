import QtQuick
import Quernhold

// The main window's content by the accounts' phase: the plain launch colour,
// the welcome screen, or the shown account. The account's screen is built
// anew whenever another account is shown, so nothing of one account's view
// state reaches the next.
Rectangle {
    id: root
    objectName: "rootView"
    readonly property int phase: App.accounts.phase
    readonly property MailStore store: App.accounts.active
    readonly property string activeUserId: App.accounts.activeUserId
    // The shown mail view's title while there is one.
    property string windowTitle: "Quernhold"
    color: Theme.content

    Loader {
        anchors.fill: parent
        active: root.phase === AccountsStore.SignedOut
        sourceComponent: WelcomeView {}
    }

    Loader {
        id: accountLoader
        objectName: "accountLoader"
        anchors.fill: parent
        active: root.phase === AccountsStore.Ready && root.store !== null
        sourceComponent: accountView
    }

    // Another account: drop the old screen, then build the new one.
    onActiveUserIdChanged: {
        accountLoader.sourceComponent = null
        accountLoader.sourceComponent = accountView
    }

    Component {
        id: accountView
        Item {
            objectName: "accountView"

            SigningOutView {
                anchors.fill: parent
                visible: App.accounts.activeIsSigningOut
                removingMail: App.accounts.activeIsRemovingMail
            }

            // The first-run setup replaces the mail view while the account
            // is onboarding; either fades in as it replaces the other.
            Loader {
                id: onboardingLoader
                objectName: "onboardingLoader"
                anchors.fill: parent
                active: !App.accounts.activeIsSigningOut && App.accounts.isOnboarding
                sourceComponent: OnboardingView {
                    store: root.store // qmllint disable unqualified
                }
                onLoaded: onboardingFade.restart()
                NumberAnimation {
                    id: onboardingFade
                    target: onboardingLoader
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 300
                    easing.type: Easing.OutCubic
                }
            }

            Loader {
                id: mailLoader
                anchors.fill: parent
                active: !App.accounts.activeIsSigningOut && !App.accounts.isOnboarding
                // After the setup, the mail view fades in over its place.
                onLoaded: if (App.accounts.didFinishOnboarding) mailFade.restart()
                NumberAnimation {
                    id: mailFade
                    target: mailLoader
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 300
                    easing.type: Easing.OutCubic
                }
                // The component belongs to this file: its context holds the root's id.
                sourceComponent: MailView {
                    id: mailView
                    store: root.store // qmllint disable unqualified
                    Binding {
                        target: root // qmllint disable unqualified
                        property: "windowTitle"
                        value: mailView.windowTitle
                    }
                }
            }
        }
    }

    // The burst over the whole window when onboarding ends; it lets every
    // click through and removes itself by clearing the flag when it ends.
    Loader {
        objectName: "confettiOverlay"
        anchors.fill: parent
        z: 1000
        active: App.accounts.celebratesOnboarding
        sourceComponent: ConfettiView {
            id: confetti
            objectName: "confetti"
            duration: 4
            reduceMotion: Appearance.reduceMotion
            Accessible.ignored: true
            onEnded: {
                if (App.accounts.celebratesOnboarding)
                    App.accounts.celebratesOnboarding = false
            }
            FrameAnimation {
                running: !confetti.reduceMotion
                onTriggered: confetti.update()
            }
        }
    }

    SignOutConfirmation {}

    UpdateNotice {}
}
