#pragma once
// The first route while the vault is locked: the master password (or the platform's
// biometric prompt, when it is on), the waiting time after repeated wrong passwords, and the
// way to the recovery screen. Unlocking, the count of failures and the waiting time belong
// to the model; this screen asks and shows.

#include "core/base/task.h"
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace corvane {

class BusyButton;
class TextField;
class TimerHandle;

// Sideways offset of the password field at point t (0 to 1) of the shake: three swings of
// decreasing width, at most 6 logical pixels.
qreal shakeOffset(qreal t);

class UnlockScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShakeMs = 280;

    explicit UnlockScreen(QWidget *parent = nullptr);
    ~UnlockScreen() override;

    // Updates everything from the model (called on each of its notifications).
    void refresh();

    TextField *passwordField() const { return m_password; }
    BusyButton *unlockButton() const { return m_unlock; }
    QPushButton *biometricButton() const { return m_biometric; }
    QPushButton *forgotButton() const { return m_forgot; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    bool busy() const { return m_busy; }
    bool biometricOffered() const { return m_biometricOffered; }
    // The check for biometric unlock after the first show has answered.
    bool biometricProbeDone() const { return m_probeDone; }
    bool shaking() const;
    bool ticking() const;

protected:
    void changeEvent(QEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    enum class Error { none, wrongPassword, kdfRefused, failed };

    void submit();
    static QCoro::Task<void> runPasswordUnlock(QPointer<UnlockScreen> self, QString password);
    static QCoro::Task<void> runBiometricProbe(QPointer<UnlockScreen> self);
    void startBiometrics();
    static QCoro::Task<void> runBiometricUnlock(QPointer<UnlockScreen> self);
    void startTicker();
    void tick();
    void placeField(qreal t);

    TextField *m_password;
    QHBoxLayout *m_fieldRow;
    BusyButton *m_unlock;
    QPushButton *m_biometric;
    QPushButton *m_forgot;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_status;
    QVariantAnimation *m_shake;
    std::unique_ptr<TimerHandle> m_ticker;
    std::unique_ptr<TimerHandle> m_endOfWait;
    bool m_busy = false;
    bool m_biometricOffered = false;
    bool m_prompting = false;
    bool m_probed = false;
    bool m_probeDone = false;
    Error m_error = Error::none;
};

} // namespace corvane
