#include "PallavornCore/Retouch/PixelBufferPool.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"

#include <algorithm>

namespace pallavorn {

PixelBufferPool::PixelBufferPool(int width, int height, std::uint32_t pixelFormat, int minimumBufferCount) {
    video::PixelBufferPoolAttributes attributes;
    attributes.width = width;
    attributes.height = height;
    attributes.pixelFormat = pixelFormat;
    attributes.minimumBufferCount = static_cast<std::size_t>(std::max(minimumBufferCount, 0));
    auto created = video::PixelBufferPool::create(attributes);
    if (created.status != video::kCVReturnSuccess || !created.pool) {
        throw RetouchError::pixelBufferPoolFailed(created.status != video::kCVReturnSuccess ? created.status
                                                                                           : video::kCVReturnError);
    }
    pool_ = std::move(created.pool);
}

} // namespace pallavorn
