#pragma once
// A small live indicator beside a password field: once the user has paused typing for
// 650 ms it looks the password up in breach data (a k-anonymity range query, so the
// password never leaves the device) and shows whether it is known from breaches.
//
// Texts of 3 characters or fewer are not looked up and the badge takes no space. An answer
// that arrives for a text the field no longer holds is dropped. Nothing is stored.
//
// Assistive technology reads it as a notification named by its text; each result is
// announced as it arrives.

#include "core/base/task.h"
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvane {

class Scheduler;
class TimerHandle;

// How a badge learns the breach count of a text. Without one, the badge asks the breach
// checker of its scope (AppScope::breaches) when it checks.
using BreachLookup = std::function<QCoro::Task<std::int64_t>(QString password)>;

class BreachBadge final : public QWidget {
    Q_OBJECT
public:
    enum class Phase { idle, checking, clean, breached, offline };

    static constexpr std::chrono::milliseconds kDebounce{650};
    static constexpr int kMinLength = 4;      // UTF-16 code units
    static constexpr int kIconSize = 18;
    static constexpr int kCompactIconSize = 19;
    static constexpr int kCompactPadding = 6;
    static constexpr int kGap = 6;

    explicit BreachBadge(const QString &password = {}, bool compact = false, QWidget *parent = nullptr);
    // With the debounce timers of `scheduler` and the counts of `lookup` (none: the scope's
    // breach checker).
    BreachBadge(const QString &password, bool compact, Scheduler &scheduler, BreachLookup lookup = {},
                QWidget *parent = nullptr);
    ~BreachBadge() override;

    // The text to look up; a text that differs from the current one restarts the wait.
    void setPassword(const QString &password);
    const QString &password() const { return m_password; }
    bool compact() const { return m_compact; }

    Phase phase() const { return m_phase; }
    std::int64_t count() const { return m_count; }
    // The text of the phase shown (also the tooltip and the accessible name); empty while idle.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void schedule();
    void setPhase(Phase phase);
    void retranslate();
    QString iconName() const;
    static QCoro::Task<void> check(QPointer<BreachBadge> self, BreachLookup lookup, QString text);

    QString m_password;
    bool m_compact;
    Scheduler &m_scheduler;
    BreachLookup m_lookup;
    Phase m_phase = Phase::idle;
    QString m_lastChecked;
    std::int64_t m_count = 0;
    std::unique_ptr<TimerHandle> m_debounce;
};

} // namespace corvane
