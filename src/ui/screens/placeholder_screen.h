#pragma once
// Routes whose screens are built elsewhere: the recovery screen, the restore screen and the
// home shell. Until those screens exist, each route shows a plain page with the screen's
// title; the factories below are the one place to switch to the real screens.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace corvane {

class TopBar;

class PlaceholderScreen final : public QWidget {
    Q_OBJECT
public:
    // `title` is read from the catalogue again on every change of language. With `back`, the
    // page has a back control.
    PlaceholderScreen(std::function<QString()> title, bool back, QWidget *parent = nullptr);

    QString title() const;
    // What the route was opened with (the recovery screen's e-mail and kit).
    std::optional<QString> email;
    std::optional<QString> kit;

protected:
    void changeEvent(QEvent *) override;

private:
    void retranslate();

    std::function<QString()> m_title;
    TopBar *m_bar;
    QLabel *m_heading;
};

// The recovery screen with its fields filled in. It stays open when the vault locks.
QWidget *makeRecoverScreen(std::optional<QString> email, std::optional<QString> kit = std::nullopt);
// The restore screen (a vault from the cloud account).
QWidget *makeAdoptAccountScreen();
// The home shell of the unlocked vault.
QWidget *makeHomeShell();

// Property of a page that stays above the first route when the vault locks.
inline constexpr const char *kKeepAcrossLockProperty = "corvane.keepAcrossLock";

} // namespace corvane
