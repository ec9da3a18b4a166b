#pragma once

#include <QUrl>

struct BundleInfo;

// Where the two speech services are reached: their public endpoints, unless
// the bundle information names others (a test or staging set-up). The
// addresses carry credentials, so only a secure socket is taken, or a plain
// one to this machine.
struct VoiceEndpoints {
    QUrl speechToText;
    QUrl textToSpeech;

    static VoiceEndpoints defaults();
    // "QuernholdSpeechToTextURL" and "QuernholdTextToSpeechURL"; a value that
    // is missing or not acceptable leaves the default.
    static VoiceEndpoints fromBundle(const BundleInfo &bundle);
    static bool isAcceptable(const QUrl &url);
};
