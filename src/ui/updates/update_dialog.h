#pragma once
// The update dialog: it offers a release with its notes, runs the installation through the
// update controller and follows its phases (download, verification, restart) or shows why it
// failed, with the download page as the way out. And the short message of the menu check
// ("Corvane is up to date", "Could not check for updates").
//
// Both are cards inside the main window, presented through its overlay host. The dialog is not
// closed by a click on the scrim; Escape closes it only while nothing runs, and Enter presses
// the focused button as Space does. It holds no secret, so it stays open when the vault locks:
// an installation under way, or the text of its failure, must not vanish from view. Everything
// the feed sends (label, notes) is plain text.

#include "core/updates/update_controller.h"

#include "core/base/task.h"
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace corvane {

class AppLocalizations;

// What the dialog shows below the offer, from the controller's flow state.
struct UpdateDialogState {
    UpdateInstallPhase phase = UpdateInstallPhase::idle;
    int percent = 0;
    std::optional<UpdateFailure> failure;

    static UpdateDialogState of(const UpdateController &controller);
    bool busy() const;
};

class UpdateDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 460;
    static constexpr int kNotesMaxHeight = 260;

    UpdateDialog(UpdateController &controller, ReleaseInfo latest, bool installable, bool required, QWidget *parent = nullptr);
    ~UpdateDialog() override;

    // Release notes as plain lines: list markers become "•  ", heading marks and "**" go.
    static QString plainNotes(const QString &text);
    // The text for a failed installation.
    static QString _failureText(const AppLocalizations &texts, std::optional<UpdateFailure> failure);

    // Redraws from the controller (on every change it notifies).
    void refresh();
    // Shows `state` below the offer: what refresh() does with the controller's state. The
    // screenshot tool shows each phase this way, without running one.
    void render(const UpdateDialogState &state);
    bool busy() const { return m_state.busy(); }

    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    QLabel *requiredNote() const { return m_requiredNote; }
    QLabel *notesHeading() const { return m_notesHeading; }
    // The notes: read-only plain text that scrolls, at most kNotesMaxHeight tall.
    QTextEdit *notesView() const { return m_notes; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *progressLabel() const { return m_progressText; }
    QLabel *failureLabel() const { return m_failureText; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *laterButton() const { return m_later; }
    QPushButton *mainButton() const { return m_main; }

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *) override;
    void changeEvent(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    static QCoro::Task<void> pressMain(QPointer<UpdateDialog> self);
    void closeDialog();
    void retranslate();
    void restyle();
    void updateNotes();
    void fitNotes();

    QPointer<UpdateController> m_controller;
    ReleaseInfo m_latest;
    bool m_installable;
    bool m_required;
    UpdateDialogState m_state;
    bool m_pressing = false; // the main action is under way

    QLabel *m_title;
    QLabel *m_body;
    QLabel *m_requiredNote;
    QWidget *m_notesBlock;
    QLabel *m_notesHeading;
    QTextEdit *m_notes;
    QWidget *m_phaseBlock;
    QProgressBar *m_bar;
    QLabel *m_progressText;
    QLabel *m_failureText;
    QPushButton *m_skip;
    QPushButton *m_later;
    QPushButton *m_main;
};

// The short message of the menu check: a title, the text, one Close button; the scrim and
// Escape close it too.
class UpdateMessage final : public QWidget {
    Q_OBJECT
public:
    // The text comes from the catalogue in force, again after a change of language.
    using Text = std::function<QString(const AppLocalizations &)>;
    explicit UpdateMessage(Text text, QWidget *parent = nullptr);

    // "Check for Updates" in the catalogue's language: the menu entry without "…".
    static QString title(const AppLocalizations &texts);

    QLabel *titleLabel() const { return m_title; }
    QLabel *textLabel() const { return m_text; }
    QPushButton *closeButton() const { return m_close; }
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *) override;

private:
    void retranslate();

    Text m_textOf;
    QLabel *m_title;
    QLabel *m_text;
    QPushButton *m_close;
};

// Works out once whether the release installs in place, then presents the dialog above the
// window of `view` (unless `view` is gone by then) and completes when it has closed; the
// controller then returns to idle. Focus goes back to what had it before.
QCoro::Task<void> showUpdateDialog(QWidget *view, UpdateController &controller, ReleaseInfo latest, bool required);
// Presents the message above the window of `view`; completes when it has closed.
QCoro::Task<void> showUpdateMessage(QWidget *view, UpdateMessage::Text text);
QCoro::Task<void> showUpdateMessage(QWidget *view, QString text);

} // namespace corvane
