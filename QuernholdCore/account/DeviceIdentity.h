#pragma once

#include <QString>

// This installation as the cloud knows it: a random id kept in the settings
// under "deviceId" (made on first use), and the machine's host name.
namespace DeviceIdentity {
QString id();
QString name();
} // namespace DeviceIdentity
