#pragma once

#include "Glimsora/Account/CloudSyncService.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace glimsora {

// How this computer's uploads are told in an account's copy. Each upload leaves a mark under this
// computer's name: the upload's number (counted by the settings file) and this run's token (new at
// every start of the app). The file records the runs that gave out numbers, each with the last it
// gave. A mark is this computer's own only when its run is recorded and its number one that run
// gave out: a copy of the file (a copied or synced home, a cloned disk, a restored backup) has the
// same name and count, but every start takes a run of its own, so even equal numbers are told
// apart. A mark under the name that is not this computer's own shows that the name is no longer
// its alone: it then takes a new one.
class UploadMarks {
public:
    // A new name, no uploads yet.
    UploadMarks();

    // Takes the name, the count and the runs from a settings file's sync record; a record without a
    // name and its count gets a new name, since numbers counted afresh under an old name would pass
    // for uploads that landed long ago. This run's token is new either way.
    void restore(const nlohmann::json& record);
    // Writes "computer" (the name), "uploads" (the count) and "runs" into `record`.
    void write(nlohmann::json& record) const;

    const std::string& computer() const { return computer_; }
    // The mark of a new upload: the next number, in this run.
    CloudUploadMark next();
    // Whether `stamp`, found under this computer's name, is the mark of one of its uploads.
    bool isOwn(const CloudUploadStamp& stamp) const;
    // The name is shared with a copy, or its mark was written over: uploads from now on go under
    // a new one. Numbers go on from the count, so that no later upload's passes for an earlier one.
    void takeNewName();

private:
    std::string computer_;
    std::uint64_t uploads_ = 0;
    std::string run_;
    // The last number each recorded run gave out.
    std::map<std::string, std::uint64_t> runs_;
};

} // namespace glimsora
