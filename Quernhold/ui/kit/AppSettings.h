#pragma once

#include "ui/kit/AppAppearance.h"

#include <QStringList>
#include <QVariant>

#include <optional>

// The user settings of the application, in QSettings under fixed global keys,
// one typed accessor per key. Values are read back the way the settings file
// keeps them: a Bool or a number may come back as text, and a list of one
// element as a plain string.
namespace AppSettings {

// "appearance": the raw value of AppAppearance; anything else reads as system.
AppAppearance appearance();
void setAppearance(AppAppearance appearance);

// "interfaceZoom": a Double; absent or unreadable reads as 0.
double interfaceZoom();
void setInterfaceZoom(double scale);

// "voiceHandsFree": a Bool; absent or unreadable reads as false (push-to-talk).
bool voiceHandsFree();
void setVoiceHandsFree(bool handsFree);

// Readers of stored values that keep those rules.
std::optional<bool> toBool(const QVariant &value);     // true/false, "true"/"false", "1"/"0"
std::optional<double> toDouble(const QVariant &value); // a number or its text
std::optional<QString> toText(const QVariant &value);  // text; a one-element list gives its element
QStringList toStringList(const QVariant &value);       // a list, or one string as a list of one

} // namespace AppSettings
