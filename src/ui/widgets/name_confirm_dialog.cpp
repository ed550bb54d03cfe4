#include "ui/widgets/name_confirm_dialog.h"

#include "ui/framework/accessible_parts.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/overlay_host.h"
#include "ui/theme/corvane_theme.h"
#include "ui/widgets/wrap_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kPreferredWidth = 420;

QString rgba(QColor c, qreal alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(QString::number(alpha, 'f', 3));
}
} // namespace

NameConfirmDialog::NameConfirmDialog(QString title, QString body, QString expectedName, QString actionLabel, QWidget *parent)
    : QWidget(parent)
    , m_expected(std::move(expectedName))
    , m_title(new WrapLabel(this))
    , m_body(new WrapLabel(this))
    , m_field(new QLineEdit(this))
    , m_cancel(new QPushButton(this))
    , m_confirm(new QPushButton(this))
{
    setObjectName(QStringLiteral("nameConfirmDialog"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 20);
    col->setSpacing(0);

    // The title carries the item's name and the body may too: never read as markup, and the
    // whole name shows (it has to be typed), broken inside a word that is wider than the card.
    setAccessibleRole(m_title, QAccessible::Heading);
    m_title->setText(title);
    m_body->setText(body);
    // Fonts before the labels are first polished: a style sheet keeps the font a widget had
    // then, across every later polish.
    if (ThemeController::find(this)) {
        const CorvaneTheme &th = CorvaneContext::theme(this);
        m_title->setFont(th.components.dialogTitle.font());
        setTone(m_title, Tone::text);
        m_body->setFont(th.components.dialogBody.font());
        setTone(m_body, Tone::text);
    }
    col->addWidget(m_title);
    col->addSpacing(16);
    col->addWidget(m_body);
    col->addSpacing(12);

    m_field->setObjectName(QStringLiteral("nameConfirmField"));
    m_field->setPlaceholderText(m_expected);
    m_field->setAccessibleName(m_expected);
    col->addWidget(m_field);
    col->addSpacing(24);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    m_cancel->setProperty("variant", "text");
    m_confirm->setProperty("variant", "danger");
    m_confirm->setText(actionLabel);
    actions->addWidget(m_cancel);
    actions->addWidget(m_confirm);
    col->addLayout(actions);

    // Opening the dialog focuses the field.
    setFocusProxy(m_field);
    connect(m_field, &QLineEdit::textChanged, this, &NameConfirmDialog::updateButton);
    connect(m_cancel, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (confirmable())
            answer(true);
    });
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &NameConfirmDialog::restyle);

    retranslate();
    restyle();
    updateButton();
}

NameConfirmDialog::~NameConfirmDialog()
{
    m_field->clear();
}

QSize NameConfirmDialog::sizeHint() const
{
    return {kPreferredWidth, QWidget::sizeHint().height()};
}

bool NameConfirmDialog::matches(const QString &typed, const QString &expectedName)
{
    return typed.trimmed() == expectedName.trimmed();
}

bool NameConfirmDialog::confirmable() const
{
    return matches(m_field->text(), m_expected);
}

void NameConfirmDialog::updateButton()
{
    m_confirm->setEnabled(confirmable());
}

void NameConfirmDialog::answer(bool yes)
{
    if (OverlayHost *host = OverlayHost::of(this))
        host->close(this, yes);
}

QCoro::Task<std::optional<bool>> NameConfirmDialog::ask(QWidget *from, QString title, QString body, QString expectedName,
                                                        QString actionLabel)
{
    OverlayHost *host = from ? OverlayHost::of(from) : nullptr;
    if (!host)
        co_return std::nullopt;
    auto *dialog = new NameConfirmDialog(std::move(title), std::move(body), std::move(expectedName), std::move(actionLabel));
    QCoro::Task<QVariant> shown = host->present(dialog);
    const QVariant result = co_await std::move(shown);
    if (result.typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return result.toBool();
}

void NameConfirmDialog::retranslate()
{
    m_cancel->setText(AppLocalizations::of(this).cancel());
}

void NameConfirmDialog::restyle()
{
    if (!ThemeController::find(this))
        return;
    const CorvaneTheme &th = CorvaneContext::theme(this);
    // The theme's danger variant has no disabled look of its own; a confirmation that is
    // not yet allowed must not look pressable.
    const QColor text = th.tokens->text;
    m_confirm->setStyleSheet(QStringLiteral("QPushButton:disabled { background: %1; color: %2; }").arg(rgba(text, 0.12), rgba(text, 0.38)));
}

void NameConfirmDialog::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

} // namespace corvane
