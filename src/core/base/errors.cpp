/*
 * Turns any exception into a type name and a "TypeName(message)" log text. errorTypeName tests
 * CorvaneError first, so its virtual typeName() wins, then two standard types.
 * currentErrorTypeName rethrows the active exception to reach it.
 */
#include "core/base/errors.h"

#include <exception>
#include <new>

namespace corvane {

std::string CorvaneError::describe() const
{
    return describeError(*this);
}

const char *errorTypeName(const std::exception &e) noexcept
{
    if (auto *c = dynamic_cast<const CorvaneError *>(&e))
        return c->typeName();
    if (dynamic_cast<const std::invalid_argument *>(&e))
        return "ArgumentError";
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return "OutOfMemoryError";
    return "Exception";
}

const char *currentErrorTypeName() noexcept
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return "";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception &e) {
        return errorTypeName(e);
    } catch (...) {
        return "Unknown";
    }
}

std::string describeError(const std::exception &e)
{
    // Some failures already carry their text form ("SealException(corrupted)").
    const std::string type = errorTypeName(e);
    const std::string what = e.what();
    // A message already in type form is kept: a FormatException whose what() is
    // "FormatException(bad)" is returned as is, while "bad" becomes "FormatException(bad)".
    if (what.size() > type.size() + 1 && what.compare(0, type.size(), type) == 0 && what[type.size()] == '('
        && what.back() == ')')
        return what;
    return type + "(" + what + ")";
}

} // namespace corvane
