#pragma once

#include "PallavornCore/FaceRegressor/PayloadError.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace pallavorn {

// Lets failed comparisons of errors show their descriptions.
template <typename Case>
std::ostream& operator<<(std::ostream& stream, const PayloadError<Case>& error) {
    return stream << '"' << error.description() << '"';
}

// The error of type Error that `body` throws, or nothing (a test failure) when it throws none.
template <typename Error, typename Body>
std::optional<Error> caught(Body&& body) {
    try {
        body();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "the expected error was not thrown";
    return std::nullopt;
}

} // namespace pallavorn
