/*
 * Builds the screen shown when there is no vault yet: a brand mark and headings in a centred
 * column, a notice that stays hidden until needed, and two buttons that open the create or adopt
 * screens. The constructor lays out the widgets and retranslate fills every text, so a
 * LanguageChange event refreshes them in place. showEvent asks the app model again on each show
 * whether the vault file was unreadable, and shows or hides the notice to match.
 */
#include "ui/screens/welcome_screen.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/create_vault_screen.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/adopt_account_screen.h"
#include "ui/theme/corvane_theme.h"
#include "ui/widgets/brand_mark.h"

#include <QEvent>
#include <QVBoxLayout>

namespace corvane {

WelcomeScreen::WelcomeScreen(QWidget *parent) : QWidget(parent)
{
    // Throws std::logic_error when no theme controller is on this widget, its parents or the
    // application, so the theme must be installed before this screen is built.
    const CorvaneTheme &th = CorvaneContext::theme(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new CentredColumn(420, 24, this);
    layout->addWidget(body);
    QVBoxLayout *col = body->column();

    col->addWidget(new BrandMark(96, std::nullopt, std::nullopt, this), 0, Qt::AlignHCenter);
    col->addSpacing(20);
    // Resolves to the Archivo instance at width 125 and weight 800, which exists exactly.
    TextStyle name = archivo(30, 800, 125);
    name.letterSpacing = 0.6;
    m_name = toneLabel(name, Tone::text, this);
    // The product's name and what it is for are the screen's headings; the name is shown in
    // capitals but read as a word, not spelt out.
    setAccessibleRole(m_name, QAccessible::Heading);
    col->addWidget(m_name);
    col->addSpacing(8);
    m_title = toneLabel(th.text.titleLarge, Tone::text, this);
    setAccessibleRole(m_title, QAccessible::Heading);
    col->addWidget(m_title);
    col->addSpacing(10);
    m_subtitle = toneLabel(th.text.bodyMedium, Tone::muted, this);
    col->addWidget(m_subtitle);
    col->addSpacing(16);
    m_unreadable = toneLabel(th.text.bodyMedium, Tone::danger, this);
    m_unreadable->setObjectName(QStringLiteral("welcomeUnreadable"));
    // Stays hidden until showEvent finds that the model reports an unreadable vault file.
    m_unreadable->hide();
    col->addWidget(m_unreadable);
    col->addSpacing(16);

    m_create = new QPushButton(this);
    m_create->setObjectName(QStringLiteral("welcomeCreate"));
    col->addWidget(m_create);
    col->addSpacing(12);
    m_restore = new QPushButton(this);
    m_restore->setObjectName(QStringLiteral("welcomeRestore"));
    // Picks the outlined rules of the application style sheet; the create button keeps the filled
    // default.
    m_restore->setProperty("variant", "outlined");
    col->addWidget(m_restore);

    // The first control: the screen opens on it, never on the column around it.
    setFocusProxy(m_create);
    connect(m_create, &QPushButton::clicked, this, &WelcomeScreen::openCreate);
    connect(m_restore, &QPushButton::clicked, this, &WelcomeScreen::openRestore);
    // Runs once here so that the widgets have text before the first show; after that it runs only
    // on language changes.
    retranslate();
}

void WelcomeScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

void WelcomeScreen::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    const AppModel *model = AppScope::find(this);
    // With no model above this widget, the notice stays hidden.
    m_unreadable->setVisible(model && model->vaultFileUnreadable());
}

void WelcomeScreen::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    // The visible name is upper-cased, but the accessible name keeps the original casing so a
    // screen reader says the word.
    m_name->setText(t.appName().toUpper());
    m_name->setAccessibleName(t.appName());
    m_title->setText(t.welcomeTitle());
    m_subtitle->setText(t.welcomeSubtitle());
    m_unreadable->setText(t.welcomeUnreadableVault());
    m_create->setText(t.welcomeCreate());
    m_restore->setText(t.welcomeRestore());
}

void WelcomeScreen::openCreate()
{
    // Without a page stack above this widget, the click does nothing; otherwise a new screen is
    // built on each click.
    if (PageStack *stack = PageStack::of(this))
        auto page = stack->push(new CreateVaultScreen);
}

void WelcomeScreen::openRestore()
{
    if (PageStack *stack = PageStack::of(this))
        auto page = stack->push(new AdoptAccountScreen);
}

} // namespace corvane
