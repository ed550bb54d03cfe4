#pragma once
// Text that never changes once made, so that copies share its bytes instead of copying them.
// A text is either a buffer of its own or a slice of a larger buffer, which lives as long as
// any slice of it does: the item envelopes of a vault read from its file stay where the file's
// text was read to, instead of each being copied out of it into memory of its own.
//
// Copies may be handed to other threads; nothing ever writes to the shared bytes.

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

class SharedText {
public:
    SharedText() = default;
    // Takes the string over; its characters are not copied (beyond a short string's own).
    SharedText(std::string text)
    {
        if (text.empty())
            return;
        auto owner = std::make_shared<const std::string>(std::move(text));
        m_size = owner->size();
        m_data = std::shared_ptr<const char>(owner, owner->data());
    }
    SharedText(const char *text) : SharedText(std::string(text)) {}

    // `size` bytes at `data` inside the buffer that `owner` keeps alive.
    static SharedText slice(const std::shared_ptr<const char> &owner, const char *data, std::size_t size)
    {
        SharedText t;
        if (size > 0) {
            t.m_data = std::shared_ptr<const char>(owner, data);
            t.m_size = size;
        }
        return t;
    }

    std::string_view view() const noexcept { return {m_data.get(), m_size}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    const char *data() const noexcept { return m_data.get(); }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    friend bool operator==(const SharedText &a, const SharedText &b) noexcept
    {
        return (a.m_data == b.m_data && a.m_size == b.m_size) || a.view() == b.view();
    }
    template <typename T>
        requires(!std::same_as<T, SharedText> && std::convertible_to<const T &, std::string_view>)
    friend bool operator==(const SharedText &a, const T &b) noexcept
    {
        return a.view() == std::string_view(b);
    }

private:
    std::shared_ptr<const char> m_data; // points into the buffer that owns the bytes
    std::size_t m_size = 0;
};

} // namespace corvane
