#include "ui/screens/vault/seed_phrase_row.h"

#include "core/app_model.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/flow_layout.h"
#include "ui/framework/message_host.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/vault/detail_parts.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

namespace corvane::item_detail {

namespace {

// A dialog's title, body and actions on the overlay's card.
struct DialogParts {
    QWidget *content;
    QVBoxLayout *column;
    QHBoxLayout *actions;
};

DialogParts dialogFrame(const QString &title, const QString &body)
{
    auto *content = new QWidget;
    const CorvaneTheme &th = CorvaneContext::theme(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(0);
    QLabel *heading = plainLabel(content);
    setAccessibleRole(heading, QAccessible::Heading); // also names the dialog
    heading->setWordWrap(true);
    applyTextStyle(heading, th.components.dialogTitle.withColor(th.tokens->text));
    heading->setText(title);
    column->addWidget(heading);
    column->addSpacing(16);
    QLabel *text = plainLabel(content);
    text->setWordWrap(true);
    applyTextStyle(text, th.components.dialogBody.withColor(th.tokens->text));
    text->setText(body);
    column->addWidget(text);
    column->addSpacing(12);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    return {content, column, actions};
}

// One word of a recovery phrase: its position and the word, on a quiet chip. Assistive
// technology reads it as a text, "<position> <word>", made when a reader asks and kept nowhere
// (a chip exists only while the words are shown).
class WordChip final : public QWidget, public AccessibleParts {
    Q_OBJECT
public:
    WordChip(int position, QString word, QWidget *parent) : QWidget(parent), m_position(position), m_word(std::move(word))
    {
        enableAccessibleParts();
    }
    QString text() const { return QString::number(m_position) + QLatin1Char(' ') + m_word; }

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText(QAccessible::Text t) const override { return t == QAccessible::Name ? text() : QString(); }
    int accessiblePartCount() const override { return 0; }
    AccessiblePart accessiblePart(int) const override { return {}; }
    void pressAccessiblePart(int) override {}
    QSize sizeHint() const override
    {
        const QFontMetrics n(numberStyle().font());
        const QFontMetrics w(wordStyle().font());
        return {10 + n.horizontalAdvance(QString::number(m_position)) + 6 + w.horizontalAdvance(m_word) + 10,
                6 + std::max(n.height(), w.height()) + 6};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const CorvaneTokens &t = CorvaneContext::tokens(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.surfaceMuted);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        const QString number = QString::number(m_position);
        const QFont nf = numberStyle().font();
        p.setFont(nf);
        p.setPen(t.textMuted);
        const int nw = QFontMetrics(nf).horizontalAdvance(number);
        p.drawText(QRect(10, 0, nw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, number);
        p.setFont(wordStyle().font());
        p.setPen(t.text);
        p.drawText(QRect(10 + nw + 6, 0, width() - nw - 26 + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_word);
    }

private:
    static TextStyle numberStyle() { return monoStyle(11); }
    static TextStyle wordStyle()
    {
        TextStyle s = monoStyle(15, 500);
        s.letterSpacing = 0.3;
        return s;
    }

    int m_position;
    QString m_word;
};

// The soft warning panel above the recovery phrase.
class WarningPanel final : public QWidget {
public:
    explicit WarningPanel(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(CorvaneContext::tokens(this).warningSoft);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

QStringList SeedPhraseRow::wordsOf(const QString &phrase)
{
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return phrase.trimmed().split(space, Qt::SkipEmptyParts);
}

SeedPhraseRow::SeedPhraseRow(const QString &phrase, QWidget *parent)
    : QWidget(parent)
    , m_phrase(phrase)
    , m_words(wordsOf(phrase))
    , m_heading(plainLabel(this))
    , m_warning(plainLabel(this))
    , m_revealButton(new BusyButton(16, 2, this))
    , m_wordsPanel(new QWidget(this))
    , m_chips(new QWidget(m_wordsPanel))
    , m_never(plainLabel(m_wordsPanel))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(0);
    m_heading->setWordWrap(true);
    column->addWidget(m_heading);
    column->addSpacing(8);
    auto *panel = new WarningPanel(this);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(12, 12, 12, 12);
    m_warning->setWordWrap(true);
    panelLayout->addWidget(m_warning);
    column->addWidget(panel);
    column->addSpacing(10);
    m_revealButton->setProperty("variant", "outlined");
    m_revealButton->setObjectName(QStringLiteral("seedReveal"));
    column->addWidget(m_revealButton, 0, Qt::AlignLeft);
    auto *wordsColumn = new QVBoxLayout(m_wordsPanel);
    wordsColumn->setContentsMargins(0, 0, 0, 0);
    wordsColumn->setSpacing(8);
    new FlowLayout(8, 8, Qt::AlignLeft, m_chips);
    wordsColumn->addWidget(m_chips);
    m_never->setWordWrap(true);
    wordsColumn->addWidget(m_never);
    column->addWidget(m_wordsPanel);

    connect(m_revealButton, &QPushButton::clicked, this, [this] { reveal(); });
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &SeedPhraseRow::restyle);
    restyle();
    retranslate();
    updateView();
}

SeedPhraseRow::~SeedPhraseRow() = default;

void SeedPhraseRow::restyle()
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    m_heading->setFont(labelSmallCaps(t).font());
    setTone(m_heading, Tone::muted);
    m_warning->setFont(bodyStyle(13).font());
    setTone(m_warning, Tone::text);
    m_never->setFont(bodyStyle(12).font());
    setTone(m_never, Tone::muted);
    if (m_verifying)
        m_revealButton->setIcon(QIcon());
    else
        setButtonIcon(m_revealButton, QStringLiteral("visibility"), t.text, kActionIconSize);
}

void SeedPhraseRow::setVerifying(bool verifying)
{
    m_verifying = verifying;
    // The check of the master password takes a moment (the key derivation): the button shows a
    // spinner and "Checking…" meanwhile, and a second reveal cannot start.
    if (verifying)
        m_revealButton->setMinimumWidth(m_revealButton->sizeHint().width());
    // Off during the check (before the busy look, which turns it off too), the button has the
    // focus back after it (a wrong password) rather than leaving a keyboard user on Delete.
    m_revealFocus.setEnabled(m_revealButton, !verifying);
    m_revealButton->setBusy(verifying);
    if (!verifying)
        m_revealButton->setMinimumWidth(0);
    restyle();
}

void SeedPhraseRow::setPhrase(const QString &phrase)
{
    if (phrase == m_phrase)
        return;
    m_phrase = phrase;
    m_words = wordsOf(phrase);
    conceal();
    retranslate();
}

void SeedPhraseRow::conceal()
{
    m_hideTimer.reset();
    if (!m_revealed)
        return;
    m_revealed = false;
    updateView();
}

QCoro::Task<void> SeedPhraseRow::reveal()
{
    return runReveal(QPointer<SeedPhraseRow>(this));
}

QCoro::Task<void> SeedPhraseRow::runReveal(QPointer<SeedPhraseRow> self)
{
    if (!self || self->m_revealed || self->m_asking || self->m_verifying)
        co_return;
    OverlayHost *host = OverlayHost::of(self);
    if (!host)
        co_return;
    AppModel &model = AppScope::read(self);
    const std::uint64_t epoch = model.epoch();
    const AppLocalizations &t = AppLocalizations::of(self);
    self->m_asking = true;

    DialogParts d = dialogFrame(t.fieldSeedPhrase(), t.masterPasswordRequired());
    QPointer<TextField> field = new TextField(d.content);
    field->setObjectName(QStringLiteral("seedPassword"));
    field->setEchoMode(QLineEdit::Password);
    // The field reads the bullet when its style changes, which a sheet set on a polished
    // field causes.
    field->ensurePolished();
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    field->setPlaceholderText(t.masterPasswordHint());
    field->setAccessibleName(t.masterPasswordHint()); // a hint is no name once typing starts
    d.column->addWidget(field);
    d.column->addSpacing(20);
    auto *cancel = new QPushButton(t.cancel(), d.content);
    cancel->setProperty("variant", "text");
    cancel->setObjectName(QStringLiteral("seedCancel"));
    auto *confirm = new QPushButton(t.reveal(), d.content);
    confirm->setObjectName(QStringLiteral("seedConfirm"));
    d.actions->addWidget(cancel);
    d.actions->addWidget(confirm);
    d.column->addLayout(d.actions);
    QWidget *content = d.content;
    QPointer<OverlayHost> overlay(host);
    QObject::connect(cancel, &QPushButton::clicked, content, [overlay, content] {
        if (overlay)
            overlay->close(content, false);
    });
    // The text is taken as the dialog closes: the closed dialog is deleted on the next turn of
    // the event loop, before this coroutine goes on.
    const auto typedText = std::make_shared<QString>();
    const auto answerYes = [overlay, content, field, typedText] {
        if (field)
            *typedText = takeText(field);
        if (overlay)
            overlay->close(content, true);
    };
    QObject::connect(confirm, &QPushButton::clicked, content, answerYes);
    QObject::connect(field.data(), &QLineEdit::returnPressed, content, answerYes);
    field->setFocus();

    QCoro::Task<QVariant> presenting = host->present(content);
    const QVariant answer = co_await std::move(presenting);
    // The typed password leaves the field at once, whatever the answer.
    QString typed = std::exchange(*typedText, QString());
    eraseLine(field);
    if (self)
        self->m_asking = false;
    if (answer.typeId() != QMetaType::Bool || !answer.toBool() || !self) {
        eraseString(typed);
        co_return;
    }

    bool accepted = false;
    bool failed = false;
    self->setVerifying(true);
    try {
        QCoro::Task<bool> verifying = model.verifyMasterPassword(typed);
        accepted = co_await std::move(verifying);
    } catch (const std::exception &e) {
        // Not a wrong password: nothing is shown and the words stay hidden.
        logLine("master password check failed: " + describeError(e));
        failed = true;
    }
    eraseString(typed);
    if (self)
        self->setVerifying(false);
    if (failed)
        co_return;
    if (!self || !isMounted(self) || !self->isVisible() || model.epoch() != epoch)
        co_return;
    if (!accepted) {
        if (MessageHost *messages = MessageHost::of(self))
            messages->showMessage(AppLocalizations::of(self).unlockWrongPassword());
        co_return;
    }
    self->m_revealed = true;
    self->updateView();
    SeedPhraseRow *row = self;
    self->m_hideTimer = model.scheduler().oneShot(std::chrono::seconds(model.revealSeconds()), [row] { row->conceal(); });
}

QStringList SeedPhraseRow::chipTexts() const
{
    QStringList out;
    if (!m_revealed)
        return out;
    for (const QObject *child : m_chips->children())
        if (const auto *chip = dynamic_cast<const WordChip *>(child))
            out << chip->text();
    return out;
}

void SeedPhraseRow::rebuildChips()
{
    QLayout *flow = m_chips->layout();
    while (QLayoutItem *item = flow->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
    if (!m_revealed)
        return;
    for (int i = 0; i < m_words.size(); ++i)
        flow->addWidget(new WordChip(i + 1, m_words[i], m_chips));
}

void SeedPhraseRow::updateView()
{
    // The words exist as widgets only while they are revealed.
    rebuildChips();
    m_revealButton->setVisible(!m_revealed);
    m_wordsPanel->setVisible(m_revealed);
}

void SeedPhraseRow::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_heading->setText(t.fieldSeedPhrase().toUpper() + QStringLiteral(" · ") + t.seedWordCount(m_words.size()));
    m_warning->setText(t.seedScreenWarning());
    m_revealButton->setLabel(t.seedRevealConfirm());
    m_revealButton->setBusyText(t.healthChecking());
    m_never->setText(t.seedNeverCopied());
}

void SeedPhraseRow::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    if (e->type() == QEvent::StyleChange && ThemeController::find(this))
        restyle();
    QWidget::changeEvent(e);
}

void SeedPhraseRow::hideEvent(QHideEvent *e)
{
    conceal();
    QWidget::hideEvent(e);
}

} // namespace corvane::item_detail

#include "seed_phrase_row.moc"
