import QtQuick

// A spring given by its response (seconds) and damping fraction, as a Qt
// animation of the same length: a critically damped spring settles in about
// its response without overshoot; a lighter damping overshoots a little.
NumberAnimation {
    property real response: 0.3
    property real dampingFraction: 1.0
    duration: Math.round(response * 1000)
    easing.type: dampingFraction >= 1 ? Easing.OutCubic : Easing.OutBack
    easing.overshoot: dampingFraction >= 1 ? 0 : (1 - dampingFraction) * 4
}
