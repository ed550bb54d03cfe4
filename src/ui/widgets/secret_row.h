#pragma once
// One field of an item under its label, with a copy button and, for a secret, a reveal
// button. A secret is masked by twelve bullets whatever its length, so the mask tells
// nothing about the value; it shows in clear only after the user revealed that very value,
// and masks itself again after the reveal time, on a new value, and whenever the row is
// hidden (another page covers it, the vault locks, the row goes away).
//
// Copying goes through the model, which marks the clipboard as secret and wipes it after
// the clipboard time; the confirmation goes to the window's transient message.

#include "core/base/task.h"
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>

class QLabel;
class QToolButton;

namespace corvane {

class TimerHandle;

class SecretRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaskLength = 12;
    static constexpr int kIconSize = 20;
    static constexpr int kMaxLinesMultiline = 12;
    static constexpr int kMaxLines = 2;
    static constexpr std::chrono::milliseconds kFade{120};
    // The copy confirmation stays for the clipboard time, but never less than 2 s nor more
    // than 6 s: long enough to read, short enough not to cover the page.
    static constexpr std::chrono::seconds kConfirmMin{2};
    static constexpr std::chrono::seconds kConfirmMax{6};

    // "••••••••••••" (U+2022 twelve times).
    static QString mask();
    static std::chrono::milliseconds confirmationTime(std::int64_t clipboardSeconds);

    SecretRow(const QString &label, const QString &value, bool secret, bool monospace, bool multiline,
              QWidget *parent = nullptr);
    ~SecretRow() override;

    void setLabel(const QString &label);
    // A value that differs from the current one masks the row again.
    void setValue(const QString &value);

    const QString &label() const { return m_label; }
    const QString &value() const { return m_value; }
    bool secret() const { return m_secret; }
    bool monospace() const { return m_monospace; }
    bool multiline() const { return m_multiline; }
    bool revealed() const { return m_revealed; }
    // The value is on screen: not a secret, or revealed.
    bool shown() const { return !m_secret || m_revealed; }
    // What the row draws: the value when shown, the mask otherwise.
    QString displayText() const;
    // The value is drawn in the secret style (monospace, or a secret shown in clear).
    bool secretStyled() const { return m_monospace || (m_secret && m_revealed); }
    int maxLines() const { return m_multiline && shown() ? kMaxLinesMultiline : kMaxLines; }
    bool hideTimerRunning() const;

    // The eye button: reveals for the reveal time of the model's settings, or masks.
    void toggleReveal();
    // Masks the row and drops its hide timer (nothing happens when it is masked already).
    void conceal();
    // The copy button: puts the value on the clipboard through the model, then shows the
    // confirmation. A clipboard failure shows nothing.
    QCoro::Task<void> copy();

    QToolButton *revealButton() const { return m_reveal; }
    QToolButton *copyButton() const { return m_copy; }

protected:
    void hideEvent(QHideEvent *) override;
    void changeEvent(QEvent *) override;

private:
    class ValueText;
    void updateView(bool animate);
    void restyle();
    void retranslate();

    QString m_label;
    QString m_value;
    bool m_secret;
    bool m_monospace;
    bool m_multiline;
    bool m_revealed = false;
    std::unique_ptr<TimerHandle> m_hideTimer;

    QLabel *m_caption;
    ValueText *m_text;
    QToolButton *m_reveal;
    QToolButton *m_copy;
};

} // namespace corvane
