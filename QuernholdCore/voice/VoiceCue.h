#pragma once

#include <QByteArray>
#include <QHash>

// The five short sounds that mark moments of a conversation. Each is made
// once, the first time any cue is needed, as bell-like tones in the
// player's format (24 kHz mono float), and kept for the life of the process.
enum class VoiceCue { wake, heard, done, question, error };

inline constexpr VoiceCue allVoiceCues[] = {VoiceCue::wake, VoiceCue::heard, VoiceCue::done, VoiceCue::question,
                                            VoiceCue::error};

namespace VoiceCues {
// Every cue's samples; built on first use, from any thread, then read-only.
const QHash<VoiceCue, QByteArray> &cache();
} // namespace VoiceCues
