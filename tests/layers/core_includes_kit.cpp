#include "voice/VoiceSession.h"
#include "ui/kit/Theme.h"
