import QtQuick
import VoiceGlowKit
import Quernhold

// Over the whole window: the glow that follows the user's voice and the
// agent's while a conversation connects or runs. It takes no input, and its
// frame clock stops once it has faded out.
VoiceGlow {
    id: glow
    objectName: "voiceGlow"
    property VoiceAgent client

    VoiceAgentGlowModel {
        id: model
        agent: glow.client
    }

    type: "mobile"
    levelProvider: () => model.level()
    active: model.active
    colorVariant: "colorful"
    theme: "auto"
    environmentDark: Appearance.isDark
    cornerRadius: 16
    options: model.options
    opacity: model.opacity
    Behavior on opacity {
        NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
    }
    enabled: false
    Accessible.ignored: true
}
