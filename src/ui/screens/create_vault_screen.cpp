#include "ui/screens/create_vault_screen.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/theme/icons.h"

#include <QEvent>
#include <QVBoxLayout>

namespace corvane {

CreateVaultScreen::CreateVaultScreen(QWidget *parent) : QWidget(parent)
{
    const CorvaneTheme &th = CorvaneContext::theme(this);
    QVBoxLayout *col = pageUnderTopBar(this, 440, m_bar);

    m_newPassword = new NewPasswordRows(col, 16, QStringLiteral("create"), this);
    m_password = m_newPassword->password();
    m_confirm = m_newPassword->confirm();
    col->addSpacing(16);

    auto *warning = new RoundedBox(&CorvaneTokens::warningSoft, std::nullopt, 12, 14, this);
    auto *warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(12);
    warningRow->addWidget(new IconView(QStringLiteral("warning"), &CorvaneTokens::warning, 20, warning), 0, Qt::AlignTop);
    TextStyle warningStyle = th.text.bodyMedium;
    warningStyle.height = 1.4;
    m_warning = toneLabel(warningStyle, Tone::text, warning, Qt::AlignLeft | Qt::AlignVCenter);
    warningRow->addWidget(m_warning, 1);
    col->addWidget(warning);
    col->addSpacing(16);

    m_errorLabel = toneLabel(th.text.bodyMedium, Tone::danger, this, Qt::AlignLeft);
    m_errorLabel->setObjectName(QStringLiteral("createError"));
    markErrorLine(m_errorLabel);
    col->addWidget(m_errorLabel);
    col->addSpacing(12);

    m_create = new BusyButton(16, 2, this);
    m_create->setObjectName(QStringLiteral("createButton"));
    col->addWidget(m_create);

    setFocusProxy(m_password);
    connect(m_password, &QLineEdit::returnPressed, this, &CreateVaultScreen::submit);
    connect(m_confirm, &QLineEdit::returnPressed, this, &CreateVaultScreen::submit);
    connect(m_create, &QPushButton::clicked, this, &CreateVaultScreen::submit);
    retranslate();
    refresh();
}

CreateVaultScreen::~CreateVaultScreen()
{
    m_newPassword->wipe();
}

bool CreateVaultScreen::event(QEvent *e)
{
    // The typed master password leaves the fields as soon as the page is removed (the back
    // button, the kit page taking its place, a lock), not only when it is deleted later.
    if (marksDisposal(this, e))
        m_newPassword->wipe();
    return QWidget::event(e);
}

void CreateVaultScreen::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The badge times its lookups on the model's scheduler, reachable once the page is in
    // the window.
    m_newPassword->addBadge(AppScope::read(this).scheduler());
}

StrengthGauge *CreateVaultScreen::gauge() const
{
    return m_newPassword->gauge();
}

BreachBadge *CreateVaultScreen::badge() const
{
    return m_newPassword->badge();
}

void CreateVaultScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

QString CreateVaultScreen::errorText() const
{
    const AppLocalizations &t = AppLocalizations::of(this);
    switch (m_error) {
    case Error::none: return {};
    case Error::mismatch: return t.createMasterMismatch();
    case Error::tooWeak: return t.createMasterTooWeak();
    case Error::failed: return t.errorGeneric();
    }
    return {};
}

void CreateVaultScreen::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_bar->setTitle(t.createTitle());
    m_password->setLabel(t.createMasterLabel());
    m_confirm->setLabel(t.createMasterConfirm());
    m_warning->setText(t.createWarning());
    m_create->setLabel(t.createButton());
    m_create->setBusyText(t.creatingVault());
    refresh();
}

void CreateVaultScreen::refresh()
{
    const QString error = errorText();
    showFormState(m_errorLabel, m_errorLabel, error, m_create, m_busy);
    // The error belongs to the field it is about: a mismatch to the confirmation, anything
    // else to the password.
    setFieldError(m_password, m_error == Error::mismatch ? QString() : error);
    setFieldError(m_confirm, m_error == Error::mismatch ? error : QString());
}

void CreateVaultScreen::submit()
{
    if (m_busy)
        return;
    const NewPasswordRows::Verdict verdict = m_newPassword->check(kMinimumBits);
    if (verdict == NewPasswordRows::Verdict::mismatch) {
        m_error = Error::mismatch;
    } else if (verdict == NewPasswordRows::Verdict::tooWeak) {
        m_error = Error::tooWeak;
    } else {
        m_busy = true;
        m_error = Error::none;
        refresh();
        auto creating = runCreate(QPointer<CreateVaultScreen>(this), m_password->text());
        return;
    }
    refresh();
    announceAccessibly(m_errorLabel);
}

QCoro::Task<void> CreateVaultScreen::runCreate(QPointer<CreateVaultScreen> self, QString password)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    std::optional<QString> kit;
    try {
        QCoro::Task<QString> making = model.createVault(std::move(password));
        kit = co_await std::move(making);
    } catch (...) {
        kit.reset();
    }
    // Gone meanwhile: the vault is made and open, only its kit is not shown (a new kit can
    // be made from the settings).
    if (!self || !isMounted(self))
        co_return;
    if (!kit) {
        self->m_busy = false;
        self->m_error = Error::failed;
        self->refresh();
        announceAccessibly(self->m_errorLabel);
        co_return;
    }
    PageStack *stack = PageStack::of(self);
    if (!stack)
        co_return;
    // The kit page takes self page's place: there is no way back to the form.
    auto shown = stack->push(new RecoveryKitScreen(std::move(*kit)));
    stack->remove(self);
}

} // namespace corvane
