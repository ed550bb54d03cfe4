#pragma once
// Qt texts that held a secret are overwritten before their memory goes back to the heap.
//
// A QString shares its characters between copies. Writing through data() would detach first,
// copy the text and wipe only the copy, so the helpers here overwrite the shared block in
// place, all of its allocated capacity (a text that was longer earlier, as in an edited
// field, left its old characters past the end). Text that is not on the heap (QStringLiteral
// and other raw data is read-only) is only dropped.

#include <QByteArray>
#include <QString>

namespace corvane {

enum class WipeShared {
    no,  // overwrite only when this string is the characters' one holder
    yes, // overwrite even while others share them: at lock, when every holder is going away
};

// Overwrites the characters of `text` where that is allowed (see WipeShared), then empties it.
void wipeString(QString &text, WipeShared shared = WipeShared::no) noexcept;
// The same for bytes (UTF-8 forms of secrets, clipboard data).
void wipeString(QByteArray &bytes, WipeShared shared = WipeShared::no) noexcept;

} // namespace corvane

namespace corvane {

// Wipes a text when the scope ends, by return or by exception: for secrets a function takes
// by value (a coroutine keeps them in its frame until it ends).
class WipeOnExit {
public:
    explicit WipeOnExit(QString &text) : m_text(text) {}
    ~WipeOnExit() { wipeString(m_text); }
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    QString &m_text;
};

} // namespace corvane
