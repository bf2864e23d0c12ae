/*
 * Tells this computer's uploads apart in an account's copy by keeping a name, a running count and
 * the last number each recorded run gave out. The name, the count and the runs round-trip through
 * the sync record via restore and write. next raises the count and stamps it with this run's
 * token. isOwn accepts a stamp only when its run is recorded and its number lies within what that
 * run gave out.
 */
#include "Glimsora/AppModel/UploadMarks.hpp"

#include "Platform/Foundation/UUID.hpp"

#include <algorithm>
#include <cctype>

namespace glimsora {

namespace {

constexpr const char* computerKey = "computer";
constexpr const char* uploadsKey = "uploads";
constexpr const char* runsKey = "runs";

// Runs recorded at most, the newest kept, so that the record stays small. A mark of a run dropped
// passes for another's: what it carried goes up again.
constexpr std::size_t runsKept = 16;

bool isHexDigits(const std::string& text, std::size_t from) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// 32 random lower-case hex digits.
std::string randomToken() {
    std::string token;
    for (const char c : foundation::makeUUIDString()) {
        if (c != '-') {
            token += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return token;
}

// A name the document store takes in a field path as it is: "c" and 32 hex digits.
bool isComputerName(const nlohmann::json& value) {
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    // For example, "c" followed by 32 hex digits is 33 characters.
    return text.size() == 33 && text.front() == 'c' && isHexDigits(text, 1);
}

bool isRunToken(const std::string& text) {
    return text.size() == 32 && isHexDigits(text, 0);
}

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

UploadMarks::UploadMarks() : computer_("c" + randomToken()), run_(randomToken()) {}

void UploadMarks::restore(const nlohmann::json& record) {
    // The runs are cleared first, so the only runs that count are those in this record.
    run_ = randomToken();
    runs_.clear();
    const nlohmann::json* computer = member(record, computerKey);
    const nlohmann::json* uploads = member(record, uploadsKey);
    // When the name or its count is missing or malformed, both are dropped together and the runs
    // stay empty, so no earlier stamp counts as this computer's own.
    if (!computer || !isComputerName(*computer) || !uploads || !uploads->is_number_unsigned()) {
        computer_ = "c" + randomToken();
        uploads_ = 0;
        return;
    }
    computer_ = computer->get<std::string>();
    uploads_ = uploads->get<std::uint64_t>();
    if (const nlohmann::json* runs = member(record, runsKey); runs && runs->is_object()) {
        for (const auto& [run, last] : runs->items()) {
            // A run whose last number is above the count cannot have given it out, so it is
            // skipped, as is a key that is not a 32-digit token.
            if (isRunToken(run) && last.is_number_unsigned() && last.get<std::uint64_t>() <= uploads_) {
                runs_.emplace(run, last.get<std::uint64_t>());
            }
        }
    }
}

void UploadMarks::write(nlohmann::json& record) const {
    record[computerKey] = computer_;
    record[uploadsKey] = uploads_;
    nlohmann::json runs = nlohmann::json::object();
    for (const auto& [run, last] : runs_) {
        runs[run] = last;
    }
    record[runsKey] = std::move(runs);
}

CloudUploadMark UploadMarks::next() {
    // Counting starts at 1, which matches isOwn rejecting number 0.
    const std::uint64_t number = ++uploads_;
    runs_[run_] = number;
    // This run has just received a number above every recorded one, so it is never the run that is
    // dropped; the 17th run pushes out the one with the smallest last number.
    if (runs_.size() > runsKept) {
        // The run that gave out its last number longest ago.
        runs_.erase(std::min_element(runs_.begin(), runs_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    return {computer_, {number, run_}};
}

bool UploadMarks::isOwn(const CloudUploadStamp& stamp) const {
    const auto run = runs_.find(stamp.run);
    // If the recorded run gave out numbers up to 7, stamps 1 to 7 are its own, and 0 and 8 are
    // not.
    return run != runs_.end() && stamp.number >= 1 && stamp.number <= run->second;
}

void UploadMarks::takeNewName() {
    computer_ = "c" + randomToken();
    // The count and this run's token stay as they were. No stamp counts as own until next()
    // records this run again under the new name.
    runs_.clear();
}

} // namespace glimsora
