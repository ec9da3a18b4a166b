import QtQuick
import Quernhold

// One signed-in account's screen: the mail view, or the first-run setup in
// its place, and the signing-out screen. The root view builds it anew for
// each account shown.
Item {
    objectName: "accountView"
    // The mail view's title while it is shown, else empty. The loader makes
    // the view from its file's address, so qmllint cannot know its type.
    readonly property string windowTitle: mailLoader.item?.windowTitle ?? "" // qmllint disable type

    SigningOutView {
        anchors.fill: parent
        visible: App.accounts.activeIsSigningOut
        removingMail: App.accounts.activeIsRemovingMail
    }

    // The first-run setup replaces the mail view while the account
    // is onboarding; either fades in as it replaces the other. Each loads
    // from its file's address when it is first shown, so that neither waits
    // for the other's views to load (the mail view's take in the web engine).
    Loader {
        id: onboardingLoader
        objectName: "onboardingLoader"
        anchors.fill: parent
        active: !App.accounts.activeIsSigningOut && App.accounts.isOnboarding
        Component.onCompleted: setSource("onboarding/OnboardingView.qml", { "store": App.accounts.active })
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
        Component.onCompleted: setSource("mainwindow/MailView.qml", { "store": App.accounts.active })
    }
}
