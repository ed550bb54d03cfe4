#include "ui/screens/placeholder_screen.h"

#include "l10n/generated/app_localizations.h"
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
    auto *page = new PlaceholderScreen([] { return AppLocalizations::of(nullptr).recoverTitle(); }, true);
    page->setObjectName(QStringLiteral("recoverScreen"));
    page->email = std::move(email);
    page->kit = std::move(kit);
    page->setProperty(kKeepAcrossLockProperty, true);
    return page;
}

QWidget *makeAdoptAccountScreen()
{
    auto *page = new PlaceholderScreen([] { return AppLocalizations::of(nullptr).welcomeRestore(); }, true);
    page->setObjectName(QStringLiteral("adoptAccountScreen"));
    return page;
}

QWidget *makeHomeShell()
{
    auto *page = new PlaceholderScreen([] { return AppLocalizations::of(nullptr).tabVault(); }, false);
    page->setObjectName(QStringLiteral("homeShell"));
    return page;
}

} // namespace corvane
