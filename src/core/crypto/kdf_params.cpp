#include "core/crypto/kdf_params.h"

#include "core/base/errors.h"

namespace corvane {

Json KdfParams::toJson() const
{
    Json j = Json::object();
    j["algo"] = algo;
    j["m"] = m;
    j["t"] = t;
    j["p"] = p;
    return j;
}

KdfParams KdfParams::fromJson(const Json &obj)
{
    if (!obj.is_object())
        throw TypeError("\"kdf\" must be an object");
    KdfParams k;
    if (auto *a = jsonMember(obj, "algo"))
        k.algo = jsonString(*a, "algo");
    auto *m = jsonMember(obj, "m");
    auto *t = jsonMember(obj, "t");
    if (!m)
        throw TypeError("\"m\" must be a number");
    if (!t)
        throw TypeError("\"t\" must be a number");
    k.m = jsonToInt64(*m, "m");
    k.t = jsonToInt64(*t, "t");
    auto *p = jsonMember(obj, "p");
    k.p = p ? jsonToInt64(*p, "p") : 1;
    return k;
}

std::string KdfParams::toString() const
{
    return "KdfParams(" + algo + ", m=" + std::to_string(m) + ", t=" + std::to_string(t)
        + ", p=" + std::to_string(p) + ")";
}

} // namespace corvane
