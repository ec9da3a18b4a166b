/*
 * Synthesises every cue as decaying sine notes laid end to end in one float buffer. The first call
 * of cache() fills the whole table inside a static initialiser, which C++ runs once even when
 * threads race for it, and later calls only read.
 */
#include "VoiceCue.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

struct Note {
    double frequency;
    double duration;
};

std::vector<Note> notes(VoiceCue cue)
{
    switch (cue) {
    case VoiceCue::wake:
        return {{523.25, 0.09}, {783.99, 0.16}};
    case VoiceCue::heard:
        return {{987.77, 0.07}};
    case VoiceCue::done:
        return {{1046.5, 0.18}};
    case VoiceCue::question:
        return {{659.25, 0.09}, {880.0, 0.16}};
    case VoiceCue::error:
        return {{329.63, 0.12}, {261.63, 0.2}};
    }
    return {};
}

QByteArray render(VoiceCue cue)
{
    const float gain = cue == VoiceCue::heard ? 0.07f : 0.12f;
    std::vector<float> samples;
    for (const Note &note : notes(cue)) {
        const int count = int(note.duration * 24000.0);
        for (int j = 0; j < count; ++j) {
            const double t = double(j) / 24000.0;
            // Each note rises from zero over 6 ms, so it starts without a click; at 3 ms it is at
            // half strength.
            const double attack = std::min(1.0, t / 0.006);
            // A note of any length ends at exp(-5), about 0.7% of its strength, so the next can
            // follow without a jump.
            const double decay = std::exp(-5.0 * t / note.duration);
            const double tone = std::sin(2.0 * M_PI * note.frequency * t) + 0.25 * std::sin(4.0 * M_PI * note.frequency * t);
            samples.push_back(float(attack * decay * tone) * gain);
        }
    }
    return QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(float)));
}

} // namespace

const QHash<VoiceCue, QByteArray> &VoiceCues::cache()
{
    static const QHash<VoiceCue, QByteArray> table = [] {
        QHash<VoiceCue, QByteArray> built;
        for (VoiceCue cue : allVoiceCues)
            built.insert(cue, render(cue));
        return built;
    }();
    return table;
}
