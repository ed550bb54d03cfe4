/*
 * Shows an item's one-time code as a heading, a TotpRing built from the secret, and a copy button.
 * The constructor lays them out and wires the button to copy(), and it restyles whenever the theme
 * controller reports new tokens. Style events also rerun restyle when a ThemeController is
 * present, and language changes rerun retranslate. copy() computes the code from the ring's
 * current secret at the moment of the press instead of reading what the ring shows.
 */
#include "ui/screens/vault/totp_code_row.h"

#include "core/app_model.h"
#include "core/passwords/totp.h"
#include "l10n/generated/app_localizations.h"
#include "platform/clock.h"
#include "ui/framework/app_scope.h"
#include "ui/screens/vault/detail_parts.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/copy_secret.h"
#include "ui/widgets/totp_ring.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane::item_detail {

namespace {
constexpr int kRowIconSize = 20;
} // namespace

TotpCodeRow::TotpCodeRow(const QString &secret, QWidget *parent)
    : QWidget(parent), m_heading(plainLabel(this)), m_ring(new TotpRing(secret, this)), m_copy(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_heading->setWordWrap(true);
    // The heading names the code for assistive technology.
    m_heading->setBuddy(m_ring);
    column->addWidget(m_heading);
    column->addWidget(m_ring, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    row->addWidget(m_copy, 0, Qt::AlignVCenter);
    m_copy->setObjectName(QStringLiteral("totpCopy"));
    connect(m_copy, &QToolButton::clicked, this, [this] { copy(); });
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &TotpCodeRow::restyle);
    // Both run once here so the row has its fonts, icon and texts before it is first shown.
    restyle();
    retranslate();
}

void TotpCodeRow::restyle()
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    m_heading->setFont(labelSmallCaps(t).font());
    setTone(m_heading, Tone::muted);
    setButtonIcon(m_copy, QStringLiteral("content_copy"), t.textMuted, kRowIconSize);
    m_ring->update();
}

void TotpCodeRow::setSecret(const QString &secret)
{
    m_ring->setSecret(secret);
}

QCoro::Task<void> TotpCodeRow::copy()
{
    // The code of the moment of the press, at the clock the ring shows.
    QString code;
    try {
        // If totpNow throws a std::exception for this secret, copySecretAndConfirm gets a null
        // widget and an empty code instead. The exception therefore does not leave copy().
        code = totpNow(m_ring->secret(), AppScope::read(this).clock().now()).code;
    } catch (const std::exception &) {
        return copySecretAndConfirm({}, QString());
    }
    return copySecretAndConfirm(QPointer<QWidget>(this), code);
}

void TotpCodeRow::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    // Only the visible heading is upper-cased. The accessible name keeps the localized text as it
    // is.
    m_heading->setText(t.fieldTotpCode().toUpper());
    m_heading->setAccessibleName(t.fieldTotpCode());
    m_copy->setToolTip(t.copyAction());
    m_copy->setAccessibleName(t.copyAction());
    m_copy->setAccessibleDescription(t.fieldTotpCode());
}

void TotpCodeRow::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    // Language changes always retranslate, but style changes restyle only where a ThemeController
    // is found for this widget.
    if (e->type() == QEvent::StyleChange && ThemeController::find(this))
        restyle();
    QWidget::changeEvent(e);
}

} // namespace corvane::item_detail
