#pragma once

#include "Glimsora/Desktop/Main/WorkspaceParts.hpp"

namespace glimsora {

// The main window's pieces that other folders build, each bound to the model: what the
// application (and its screenshots) put into the main window.
WorkspaceParts desktopWorkspaceParts();

} // namespace glimsora
