#pragma once
// A platform's own updater, which checks and installs by itself. Only a macOS build could
// carry one; this program has none, so the update flow always uses its own download and
// installers.

namespace corvane {

class NativeUpdater {
public:
    virtual ~NativeUpdater() = default;
    virtual bool available() const = 0;
    // Asks the native updater to check (and to show its own interface). Returns at once.
    virtual void checkInBackground() = 0;
    virtual void installNow() = 0;
};

// The updater of a build without one: its operations do nothing.
class NoNativeUpdater final : public NativeUpdater {
public:
    bool available() const override { return false; }
    void checkInBackground() override {}
    void installNow() override {}
};

} // namespace corvane
