#include "ui/updates/update_dialog.h"
#include "ui/framework/accessible_parts.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/focus_return.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/page_stack.h"
#include "ui/theme/corvane_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QVBoxLayout>

#include <functional>

namespace corvane {

namespace {

constexpr int kMargin = 24;
constexpr int kNotesMinHeight = 72; // what the notes keep when the window is short

// A long run without blanks (a version suffix or a build label as the feed sent it) may break
// anywhere rather than push the dialog wider than the window: a zero-width space every 16
// characters inside such a run.
QString breakable(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    int run = 0;
    for (QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > 16) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
    }
    return out;
}

QLabel *plainLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

QPushButton *textButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setProperty("variant", "text");
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The head both update dialogs share: the title above the body text, in the theme's dialog
// styles. The fonts are set before the labels are first polished: a style sheet keeps the
// font a widget had then.
QVBoxLayout *dialogColumn(QWidget *dialog, QLabel *title, QLabel *body, int bottomMargin)
{
    setAccessibleRole(title, QAccessible::Heading);
    auto *col = new QVBoxLayout(dialog);
    col->setContentsMargins(kMargin, kMargin, kMargin, bottomMargin);
    col->setSpacing(0);
    col->addWidget(title);
    col->addSpacing(16);
    col->addWidget(body);
    if (ThemeController::find(dialog)) {
        const CorvaneTheme &th = CorvaneContext::theme(dialog);
        title->setFont(th.components.dialogTitle.font());
        body->setFont(th.components.dialogBody.font());
    }
    setTone(title, Tone::text);
    setTone(body, Tone::text);
    return col;
}

} // namespace

// ---- state ----------------------------------------------------------------------------------

UpdateDialogState UpdateDialogState::of(const UpdateController &controller)
{
    return UpdateDialogState{controller.phase(), controller.percent(), controller.failure()};
}

bool UpdateDialogState::busy() const
{
    return isBusyPhase(phase);
}

// ---- the dialog -----------------------------------------------------------------------------

QString UpdateDialog::plainNotes(const QString &text)
{
    static const QRegularExpression listMarker(QStringLiteral("^\\s*[-*]\\s+"));
    static const QRegularExpression headingMarker(QStringLiteral("^#+\\s*"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        const QRegularExpressionMatch list = listMarker.match(line);
        if (list.hasMatch())
            line.replace(list.capturedStart(), list.capturedLength(), QStringLiteral("\u2022  "));
        const QRegularExpressionMatch heading = headingMarker.match(line);
        if (heading.hasMatch())
            line.remove(heading.capturedStart(), heading.capturedLength());
    }
    QString joined = lines.join(QLatin1Char('\n'));
    joined.remove(QStringLiteral("**"));
    return joined.trimmed();
}

QString UpdateDialog::_failureText(const AppLocalizations &t, std::optional<UpdateFailure> failure)
{
    if (!failure)
        return t.updateFailed();
    switch (*failure) {
    case UpdateFailure::checksum: return t.updateFailedChecksum();
    case UpdateFailure::signature:
    case UpdateFailure::authenticode:
    case UpdateFailure::incomplete: return t.updateFailedSignature();
    case UpdateFailure::notWritable: return t.updateFailedNotWritable();
    case UpdateFailure::download: return t.updateFailedDownload();
    case UpdateFailure::launch:
    case UpdateFailure::extract: break;
    }
    return t.updateFailed();
}

UpdateDialog::UpdateDialog(UpdateController &controller, ReleaseInfo latest, bool installable, bool required, QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_latest(std::move(latest))
    , m_installable(installable)
    , m_required(required)
    , m_title(plainLabel(this))
    , m_body(plainLabel(this))
    , m_requiredNote(plainLabel(this))
    , m_notesBlock(new QWidget(this))
    , m_notesHeading(plainLabel(m_notesBlock))
    , m_notes(new QTextEdit(m_notesBlock))
    , m_phaseBlock(new QWidget(this))
    , m_bar(new QProgressBar(m_phaseBlock))
    , m_progressText(plainLabel(m_phaseBlock))
    , m_failureText(plainLabel(m_phaseBlock))
    , m_skip(textButton(this, "updateSkip"))
    , m_later(textButton(this, "updateLater"))
    , m_main(new QPushButton(this))
{
    setObjectName(QStringLiteral("updateDialog"));
    // Nothing here is secret, and a lock must not hide an installation under way.
    setProperty(kKeepAcrossLockProperty, true);
    m_main->setObjectName(QStringLiteral("updateMain"));

    QVBoxLayout *col = dialogColumn(this, m_title, m_body, 20);
    m_requiredNote->setContentsMargins(0, 10, 0, 0);
    col->addWidget(m_requiredNote);

    auto *notes = new QVBoxLayout(m_notesBlock);
    notes->setContentsMargins(0, 16, 0, 0);
    notes->setSpacing(6);
    notes->addWidget(m_notesHeading);
    notes->addWidget(m_notes);
    col->addWidget(m_notesBlock);
    // The notes are the feed's text, shown as it is: no markup, no links, no images.
    m_notes->setReadOnly(true);
    m_notes->setAcceptRichText(false);
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_notes->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_notes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_notes->setFrameShape(QFrame::NoFrame);
    m_notes->setTabChangesFocus(true);
    m_notes->document()->setDocumentMargin(0);
    m_notes->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_notes->setMinimumHeight(kNotesMinHeight);
    m_notes->viewport()->installEventFilter(this);

    auto *phase = new QVBoxLayout(m_phaseBlock);
    phase->setContentsMargins(0, 16, 0, 0);
    phase->setSpacing(6);
    phase->addWidget(m_bar);
    phase->addWidget(m_progressText);
    phase->addWidget(m_failureText);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    col->addWidget(m_phaseBlock);

    col->addSpacing(24);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    actions->addWidget(m_skip);
    actions->addWidget(m_later);
    actions->addWidget(m_main);
    col->addLayout(actions);

    if (ThemeController::find(this)) {
        const CorvaneTheme &th = CorvaneContext::theme(this);
        m_requiredNote->setFont(th.text.bodyMedium.font());
        m_notesHeading->setFont(labelSmallCaps(*th.tokens).font());
        m_notes->setFont(th.text.bodyMedium.font());
        m_progressText->setFont(th.text.bodyMedium.font());
        m_failureText->setFont(th.text.bodyMedium.font());
        connect(ThemeController::find(this), &ThemeController::tokensChanged, this, &UpdateDialog::restyle);
    }
    setTone(m_requiredNote, Tone::danger);
    setTone(m_notesHeading, Tone::muted);
    setTone(m_progressText, Tone::muted);
    setTone(m_failureText, Tone::danger);
    m_requiredNote->setVisible(m_required);
    m_skip->setVisible(!m_required);

    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (busy() || !m_controller)
            return;
        m_controller->skip(m_latest);
        closeDialog();
    });
    connect(m_later, &QPushButton::clicked, this, [this] {
        if (busy() || !m_controller)
            return;
        m_controller->later(m_latest);
        closeDialog();
    });
    connect(m_main, &QPushButton::clicked, this, [this] { auto pressing = pressMain(QPointer<UpdateDialog>(this)); });
    connect(&controller, &UpdateController::changed, this, &UpdateDialog::refresh);

    retranslate();
    restyle();
    refresh();
}

UpdateDialog::~UpdateDialog() = default;

QSize UpdateDialog::sizeHint() const
{
    return {kColumnWidth + 2 * kMargin, QWidget::sizeHint().height()};
}

void UpdateDialog::refresh()
{
    render(m_controller ? UpdateDialogState::of(*m_controller) : UpdateDialogState{});
}

void UpdateDialog::render(const UpdateDialogState &state)
{
    const bool phaseChanged = state.phase != m_state.phase;
    m_state = state;
    const AppLocalizations &t = AppLocalizations::of(this);
    const bool failed = state.phase == UpdateInstallPhase::failed;
    const bool working = state.busy();
    m_phaseBlock->setVisible(state.phase != UpdateInstallPhase::idle);
    m_bar->setVisible(working);
    m_progressText->setVisible(working);
    m_failureText->setVisible(failed);
    switch (state.phase) {
    case UpdateInstallPhase::downloading:
        // Indeterminate until the first whole percent has arrived.
        if (state.percent > 0) {
            m_bar->setRange(0, 100);
            m_bar->setValue(state.percent);
        } else {
            m_bar->setRange(0, 0);
        }
        m_progressText->setText(t.updateDownloading(state.percent));
        break;
    case UpdateInstallPhase::verifying:
        m_bar->setRange(0, 0);
        m_progressText->setText(t.updateVerifying());
        break;
    case UpdateInstallPhase::restarting:
        m_bar->setRange(0, 0);
        m_progressText->setText(t.updateRestarting());
        break;
    case UpdateInstallPhase::failed:
        m_failureText->setText(_failureText(t, state.failure));
        break;
    case UpdateInstallPhase::idle: break;
    }
    m_bar->setAccessibleName(m_progressText->text());

    m_skip->setEnabled(!working);
    m_later->setEnabled(!working);
    m_main->setText(!failed && m_installable ? t.updateInstall() : t.updateDownload());
    const bool mainEnabled = failed || (!working && !m_pressing);

    // Keyboard focus never rests on a disabled button: while busy the dialog itself holds it
    // (Escape still reaches it). It leaves the main button before the button is disabled:
    // Qt would hand it on to the next control, the notes, where Space and Enter do nothing.
    // The proxy changes first, or focusing the dialog would hand the focus to that button.
    if (!mainEnabled && m_main->hasFocus()) {
        setFocusProxy(nullptr);
        setFocus(Qt::OtherFocusReason);
    }
    m_main->setEnabled(mainEnabled);
    setFocusProxy(mainEnabled ? m_main : nullptr);
    // Once the main button works again (the failure's Download, or Install), it has the
    // focus: after each change of phase, wherever in the dialog the focus was.
    QWidget *focus = QApplication::focusWidget();
    const bool focusInside = focus && (focus == this || isAncestorOf(focus));
    if (focusInside && mainEnabled && (focus == this || phaseChanged || !focus->isEnabled()))
        m_main->setFocus(Qt::OtherFocusReason);
    else if (focusInside && !focus->isEnabled())
        setFocus(Qt::OtherFocusReason);
}

void UpdateDialog::updateNotes()
{
    const QString notes = plainNotes(m_latest.notesFor(AppLocalizations::of(this).canonicalLocale()));
    m_notesBlock->setVisible(!notes.isEmpty());
    if (m_notes->toPlainText() != notes)
        m_notes->setPlainText(notes);
    m_notes->setAccessibleName(m_notesHeading->text());
    fitNotes();
}

void UpdateDialog::fitNotes()
{
    // As tall as the text, at most kNotesMaxHeight; longer notes scroll.
    const int width = std::max(1, m_notes->viewport()->width() > 1 ? m_notes->viewport()->width() : kColumnWidth);
    m_notes->document()->setTextWidth(width);
    const int text = int(std::ceil(m_notes->document()->size().height())) + 2 * m_notes->frameWidth();
    const int height = std::clamp(text, 1, kNotesMaxHeight);
    if (m_notes->maximumHeight() != height) {
        m_notes->setMaximumHeight(height);
        m_notes->setMinimumHeight(std::min(height, kNotesMinHeight));
        updateGeometry();
    }
}

bool UpdateDialog::eventFilter(QObject *watched, QEvent *e)
{
    // The notes' height follows the width they are given, which the layout sets after the
    // dialog's own resize.
    if (watched == m_notes->viewport() && e->type() == QEvent::Resize)
        fitNotes();
    return QWidget::eventFilter(watched, e);
}

QCoro::Task<void> UpdateDialog::pressMain(QPointer<UpdateDialog> self)
{
    if (!self || !self->m_controller || self->m_pressing)
        co_return;
    QPointer<UpdateController> controller = self->m_controller;
    if (self->m_state.phase == UpdateInstallPhase::failed) {
        auto opening = controller->openDownloadPage();
        co_await std::move(opening);
        if (self)
            self->closeDialog();
        co_return;
    }
    if (self->busy())
        co_return;
    self->m_pressing = true;
    self->refresh();
    auto installing = controller->install(self->m_latest);
    const bool handedOff = co_await std::move(installing);
    if (!self)
        co_return;
    self->m_pressing = false;
    self->refresh();
    // Not installable here: the download page has opened instead. Installable: the dialog
    // stays and shows the restart or the failure.
    if (!handedOff && !self->m_installable)
        self->closeDialog();
}

void UpdateDialog::closeDialog()
{
    if (!isMounted(this))
        return;
    if (OverlayHost *host = OverlayHost::of(this))
        host->close(this);
}

void UpdateDialog::keyPressEvent(QKeyEvent *e)
{
    // The scrim does not close this dialog; Escape does, without a choice, unless it is busy.
    if (e->key() == Qt::Key_Escape) {
        if (!busy())
            closeDialog();
        e->accept();
        return;
    }
    // Enter presses the focused button, as Space does: these are not the buttons of a QDialog,
    // which would take Enter themselves, so Qt leaves it to the dialog.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
        if (button && button->parentWidget() == this) {
            if (button->isEnabled() && !e->isAutoRepeat())
                button->click();
            e->accept();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

void UpdateDialog::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    const QString build = m_controller ? m_controller->build().display() : QString();
    m_title->setText(t.updateAvailableTitle());
    m_body->setText(t.updateAvailableBody(breakable(m_latest.label()), breakable(build)));
    m_requiredNote->setText(t.updateRequiredNote());
    m_notesHeading->setText(t.updateNotesTitle().toUpper());
    m_skip->setText(t.updateSkip());
    m_later->setText(t.updateLater());
    setAccessibleName(t.updateAvailableTitle());
    updateNotes();
    render(m_state);
}

void UpdateDialog::restyle()
{
    if (!ThemeController::find(this))
        return;
    const CorvaneTokens &tokens = CorvaneContext::tokens(this);
    // A thin linear bar in the theme's roles: the track muted, the part done in primary.
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                        "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                             .arg(tokens.surfaceMuted.name(QColor::HexArgb), tokens.primary.name(QColor::HexArgb)));
}

void UpdateDialog::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

// ---- the message ----------------------------------------------------------------------------

QString UpdateMessage::title(const AppLocalizations &texts)
{
    QString t = texts.updateMenuCheck();
    t.remove(QChar(0x2026));
    return t.trimmed();
}

UpdateMessage::UpdateMessage(Text text, QWidget *parent)
    : QWidget(parent)
    , m_textOf(std::move(text))
    , m_title(plainLabel(this))
    , m_text(plainLabel(this))
    , m_close(textButton(this, "updateClose"))
{
    setObjectName(QStringLiteral("updateMessage"));
    QVBoxLayout *col = dialogColumn(this, m_title, m_text, 16);
    col->addSpacing(20);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(m_close);
    col->addLayout(actions);
    setFocusProxy(m_close);
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (OverlayHost *host = OverlayHost::of(this))
            host->close(this);
    });
    retranslate();
}

QSize UpdateMessage::sizeHint() const
{
    return {420, QWidget::sizeHint().height()};
}

void UpdateMessage::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_title->setText(title(t));
    m_text->setText(m_textOf ? m_textOf(t) : QString());
    m_close->setText(t.updateClose());
    setAccessibleName(m_title->text());
    setAccessibleDescription(m_text->text());
}

void UpdateMessage::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

// ---- presenting -----------------------------------------------------------------------------

namespace {

// Shows what `make` builds over the view's window and waits until it has closed. The focus
// then goes back to the control that had it, or to the view when the focus was elsewhere.
// False when there was nowhere to show it.
QCoro::Task<bool> presentOver(QPointer<QWidget> view, std::function<QWidget *()> make, PresentOptions options)
{
    if (!view || !isMounted(view))
        co_return false;
    OverlayHost *host = OverlayHost::of(view);
    if (!host)
        co_return false;
    QWidget *focus = QApplication::focusWidget();
    const FocusReturn back(focus && focus->window() == view->window() ? focus : view.data());
    auto presenting = host->present(make(), options);
    co_await std::move(presenting);
    if (isMounted(back.opener()))
        back.restore();
    co_return true;
}

QCoro::Task<void> presentDialog(QPointer<QWidget> view, QPointer<UpdateController> controller, ReleaseInfo latest, bool required)
{
    if (!controller)
        co_return;
    auto asking = controller->installable(latest);
    const bool installable = co_await std::move(asking);
    if (!view || !view->isVisible() || !controller)
        co_return;
    PresentOptions options;
    options.dismissible = false; // a click beside it must not drop an installation
    options.maxWidth = UpdateDialog::kColumnWidth + 2 * kMargin;
    auto presenting = presentOver(
        view, [&] { return new UpdateDialog(*controller, std::move(latest), installable, required); }, options);
    const bool shown = co_await std::move(presenting);
    if (shown && controller)
        controller->reset();
}

QCoro::Task<void> presentMessage(QPointer<QWidget> view, UpdateMessage::Text text)
{
    PresentOptions options;
    options.maxWidth = 440;
    auto presenting = presentOver(view, [&] { return new UpdateMessage(std::move(text)); }, options);
    co_await std::move(presenting);
}

} // namespace

QCoro::Task<void> showUpdateDialog(QWidget *view, UpdateController &controller, ReleaseInfo latest, bool required)
{
    return presentDialog(QPointer<QWidget>(view), QPointer<UpdateController>(&controller), std::move(latest), required);
}

QCoro::Task<void> showUpdateMessage(QWidget *view, UpdateMessage::Text text)
{
    return presentMessage(QPointer<QWidget>(view), std::move(text));
}

QCoro::Task<void> showUpdateMessage(QWidget *view, QString text)
{
    return presentMessage(QPointer<QWidget>(view), [text](const AppLocalizations &) { return text; });
}

} // namespace corvane
