#pragma once

#include "PallavornCore/Retouch/RetouchSettings.hpp"
#include "Platform/Foundation/Mutex.hpp"


namespace glimsora {

// The retouch settings of a running preview: written by the engine on the main thread, read by
// the processor once per frame, so that each frame uses one consistent copy.
class PreviewSettingsStore {
public:
    PreviewSettingsStore(const pallavorn::RetouchSettings& base, float perspectiveStrength)
        : base_(base), perspectiveStrength_(perspectiveStrength) {}

    void setBase(const pallavorn::RetouchSettings& base) {
        foundation::LockGuard lock(mutex_);
        base_ = base;
    }
    void setPerspectiveStrength(float strength) {
        foundation::LockGuard lock(mutex_);
        perspectiveStrength_ = strength;
    }
    // The base settings with the preview's own perspective strength in place of theirs.
    pallavorn::RetouchSettings frameSettings() const {
        foundation::LockGuard lock(mutex_);
        pallavorn::RetouchSettings settings = base_;
        settings.perspectiveStrength = perspectiveStrength_;
        return settings;
    }

private:
    mutable foundation::Mutex mutex_;
    pallavorn::RetouchSettings base_ GLIMSORA_GUARDED_BY(mutex_);
    float perspectiveStrength_ GLIMSORA_GUARDED_BY(mutex_);
};

} // namespace glimsora
