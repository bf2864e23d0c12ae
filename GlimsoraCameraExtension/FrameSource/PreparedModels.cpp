#include "GlimsoraCameraExtension/FrameSource/PreparedModels.hpp"

#include "Platform/ML/MLModel.hpp"

#include <system_error>

namespace pallavorn {

PreparedModels& PreparedModels::shared() {
    static PreparedModels models;
    return models;
}

PreparedModels::~PreparedModels() {
    removeAll();
}

std::filesystem::path PreparedModels::compiled(const std::filesystem::path& packageURL) {
    std::lock_guard lock(mutex_);
    if (const auto found = compiled_.find(packageURL); found != compiled_.end()) {
        return found->second;
    }
    return compiled_.emplace(packageURL, ml::MLModel::compileModel(packageURL)).first->second;
}

void PreparedModels::removeAll() {
    std::lock_guard lock(mutex_);
    for (const auto& [package, compiledURL] : compiled_) {
        // The compiler made a folder of its own for each copy.
        std::error_code ignored;
        std::filesystem::remove_all(compiledURL.parent_path(), ignored);
    }
    compiled_.clear();
}

} // namespace pallavorn
