#pragma once
// The one exception type of the program. Its message is the Turkish text the
// user or the log sees, in UTF-8.

#include <exception>
#include <stdexcept>
#include <string>

class EKestrivoError : public std::runtime_error {
public:
    explicit EKestrivoError(const std::string& message) : std::runtime_error(message) {}

    // "what failed: inner message", the form every wrapped error takes.
    static EKestrivoError Wrap(const std::string& whatFailed, const std::exception& inner) {
        return EKestrivoError(whatFailed + ": " + inner.what());
    }
};
