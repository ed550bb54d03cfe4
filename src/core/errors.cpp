#include "core/errors.h"

#include <new>

namespace corvane {

std::string CorvaneError::describe() const
{
    return std::string(typeName()) + "(" + what() + ")";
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

std::string describeError(const std::exception &e)
{
    return std::string(errorTypeName(e)) + "(" + e.what() + ")";
}

} // namespace corvane
