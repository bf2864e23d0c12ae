/*
 * Moves, hands over and closes the one descriptor a UniqueDescriptor owns.
 */
#include "Platform/Foundation/UniqueDescriptor.hpp"

#include <unistd.h>
#include <utility>

namespace foundation {

UniqueDescriptor& UniqueDescriptor::operator=(UniqueDescriptor&& other) noexcept {
    // The old descriptor ends up in `taken` and is closed when `taken` goes. On a self-move,
    // `taken` takes ours and the swap hands it straight back.
    UniqueDescriptor taken(std::move(other));
    std::swap(descriptor_, taken.descriptor_);
    return *this;
}

UniqueDescriptor::~UniqueDescriptor() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

int UniqueDescriptor::release() noexcept {
    return std::exchange(descriptor_, -1);
}

} // namespace foundation
