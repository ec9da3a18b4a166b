#pragma once

#include "TestSupport.h"

#include "LogCapture.h"
#include "TestSessions.h"
