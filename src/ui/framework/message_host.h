#pragma once
// The one transient message of a window, floating at its bottom edge. A new message
// replaces the one shown; each goes away by itself after its duration.
//
// Assistive technology hears every message: the host is a notification whose name is the
// message, and each message that appears sends ObjectShow and NameChanged for it (the
// platform bridges read those; Qt has no announcement of its own here).

#include "ui/framework/accessible_parts.h"

#include <QLabel>
#include <QWidget>
#include <chrono>
#include <memory>

namespace corvane {

class Scheduler;
class TimerHandle;

class MessageHost final : public QWidget, public AccessibleParts {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};

    MessageHost(Scheduler &scheduler, QWidget *parent);
    ~MessageHost() override;

    // Replaces any shown message by `text` (shown as plain text) for `duration`.
    void showMessage(const QString &text, std::chrono::milliseconds duration = kDefaultDuration);
    void hideMessage();
    bool showing() const { return isVisible(); }
    QString text() const;

    // Places the message at the bottom of `area` (the host's parent calls it on resize).
    void place(const QRect &area);

    static MessageHost *of(const QWidget *widget);

    // As assistive technology sees it: a notification named by the message, nothing inside.
    QAccessible::Role accessibleRole() const override { return QAccessible::Notification; }
    QString accessibleText(QAccessible::Text t) const override;
    int accessiblePartCount() const override { return 0; }
    AccessiblePart accessiblePart(int) const override { return {}; }
    void pressAccessiblePart(int) override {}

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void restyle();
    void announce(bool shownNow);

    Scheduler &m_scheduler;
    // The message as given; the label shows it broken into lines that fit the host.
    QString m_text;
    QLabel *m_label;
    std::unique_ptr<TimerHandle> m_timer;
    quint64 m_serial = 0;
};

} // namespace corvane
