#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class MailStore;

// The mail window's single-key shortcuts. decide() is the whole rule: it reads
// one key event and a snapshot of the window's state and says what to do and
// whether the key is used up; run() does it on the account's store. Keeping
// the two apart lets every row of the rule be checked without a window.
namespace KeyMap {

// One key event as the key monitor hands it over.
struct Input {
    bool isPress = true;
    int key = 0;          // Qt::Key
    QString text;         // the characters without Ctrl/Alt applied ("e", "E", "#")
    bool control = false; // the window's command key
    bool isRepeat = false;
};

enum class VoiceState { idle, connecting, connected, failed };

// What the rule reads of the window at the moment of the key.
struct Context {
    bool pathEmpty = true;
    // The open conversation: its detail is loaded and belongs to the last id
    // of the path (a detail that lags the path counts as not open).
    std::optional<QString> openThreadId;
    bool openIsDraftOnly = false;
    bool isCommandPaletteVisible = false;
    bool isReminderPickerOpen = false;
    bool isSendLaterOpen = false;
    bool isGetToZeroVisible = false;
    bool isConfirmationPending = false; // trash, spam or not-spam
    bool hasCompose = false;
    bool isSending = false;
    bool toastOffersUndo = false; // an undo action titled exactly "Undo"
    bool hasSelection = false;
    bool isSearchActive = false;
    std::optional<QString> cursorID;
    std::optional<QString> firstVisibleID;
    QSet<QString> actionTargets;
    VoiceState voice = VoiceState::idle;
    bool pushesToTalk = true;
    bool holdPending = false;

    // Reads the snapshot from a store; the voice fields keep their defaults.
    static Context of(const MailStore &store);
};

enum class Action {
    none,
    releaseSpace, // cancel a pending hold, then stop talking
    closeVoice,
    startTalking,
    startHold,
    selectAll,
    hidePalette,
    closeReminderPicker,
    closeSendLater,
    closeCompose,
    undo,
    backToList,
    openAdjacent,
    editDraft,
    trash,
    archive,
    showReminderPicker,
    reportSpam,
    toggleStar,
    markUnreadAndClose,
    moveMessageSelection,
    reply,
    replyAll,
    forward,
    toggleQuotes,
    moveCursor,
    open,
    clearSelection,
    endSearch,
    toggleUnread,
    toggleSelected,
    beginSearch,
    compose,
};

struct Decision {
    Action action = Action::none;
    bool consumed = false;
    QSet<QString> ids; // the threads acted on, when the action takes some
    int offset = 0;    // openAdjacent, moveMessageSelection, moveCursor

    bool operator==(const Decision &) const = default;
};

Decision decide(const Input &input, const Context &context);

// What run() may do to the voice conversation; the window supplies it. An
// absent hook does nothing.
struct VoiceHooks {
    std::function<void()> releaseSpace;
    std::function<void()> close;
    std::function<void()> startTalking;
    std::function<void()> startHold;
};

// Does the decided action on the store.
void run(const Decision &decision, MailStore &store, const VoiceHooks &voice = {});

// The voice conversation as the rule sees it.
struct VoiceView {
    VoiceState state = VoiceState::idle;
    bool pushesToTalk = true;
    bool holdPending = false;
};

// decide() over the store's state, then run(); true when the key is used up.
bool handle(const Input &input, MailStore &store, const VoiceView &view = {}, const VoiceHooks &voice = {});

} // namespace KeyMap
