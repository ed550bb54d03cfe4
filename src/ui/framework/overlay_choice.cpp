#include "ui/framework/overlay_choice.h"
#include "ui/framework/accessible_parts.h"

#include "ui/framework/overlay_host.h"
#include "platform/gui/platform_dialogs.h"
#include "ui/theme/icons.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kIconSize = 24;
constexpr int kTitleBlock = 24 + 40; // top margin and title line of the dialog form
constexpr int kBottom = 16;

class ChoiceRow final : public ChooserRow {
public:
    ChoiceRow(const DialogChoice &choice, int inset, QWidget *parent)
        : ChooserRow(choice.label, inset, kIconSize, parent), m_icon(choice.icon)
    {
    }

protected:
    void paintLead(QPainter &p, const QRect &lead, const CorvaneTokens &t) override
    {
        if (!m_icon.isEmpty() && hasIcon(m_icon))
            p.drawPixmap(lead.topLeft(), iconPixmap(m_icon, t.primary, kIconSize, devicePixelRatioF()));
    }

private:
    QString m_icon;
};

} // namespace

ChooserRow::ChooserRow(const QString &label, int inset, int leadSize, QWidget *parent, Graphic at)
    : QAbstractButton(parent), m_inset(inset), m_leadSize(leadSize), m_at(at)
{
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setText(label);
    setAccessibleName(label);
    // Its toggle (an option row is checkable) chooses it as a press does.
    setAccessibleButton(this);
}

void ChooserRow::paintEvent(QPaintEvent *)
{
    const CorvaneTheme &th = CorvaneContext::theme(this);
    const CorvaneTokens &t = *th.tokens;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRowStates(p, *this, t);
    // The graphic's side in reading order; a right-to-left row mirrors it.
    const bool atLeft = (m_at == Graphic::leading) != (layoutDirection() == Qt::RightToLeft);
    const QRect lead(atLeft ? m_inset : width() - m_inset - m_leadSize, (height() - m_leadSize) / 2, m_leadSize, m_leadSize);
    paintLead(p, lead, t);
    p.setFont(th.text.bodyLarge.font());
    p.setPen(t.text);
    // A leading graphic keeps a wider gap to the label than a trailing mark.
    const int room = m_leadSize + (m_at == Graphic::leading ? 16 : 12);
    const QRect text = atLeft ? QRect(m_inset + room, 0, width() - room - 2 * m_inset, height())
                              : QRect(m_inset, 0, width() - room - 2 * m_inset, height());
    p.drawText(text, (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(this->text(), Qt::ElideRight, text.width()));
}

ChoiceList::ChoiceList(const QString &title, const QList<DialogChoice> &choices, bool dialog, QWidget *parent)
    : QWidget(parent), m_dialog(dialog)
{
    setObjectName(QStringLiteral("choiceList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, dialog ? 24 : 8, 0, dialog ? kBottom : 8);
    layout->setSpacing(0);
    const int inset = dialog ? 24 : 16;
    auto *heading = new QLabel(this);
    setAccessibleRole(heading, QAccessible::Heading);
    heading->setText(title);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setContentsMargins(inset, 0, inset, 12);
    heading->setFont(CorvaneContext::theme(this).components.dialogTitle.font());
    setTone(heading, Tone::text);
    layout->addWidget(heading);
    for (qsizetype i = 0; i < choices.size(); ++i) {
        auto *row = new ChoiceRow(choices[i], inset, this);
        layout->addWidget(row);
        m_rows.push_back(row);
        connect(row, &QAbstractButton::clicked, this, [this, i] {
            if (OverlayHost *host = OverlayHost::of(this))
                host->close(this, int(i));
        });
    }
    if (!m_rows.empty())
        setFocusProxy(m_rows.front());
}

QSize ChoiceList::sizeHint() const
{
    const int rows = int(m_rows.size()) * ChooserRow::kHeight;
    return {m_dialog ? 400 : 640, rows + (m_dialog ? kTitleBlock + kBottom : 16 + 40)};
}

QCoro::Task<std::optional<int>> OverlayChoiceDialog::choose(QWidget *parent, QString title, QList<DialogChoice> choices)
{
    OverlayHost *host = parent ? OverlayHost::of(parent) : nullptr;
    if (!host) {
        const std::unique_ptr<ChoiceDialog> platform = makePlatformChoiceDialog();
        auto choosing = platform->choose(parent, std::move(title), std::move(choices));
        co_return co_await std::move(choosing);
    }
    PresentOptions options;
    options.style = OverlayHost::chooserStyle(parent->window());
    options.maxWidth = 400;
    options.dragHandle = options.style == PresentStyle::bottomSheet;
    auto *content = new ChoiceList(title, choices, options.style == PresentStyle::dialog);
    auto presenting = host->present(content, options);
    const QVariant picked = co_await std::move(presenting);
    bool ok = false;
    const int index = picked.toInt(&ok);
    if (!picked.isValid() || !ok || index < 0 || index >= choices.size())
        co_return std::nullopt;
    co_return index;
}

} // namespace corvane
