/*
 * Turns a stream of samples into speech started, speech stopped and turn ended events. Whole
 * windows go through voice activity and their audio is kept; when speech stops, the model judges
 * the turn, and a long enough silence ends it if the model did not. Both ways out pass through
 * endTurn, which clears the audio, start marker and silence count they share.
 */
#include "TurnAnalysis.h"

#include "SmartTurn.h"
#include "VoiceActivity.h"
#include "runtime/Error.h"
#include "runtime/Log.h"

#include <QElapsedTimer>

#include <algorithm>

TurnAnalysis::TurnAnalysis(std::unique_ptr<VoiceActivity> vad, std::unique_ptr<SmartTurn> smartTurn, Sink sink)
    : vad_(std::move(vad)), smartTurn_(std::move(smartTurn)), sink_(std::move(sink))
{
}

TurnAnalysis::~TurnAnalysis() = default;

void TurnAnalysis::add(std::span<const int16_t> samples)
{
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    size_t offset = 0;
    while (pending_.size() - offset >= window) {
        const std::span<const int16_t> current(pending_.data() + offset, window);
        // Moved on before the try, so a window whose analysis throws is skipped rather than run
        // again.
        offset += window;
        try {
            const VoiceActivity::State state = vad_->analyze(current);
            if (state == VoiceActivity::State::speaking) {
                if (!userSpeaking_) {
                    userSpeaking_ = true;
                    sink_(TurnEvent::speechStarted());
                }
                append(current);
            } else {
                // While the state is stopping, userSpeaking_ is still true and append treats the
                // window as speech; silence is counted only from the window after quiet is
                // reached.
                append(current);
                if (state == VoiceActivity::State::quiet && userSpeaking_) {
                    userSpeaking_ = false;
                    judgeTurn();
                }
            }
        } catch (...) {
            Log::error(Log::voice(), "Turn detection failed: %{public}s", describeException(std::current_exception()));
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + offset);
}

void TurnAnalysis::append(std::span<const int16_t> samples)
{
    for (int16_t s : samples)
        turnAudio_.push_back(static_cast<float>(s) / 32768.0f);
    if (userSpeaking_) {
        silence_ = 0;
        // The marker sits at the end of the window that confirmed speech, later than the first
        // spoken sound; leadIn reaches back to cover that gap.
        if (!speechStart_)
            speechStart_ = turnAudio_.size();
        boundOpenTurn();
        return;
    }
    if (!speechStart_) {
        if (turnAudio_.size() > keptBeforeSpeech)
            turnAudio_.erase(turnAudio_.begin(), turnAudio_.end() - keptBeforeSpeech);
        return;
    }
    boundOpenTurn();
    silence_ += samples.size();
    if (silence_ >= silenceToEnd) {
        Log::debug(Log::voice(), "Turn ended after %f s of silence", 3.0);
        endTurn();
    }
}

// A turn that stays open (a long dictation) would otherwise keep all its
// audio. The model only ever reads the last 128,000 samples from the lead-in
// on, and that start only moves forward as the turn grows, so once the kept
// audio exceeds those samples plus the lead-in, everything before them goes
// and the start marker moves back by as much.
void TurnAnalysis::boundOpenTurn()
{
    // With 184,000 samples kept, the confirming window makes both size and marker 184,512; 173,312
    // go, leaving 11,200 and a marker of 11,200. The next cut comes at 139,712 samples: 11,712 go,
    // 128,000 stay and the marker becomes 0.
    if (!speechStart_ || turnAudio_.size() <= modelLength + leadIn)
        return;
    const size_t lead = *speechStart_ > leadIn ? *speechStart_ - leadIn : 0;
    const size_t from = std::max(lead, turnAudio_.size() - modelLength);
    turnAudio_.erase(turnAudio_.begin(), turnAudio_.begin() + static_cast<std::ptrdiff_t>(from));
    speechStart_ = *speechStart_ > from ? *speechStart_ - from : 0;
}

std::vector<float> TurnAnalysis::audioForModel() const
{
    if (!speechStart_)
        return {};
    const size_t from = *speechStart_ > leadIn ? *speechStart_ - leadIn : 0;
    return std::vector<float>(turnAudio_.begin() + static_cast<std::ptrdiff_t>(from), turnAudio_.end());
}

void TurnAnalysis::judgeTurn()
{
    if (!speechStart_)
        return;
    float probability = 0;
    if (smartTurn_) {
        const std::vector<float> audio = audioForModel();
        QElapsedTimer timer;
        timer.start();
        probability = smartTurn_->probability(audio);
        Log::debug(Log::voice(), "Smart Turn: %f in %ld ms", probability, static_cast<long>(timer.elapsed()));
    }
    sink_(TurnEvent::speechStopped(probability));
    // Without a model the probability is 0, so the turn stays open for append to end.
    if (probability > threshold)
        endTurn();
}

void TurnAnalysis::endTurn()
{
    turnAudio_.clear();
    speechStart_.reset();
    silence_ = 0;
    sink_(TurnEvent::turnEnded());
}
