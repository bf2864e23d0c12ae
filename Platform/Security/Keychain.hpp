#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace secrets {

// One generic password in the user's secret store (the Secret Service's default collection),
// found by exactly these two attributes.
struct GenericPassword {
    std::string service;
    std::string account;
};

// Why the secret store did not do what was asked.
struct Failure {
    enum class Kind {
        // No Secret Service answers on the session bus (no bus, or no keyring daemon).
        serviceUnavailable,
        // The collection is locked and could not be unlocked (no prompt could be shown, or the
        // user dismissed it).
        locked,
        other,
    };
    Kind kind = Kind::other;
    // The error's code within its domain (D-Bus, I/O or the Secret Service's own).
    int code = 0;
    // The error's text; it never holds the secret.
    std::string message;
};

// What a read found: the item's data, no item, or a failure.
class ReadResult {
public:
    static ReadResult found(std::string data) { return ReadResult(std::move(data), std::nullopt); }
    static ReadResult notFound() { return ReadResult(std::nullopt, std::nullopt); }
    static ReadResult failed(Failure failure) { return ReadResult(std::nullopt, std::move(failure)); }

    bool isFound() const { return data_.has_value(); }
    bool isNotFound() const { return !data_ && !failure_; }
    // Null unless found.
    const std::string* data() const { return data_ ? &*data_ : nullptr; }
    // Null unless failed.
    const Failure* failure() const { return failure_ ? &*failure_ : nullptr; }

private:
    ReadResult(std::optional<std::string> data, std::optional<Failure> failure)
        : data_(std::move(data)), failure_(std::move(failure)) {}

    std::optional<std::string> data_;
    std::optional<Failure> failure_;
};

// Blocking calls to the Secret Service over the session bus; safe from any thread.
ReadResult readGenericPassword(const GenericPassword& item);
// Stores `data` as the item's secret, replacing the item when it exists. `label` is what
// keyring managers show for it.
std::optional<Failure> saveGenericPassword(const GenericPassword& item, std::string_view data,
                                           std::string_view label);
// Removes the item; a missing item is no failure.
std::optional<Failure> deleteGenericPassword(const GenericPassword& item);

} // namespace secrets
