#include "GlimsoraCameraExtension/FrameSource/PreparedModels.hpp"

#include "GlimsoraCameraExtension/Provider/PallavornCameraConstants.hpp"
#include "Platform/Foundation/OwnFolder.hpp"
#include "Platform/Foundation/SHA256.hpp"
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

std::string checksumOrNothing(const fs::path& path) {
    try {
        return foundation::sha256HexOfFile(path);
    } catch (const std::system_error&) {
        return {};
    }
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
    foundation::LockGuard lock(mutex_);
    forgetCopiesNotWhole(packageURL);
    if (const auto found = copies_.find(packageURL); found != copies_.end()) {
        return found->second.compiled;
    }
    Copy copy{ml::MLModel::compileModel(packageURL), {}};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(copy.compiled, error)) {
        const fs::path& file = entry.path();
        copy.files.push_back({file, fs::file_size(file, error), checksumOrNothing(file)});
    }
    return copies_.emplace(packageURL, std::move(copy)).first->second.compiled;
}

// Whether the copy is still there as the compiler left it, in a folder that only this user can
// have made (a folder of the same name that someone made after a cleaner took ours is not used),
// with each file at its size of then, and with `checksums` at its checksum of then too: a file
// emptied or cut in place would load as a broken model, and face tracking would quietly stop.
bool PreparedModels::isWhole(const Copy& copy, bool checksums) {
    if (foundation::whyNotOwnFolder(copy.compiled.parent_path())) {
        return false;
    }
    return std::all_of(copy.files.begin(), copy.files.end(), [&](const CopiedFile& file) {
        std::error_code error;
        return isRegularFile(file.path) && fs::file_size(file.path, error) == file.size && !error &&
               (!checksums || checksumOrNothing(file.path) == file.checksum);
    });
}

void PreparedModels::forgetCopiesNotWhole(const fs::path& packageInUse) {
    std::string names;
    for (auto copy = copies_.begin(); copy != copies_.end();) {
        // Only the copy about to be loaded is read through; the others are read when their turn comes.
        if (isWhole(copy->second, copy->first == packageInUse)) {
            ++copy;
            continue;
        }
        names += (names.empty() ? "" : ", ") + copy->first.stem().string();
        removeCopy(copy->second.compiled);
        copy = copies_.erase(copy);
    }
    if (!names.empty()) {
        defaultLog().notice("Compiled models gone from the temporary folder or changed there, preparing them again: " +
                            names);
    }
}

void PreparedModels::removeAll() {
    foundation::LockGuard lock(mutex_);
    for (const auto& [package, copy] : copies_) {
        removeCopy(copy.compiled);
    }
    copies_.clear();
}

} // namespace pallavorn
