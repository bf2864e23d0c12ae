#include "GlimsoraCameraExtension/FrameSource/PreparedModels.hpp"

#include "GlimsoraCameraExtension/Provider/PallavornCameraConstants.hpp"
#include "Platform/Foundation/OwnFolder.hpp"
#include "Platform/ML/MLModel.hpp"

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace pallavorn {

namespace {

namespace fs = std::filesystem;

bool isRegularFile(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Whether the copy is still there as the compiler left it, in a folder that only this user can
// have made: a folder of the same name that someone made after a cleaner took ours is not used.
bool isWhole(const fs::path& compiled, const std::vector<fs::path>& files) {
    return !foundation::whyNotOwnFolder(compiled.parent_path()) && std::all_of(files.begin(), files.end(), isRegularFile);
}

void removeCopy(const fs::path& compiled) {
    // The compiler made a folder of its own for each copy; one that is not ours is left alone.
    if (!foundation::whyNotOwnFolder(compiled.parent_path())) {
        std::error_code ignored;
        fs::remove_all(compiled.parent_path(), ignored);
    }
}

} // namespace

PreparedModels& PreparedModels::shared() {
    static PreparedModels models;
    return models;
}

PreparedModels::~PreparedModels() {
    removeAll();
}

fs::path PreparedModels::compiled(const fs::path& packageURL) {
    std::lock_guard lock(mutex_);
    forgetCopiesGone();
    if (const auto found = copies_.find(packageURL); found != copies_.end()) {
        return found->second.compiled;
    }
    Copy copy{ml::MLModel::compileModel(packageURL), {}};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(copy.compiled, error)) {
        copy.files.push_back(entry.path());
    }
    return copies_.emplace(packageURL, std::move(copy)).first->second.compiled;
}

void PreparedModels::forgetCopiesGone() {
    std::string names;
    for (auto copy = copies_.begin(); copy != copies_.end();) {
        if (isWhole(copy->second.compiled, copy->second.files)) {
            ++copy;
            continue;
        }
        names += (names.empty() ? "" : ", ") + copy->first.stem().string();
        removeCopy(copy->second.compiled);
        copy = copies_.erase(copy);
    }
    if (!names.empty()) {
        defaultLog().notice("Compiled models gone from the temporary folder, preparing them again: " + names);
    }
}

void PreparedModels::removeAll() {
    std::lock_guard lock(mutex_);
    for (const auto& [package, copy] : copies_) {
        removeCopy(copy.compiled);
    }
    copies_.clear();
}

} // namespace pallavorn
