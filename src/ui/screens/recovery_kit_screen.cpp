#include "ui/screens/recovery_kit_screen.h"

#include "core/base/log.h"
#include "core/base/secret_string.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/flow_layout.h"
#include "ui/framework/message_host.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/paper_export.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/qr_view.h"

#include <QEvent>
#include <QVBoxLayout>

namespace corvane {

// The key's groups as one text for assistive technology: the key, not thirteen fragments.
// It shares the page's characters (no copy of its own) and lets go of them with the page.
class KeyGroups final : public QWidget, public AccessibleParts {
public:
    KeyGroups(const QString &key, QWidget *parent) : QWidget(parent), m_key(key) { enableAccessibleParts(); }
    void forget() { wipeString(m_key, WipeShared::yes); }

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText(QAccessible::Text t) const override { return t == QAccessible::Name ? m_key : QString(); }
    int accessiblePartCount() const override { return 0; }
    AccessiblePart accessiblePart(int) const override { return {}; }
    void pressAccessiblePart(int) override {}

private:
    QString m_key;
};

RecoveryKitScreen::RecoveryKitScreen(QString kit, const PdfOfferDialogs *dialogs, QWidget *parent)
    : QWidget(parent), m_kit(std::move(kit)), m_dialogs(dialogs)
{
    // A lock while this page is open must not take the only sight of the new key away.
    setProperty(kKeepAcrossLockProperty, true);
    const CorvaneTheme &th = CorvaneContext::theme(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new CentredColumn(520, 24, this);
    layout->addWidget(body);
    QVBoxLayout *col = body->column();

    col->addWidget(new BrandMark(56, std::nullopt, std::nullopt, this), 0, Qt::AlignHCenter);
    col->addSpacing(16);
    m_title = toneLabel(th.text.displayLarge.withSize(28), Tone::text, this);
    setAccessibleRole(m_title, QAccessible::Heading);
    col->addWidget(m_title);
    col->addSpacing(10);
    m_intro = toneLabel(th.text.bodyLarge, Tone::text, this);
    col->addWidget(m_intro);
    col->addSpacing(20);

    auto *keyBox = new RoundedBox(&CorvaneTokens::surface, &CorvaneTokens::border, 12, 18, this);
    keyBox->setObjectName(QStringLiteral("recoveryKitKey"));
    auto *keyLayout = new QVBoxLayout(keyBox);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    auto *groups = m_keyText = new KeyGroups(m_kit, keyBox);
    groups->setObjectName(QStringLiteral("recoveryKitGroups"));
    keyLayout->addWidget(groups);
    auto *flow = new FlowLayout(10, 8, Qt::AlignHCenter, groups);
    flow->setContentsMargins(0, 0, 0, 0);
    const TextStyle groupStyle = secretStyle(CorvaneContext::tokens(this), 18);
    for (const QString &group : m_kit.split(QLatin1Char('-'))) {
        QLabel *label = toneLabel(groupStyle, Tone::text, groups);
        label->setWordWrap(false);
        label->setText(group);
        // Not selectable: a selectable label keeps its text in a document of its own that
        // nothing can overwrite, so the groups would outlive the page. The key is written
        // down or printed, not copied group by group.
        flow->addWidget(label);
        m_groups.push_back(label);
    }
    col->addWidget(keyBox);
    col->addSpacing(10);
    TextStyle small = th.text.bodySmall;
    small.color.reset();
    m_copyHint = toneLabel(small, Tone::muted, this);
    col->addWidget(m_copyHint);
    col->addSpacing(20);

    // The QR code is filled in at the first show, when the vault's e-mail can be read.
    auto *qrBox = new RoundedBox(&CorvaneTokens::surface, &CorvaneTokens::border, 10, 0, this);
    qrBox->setFixedFill(QColor::fromRgba(kQrBackground));
    m_qrLayout = new QVBoxLayout(qrBox);
    m_qrLayout->setContentsMargins(10, 10, 10, 10);
    m_qrLayout->addSpacing(kQrSize);
    col->addWidget(qrBox, 0, Qt::AlignHCenter);
    col->addSpacing(8);
    m_qrHint = toneLabel(small.withSize(12), Tone::muted, this);
    col->addWidget(m_qrHint);
    col->addSpacing(24);

    m_print = new QPushButton(this);
    m_print->setObjectName(QStringLiteral("recoveryKitPrint"));
    m_print->setProperty("variant", "outlined");
    setThemedIcon(m_print, QStringLiteral("print"), &CorvaneTokens::text, 18);
    col->addWidget(m_print);
    col->addSpacing(12);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("recoveryKitConfirm"));
    setThemedIcon(m_confirm, QStringLiteral("check"), &CorvaneTokens::onPrimary, 18);
    col->addWidget(m_confirm);

    // The page opens with the focus on its first control, print, right after the Enter that
    // started the creation: a screen reader goes on from the top, past the key, to the
    // confirmation. Both stay plain page buttons, pressed by Space or a click but not by
    // Enter (no auto-default), so that a held or repeated Enter cannot dismiss the only sight
    // of the new key.
    setFocusProxy(m_print);
    connect(m_print, &QPushButton::clicked, this, &RecoveryKitScreen::print);
    connect(m_confirm, &QPushButton::clicked, this, &RecoveryKitScreen::confirm);
    retranslate();
}

RecoveryKitScreen::~RecoveryKitScreen()
{
    // The page is the key's last holder: whatever still shares these texts goes with it.
    m_keyText->forget();
    for (QLabel *label : std::as_const(m_groups)) {
        QString group = label->text();
        wipeString(group, WipeShared::yes);
    }
    wipeString(m_link, WipeShared::yes);
    wipeString(m_kit, WipeShared::yes);
}

QStringList RecoveryKitScreen::groups() const
{
    QStringList out;
    for (const QLabel *label : m_groups)
        out.push_back(label->text());
    return out;
}

void RecoveryKitScreen::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_linkReady)
        return;
    m_linkReady = true;
    // The link carries the account's e-mail when the vault is linked.
    const std::optional<VaultDocument> &doc = AppScope::read(this).document();
    m_email = doc ? doc->accountEmail : std::nullopt;
    m_link = recoveryLink(m_email, m_kit);
    delete m_qrLayout->takeAt(0);
    m_qr = new QrView(m_link, kQrSize, m_qrLayout->parentWidget());
    m_qr->setAccessibleName(AppLocalizations::of(this).recoveryKitQrHint());
    m_qrLayout->addWidget(m_qr);
    notifyAccessibleChildrenChanged(m_qrLayout->parentWidget());
}

void RecoveryKitScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

void RecoveryKitScreen::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_title->setText(t.recoveryKitTitle());
    m_intro->setText(t.recoveryKitIntro());
    m_copyHint->setText(t.recoveryKitCopyHint());
    m_qrHint->setText(t.recoveryKitQrHint());
    if (m_qr)
        m_qr->setAccessibleName(t.recoveryKitQrHint());
    m_print->setText(t.recoveryKitPrint());
    m_confirm->setText(t.recoveryKitConfirm());
}

void RecoveryKitScreen::confirm()
{
    if (PageStack *stack = PageStack::of(this))
        stack->popUntilFirst();
}

void RecoveryKitScreen::print()
{
    // One document at a time: a second press while one is built or offered would stack a
    // second chooser on the first.
    if (m_offering)
        return;
    m_offering = true;
    auto offering = runOffer(QPointer<RecoveryKitScreen>(this));
}

QCoro::Task<void> RecoveryKitScreen::runOffer(QPointer<RecoveryKitScreen> self)
{
    if (!self)
        co_return;
    const QString fileName = AppLocalizations::of(self).recoveryKitFileName() + QStringLiteral(".pdf");
    PdfOfferResult result = PdfOfferResult::failed;
    try {
        QCoro::Task<SecretBytes> building = buildRecoveryKitPdf(self->m_email, self->m_kit, paperTexts(self));
        SecretBytes pdf = co_await std::move(building);
        if (!self || !isMounted(self) || !self->isVisible())
            co_return;
        QCoro::Task<PdfOfferResult> offering =
            offerPdf(self, std::move(pdf), fileName, self->m_dialogs ? *self->m_dialogs : appPdfOfferDialogs());
        result = co_await std::move(offering);
    } catch (const std::exception &e) {
        logLine("recovery kit: the document failed: " + describeError(e));
        result = PdfOfferResult::failed;
    }
    if (!self || !isMounted(self))
        co_return;
    self->m_offering = false;
    // A document that could not be written or printed must not pass for saved.
    if (result == PdfOfferResult::failed)
        if (MessageHost *messages = MessageHost::of(self))
            messages->showMessage(AppLocalizations::of(self).errorGeneric());
}

} // namespace corvane
