/*
 * Test doubles for the keychain, clipboard and log sink: each keeps what it was given in plain
 * public members that a test presets or reads, and counts the calls of interest. The secret
 * backend checks its fail flags before it touches `entries`, so a failed call leaves the stored
 * values as they were. LogCapture hooks the log sink in its constructor and unhooks it in its
 * destructor, so lines are gathered only while one exists.
 */
#pragma once
// Fakes of the platform layer: a secret backend whose calls can be made to fail, a
// clipboard, and a log capture.

#include "core/base/log.h"
#include "platform/clipboard.h"
#include "platform/keychain.h"

#include <QHash>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::testing {

class FakeSecretBackend final : public SecretBackend {
public:
    QHash<QString, QString> entries;
    bool failReads = false;
    bool failWrites = false;
    bool failDeletes = false;
    int writes = 0;

    QCoro::Task<BackendRead> read(QString key) override
    {
        // Failure comes before the lookup: with failReads set, even a stored key reads as failed
        // rather than notFound.
        if (failReads)
            co_return BackendRead{BackendStatus::failed, {}};
        auto it = entries.constFind(key);
        if (it == entries.constEnd())
            co_return BackendRead{BackendStatus::notFound, {}};
        co_return BackendRead{BackendStatus::ok, *it};
    }
    QCoro::Task<BackendStatus> write(QString key, QString value) override
    {
        // Counted before the failure check, so `writes` includes refused attempts.
        ++writes;
        if (failWrites)
            co_return BackendStatus::failed;
        entries.insert(key, value);
        co_return BackendStatus::ok;
    }
    QCoro::Task<BackendStatus> remove(QString key) override
    {
        if (failDeletes)
            co_return BackendStatus::failed;
        // A key that was never there gives notFound, unless failDeletes is set.
        co_return entries.remove(key) ? BackendStatus::ok : BackendStatus::notFound;
    }
};

// Remembers what was put on the clipboard. Other programs' writes are simulated with
// `text = ...` directly.
class FakeClipboard final : public Clipboard {
public:
    QString text;
    bool secret = false;
    int secretWrites = 0;
    int clears = 0;

    void setSecretText(const QString &t) override
    {
        text = t;
        secret = true;
        ++secretWrites;
    }
    void clear() override
    {
        text.clear();
        secret = false;
        ++clears;
    }
};

// Collects "corvane: " log lines for the life of the object.
class LogCapture {
public:
    LogCapture()
    {
        setLogSinkForTesting([this](const std::string &line) {
            // The mutex keeps an append from running alongside the copy that lines() makes.
            std::lock_guard<std::mutex> g(m_mutex);
            m_lines.push_back(line);
        });
    }
    // Hands the logger an empty sink, so the lambda that captures `this` is not left behind.
    ~LogCapture() { setLogSinkForTesting({}); }
    // Returns a copy taken under the lock, so callers can loop over it without holding the mutex.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_lines;
    }
    int count(const std::string &prefix) const
    {
        int n = 0;
        // rfind(prefix, 0) matches only at position 0, so this counts lines that start with
        // `prefix`.
        for (const auto &l : lines())
            if (l.rfind(prefix, 0) == 0)
                ++n;
        return n;
    }
    bool containsText(const std::string &needle) const
    {
        for (const auto &l : lines())
            if (l.find(needle) != std::string::npos)
                return true;
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace corvane::testing
