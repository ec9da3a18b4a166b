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
    readonly property string windowTitle: (accountLoader.item as AccountView)?.windowTitle || "Quernhold"
    color: Theme.content

    Loader {
        anchors.fill: parent
        active: root.phase === AccountsStore.SignedOut
        sourceComponent: WelcomeView {}
    }

    // By the file's address, so that the account's views (the mail view,
    // onboarding, the message bodies and the web engine under them) load when
    // an account is first shown, not before the welcome screen's first frame.
    Loader {
        id: accountLoader
        objectName: "accountLoader"
        anchors.fill: parent
        active: root.phase === AccountsStore.Ready && root.store !== null
        source: "AccountView.qml"
    }

    // Another account: drop the old screen, then build the new one.
    onActiveUserIdChanged: {
        accountLoader.source = ""
        accountLoader.source = "AccountView.qml"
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
