#pragma once

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/URL.hpp"

#include <string>

namespace pallavorn {

// What the whole daemon shares: the fixed identifiers that apps remember the camera by, and
// where usage telemetry goes.
namespace PallavornCameraConstants {

const std::string& deviceID();
const std::string& streamID();
const foundation::URL& telemetryURL();

} // namespace PallavornCameraConstants

// The daemon's log of who streams, and its log for everything else.
const foundation::Logger& activityLog();
const foundation::Logger& defaultLog();

} // namespace pallavorn
