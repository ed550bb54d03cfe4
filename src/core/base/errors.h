#pragma once
// Failure types of the core. Every failure the core raises on purpose derives from
// CorvaneError, whose typeName() is stable: screens append it in parentheses to some error
// texts ("(FormatException)"), so it must not depend on the compiler's RTTI names.
// Messages never carry secrets: only codes, ids, counts and parameter names.

#include <stdexcept>
#include <string>

namespace corvane {

class CorvaneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char *typeName() const noexcept { return "CorvaneError"; }
    // "TypeName(message)": the text form used in logs.
    std::string describe() const;
};

// A document of the wrong kind ("not a corvane vault"), invalid base64, unreadable text.
class FormatException : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
    const char *typeName() const noexcept override { return "FormatException"; }
};

// A JSON value of the wrong type, or a number that does not fit its target.
class TypeError : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
    const char *typeName() const noexcept override { return "TypeError"; }
};

// The model refuses an operation in its current state ("no vault", "throttled", ...).
class StateError : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
    const char *typeName() const noexcept override { return "StateError"; }
};

// A file-system operation failed (the message names the operation and the OS error).
class IoError : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
    const char *typeName() const noexcept override { return "IoError"; }
};

// The type name of any exception, for the "(TypeName)" suffixes of error texts.
const char *errorTypeName(const std::exception &e) noexcept;
// "TypeName(message)" of any exception, for the debug log.
std::string describeError(const std::exception &e);
// The type name of the exception being handled, for a catch (...) that logs before it maps
// the failure: errorTypeName, "Unknown" for what is not a std::exception, "" outside a handler.
const char *currentErrorTypeName() noexcept;

} // namespace corvane
