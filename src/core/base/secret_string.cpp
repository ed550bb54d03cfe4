#include "core/base/secret_string.h"

#include <sodium.h>

namespace corvane {

namespace {
// The whole allocation behind a Qt array (free space at both ends included), or nothing when
// the data is not on the heap or others hold it and `shared` does not allow writing under them.
template <typename Pointer>
void overwrite(Pointer &p, bool detached, WipeShared shared) noexcept
{
    if (!p.d_ptr() || !p.data() || (!detached && shared == WipeShared::no))
        return;
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(p.data())>>;
    T *start = const_cast<T *>(p.data()) - p.freeSpaceAtBegin();
    sodium_memzero(start, std::size_t(p.constAllocatedCapacity()) * sizeof(T));
}
} // namespace

void wipeString(QString &text, WipeShared shared) noexcept
{
    overwrite(text.data_ptr(), text.isDetached(), shared);
    text.clear();
}

void wipeString(QByteArray &bytes, WipeShared shared) noexcept
{
    overwrite(bytes.data_ptr(), bytes.isDetached(), shared);
    bytes.clear();
}

} // namespace corvane
