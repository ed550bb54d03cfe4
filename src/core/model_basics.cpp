#include "core/model_basics.h"

#include "core/base/errors.h"

#include <QUuid>

namespace corvane::detail {

std::string failureText(const std::exception &e)
{
    // Most of our failures already carry their type in their text ("SealException(wrong_key)").
    const std::string type = errorTypeName(e);
    const std::string what = e.what();
    if (what.rfind(type + "(", 0) == 0)
        return what;
    return describeError(e);
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace corvane::detail
