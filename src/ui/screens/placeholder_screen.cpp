#include "ui/screens/placeholder_screen.h"

#include "l10n/generated/app_localizations.h"
#include "ui/screens/account/adopt_account_screen.h"
#include "ui/screens/recover_screen.h"
#include "ui/framework/top_bar.h"
#include "ui/theme/corvane_theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

PlaceholderScreen::PlaceholderScreen(std::function<QString()> title, bool back, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_bar(new TopBar(this)), m_heading(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar->setBackVisible(back);
    layout->addWidget(m_bar);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setFont(CorvaneContext::theme(this).text.headlineMedium.font());
    setTone(m_heading, "text");
    layout->addWidget(m_heading, 1);
    retranslate();
}

QString PlaceholderScreen::title() const
{
    return m_heading->text();
}

void PlaceholderScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

void PlaceholderScreen::retranslate()
{
    m_heading->setText(m_title());
}

QWidget *makeRecoverScreen(std::optional<QString> email, std::optional<QString> kit)
{
    return new RecoverScreen(std::move(email), std::move(kit));
}

QWidget *makeAdoptAccountScreen()
{
    return new AdoptAccountScreen;
}

QWidget *makeHomeShell()
{
    auto *page = new PlaceholderScreen([] { return AppLocalizations::of(nullptr).tabVault(); }, false);
    page->setObjectName(QStringLiteral("homeShell"));
    return page;
}

} // namespace corvane
