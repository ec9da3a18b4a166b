#include "voice/VoiceSession.h"
#include "ui/Theme.h"
