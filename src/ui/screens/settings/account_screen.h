#pragma once
// The cloud account page, opened from the settings. Signed out, it signs the vault in to an
// account or creates one from it (the account's password is the vault's master password);
// signed in, it shows the synchronisation, two-factor codes, the devices, and signs out or
// deletes the account. The layout follows the model: it turns into the signed-in one as soon
// as the vault is linked.
//
// A sign-in may be asked for an authenticator code and a code mailed to confirm this device:
// each is asked for once, in a dialog, in the order the service demands them, and the sign-in
// is tried at most three times. An address not yet confirmed (after a registration whose code
// was mistyped, or never typed) goes through the code step first and is then signed in. A
// refused confirmation code is asked for again. Cancelling a code dialog ends the attempt
// quietly.
//
// The master password stays in its field only until the attempt ends, whatever its outcome;
// the field is emptied when the page goes. Device names and the service's texts are shown as
// plain text.

#include "core/base/json.h"
#include "core/base/task.h"
#include "ui/screens/settings/account_dialogs.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class AppModel;
class BusyButton;
class ElidedLabel;
class IconView;
class TextField;
class TopBar;

class AccountScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kMaxSignInAttempts = 3;

    // What the page shows of the account besides the model: the service's account object and
    // its device list (both as the client answers them).
    struct Details {
        Json account;
        Json devices;
    };
    // Loads the details; the page asks the model's cloud client, the screenshot samples give a
    // fixed answer.
    using DetailsLoader = std::function<QCoro::Task<Details>(AppModel &model)>;

    // One device of the list, as far as its members are texts (anything else reads as absent).
    struct Device {
        std::optional<QString> id;
        std::optional<QString> name;
        std::optional<QString> platform;
        std::optional<QString> clientId;
    };

    explicit AccountScreen(QWidget *parent = nullptr);
    explicit AccountScreen(DetailsLoader loader, QWidget *parent = nullptr);
    ~AccountScreen() override;

    // Follows the model: the layout for a linked or an unlinked vault, the status line.
    void refresh();

    bool busy() const { return m_busy; }
    bool totpEnabled() const { return m_totpEnabled; }
    const std::optional<std::vector<Device>> &devices() const { return m_devices; }
    QString errorText() const;
    bool signedInLayout() const;
    // Reads the service's answers as the page shows them.
    static bool readTotpEnabled(const Json &account);
    static std::vector<Device> readDevices(const Json &devices);

    TopBar *topBar() const { return m_bar; }
    TextField *emailField() const { return m_email; }
    TextField *passwordField() const { return m_password; }
    BusyButton *createButton() const { return m_create; }
    BusyButton *signInButton() const { return m_signIn; }
    QLabel *statusLabel() const { return m_status; }
    ElidedLabel *accountEmailLabel() const { return m_accountEmail; }
    QToolButton *syncButton() const { return m_sync; }
    QPushButton *totpButton() const { return m_totp; }
    QWidget *devicesCard() const { return m_devicesCard; }
    QPushButton *logoutButton() const { return m_logout; }
    QPushButton *deleteButton() const { return m_delete; }
    // The revoke button of the device with this id; null when it has none.
    QPushButton *revokeButton(const QString &id) const;

protected:
    bool event(QEvent *) override;
    void changeEvent(QEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    enum class Action { signIn, create, signOut };

    void build();
    QWidget *buildSignedOut();
    QWidget *buildSignedIn();
    void retranslate();
    void rebuildDevices();
    void setError(TextOf error);
    void start(Action action);
    void startRefresh();

    static QCoro::Task<Details> loadFromService(AppModel &model);
    static QCoro::Task<void> refreshAccount(QPointer<AccountScreen> self);
    static QCoro::Task<void> run(QPointer<AccountScreen> self, Action action);
    static QCoro::Task<void> loginWithChallenges(QPointer<AccountScreen> self, QString email, QString password);
    static QCoro::Task<void> registerThenLogin(QPointer<AccountScreen> self, QString email, QString password);
    // Asks for the code mailed to confirm `email` until the service takes one (a refused code
    // is asked for again, saying so); false when cancelled or the page went.
    static QCoro::Task<bool> verifyAddress(QPointer<AccountScreen> self, QString email);
    static QCoro::Task<void> setupTotp(QPointer<AccountScreen> self);
    static QCoro::Task<void> disableTotp(QPointer<AccountScreen> self);
    // Sends a typed two-factor code (none or an empty one sends nothing), wipes it, then
    // refreshes the page; answers false when the page went meanwhile.
    static QCoro::Task<bool> sendTotpCode(QPointer<AccountScreen> self, std::optional<QString> code,
                                          std::function<QCoro::Task<void>(const QString &)> send,
                                          std::exception_ptr &failure);
    void endTotpFlow(const std::exception_ptr &failure);
    static QCoro::Task<void> revoke(QPointer<AccountScreen> self, QString id);

    DetailsLoader m_loader;
    TopBar *m_bar = nullptr;
    QWidget *m_signedOut = nullptr;
    QWidget *m_signedIn = nullptr;

    // signed out
    QLabel *m_intro = nullptr;
    TextField *m_email = nullptr;
    TextField *m_password = nullptr;
    QLabel *m_passwordNote = nullptr;
    QLabel *m_signedOutError = nullptr;
    BusyButton *m_create = nullptr;
    BusyButton *m_signIn = nullptr;

    // signed in
    ElidedLabel *m_accountEmail = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_sync = nullptr;
    QLabel *m_totpHeading = nullptr;
    IconView *m_totpIcon = nullptr;
    QLabel *m_totpTitle = nullptr;
    QPushButton *m_totp = nullptr;
    QLabel *m_devicesHeading = nullptr;
    QWidget *m_devicesCard = nullptr;
    QVBoxLayout *m_devicesLayout = nullptr;
    QLabel *m_signedInError = nullptr;
    QPushButton *m_logout = nullptr;
    QPushButton *m_delete = nullptr;

    bool m_busy = false;
    std::optional<Action> m_running;
    bool m_totpFlowRunning = false;
    bool m_shownOnce = false;
    // Details loads may overlap: an older answer never replaces a newer one.
    quint64 m_refreshSerial = 0;
    quint64 m_appliedSerial = 0;
    TextOf m_error;
    std::optional<std::vector<Device>> m_devices;
    bool m_totpEnabled = false;
};

} // namespace corvane
