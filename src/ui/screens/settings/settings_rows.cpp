#include "ui/screens/settings/settings_rows.h"

#include "ui/framework/accessible_parts.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/theme/icons.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/rounded_box.h"
#include "ui/widgets/switch_tile.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace corvane::settings {

namespace {

constexpr int kMinRowHeight = 56;
constexpr int kInset = 16;

// The radio indicator of a radio row, drawn from the row's checked state.
class RadioMark final : public QWidget {
public:
    explicit RadioMark(QAbstractButton *row) : QWidget(row), m_row(row) { setFixedSize(kRowIconSize, kRowIconSize); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const CorvaneTokens &t = CorvaneContext::tokens(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!m_row->isEnabled())
            p.setOpacity(0.38);
        const bool on = m_row->isChecked();
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(QPen(on ? t.primary : t.textMuted, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.primary);
            p.drawEllipse(ring.adjusted(4, 4, -4, -4));
        }
    }

private:
    QAbstractButton *m_row;
};

// The switch at the end of a toggle row, drawn from the row's state.
class SwitchMark final : public QWidget {
public:
    explicit SwitchMark(QAbstractButton *row) : QWidget(row), m_row(row)
    {
        setFixedSize(kSwitchTrackWidth + 6, kSwitchTrackHeight + 6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintSwitch(p, width() - 3, height() / 2.0, m_row->isChecked(), m_row->isEnabled(), false,
                    CorvaneContext::tokens(this));
    }

private:
    QAbstractButton *m_row;
};

// A one-line text at the end of a row: as wide as the text up to `maxWidth` (none when 0),
// cut with an ellipsis when it gets less.
class ValueLabel final : public QLabel {
public:
    explicit ValueLabel(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The face the row asks for. The label keeps it itself: a style sheet repolish (a language
    // or theme change) hands a label back the font it had when first polished, which would
    // turn a language's name into the monospace face of the numbers.
    void setStyleFont(const QFont &font)
    {
        m_font = font;
        setFont(font);
    }
    void setFull(const QString &text, int maxWidth)
    {
        m_full = text;
        m_max = maxWidth;
        updateGeometry();
        apply();
    }
    QSize sizeHint() const override
    {
        const int w = fontMetrics().horizontalAdvance(m_full) + 2;
        return {m_max > 0 ? std::min(w, m_max) : w, fontMetrics().height()};
    }
    QSize minimumSizeHint() const override { return {std::min(sizeHint().width(), 48), fontMetrics().height()}; }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        apply();
    }
    void changeEvent(QEvent *e) override
    {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange) {
            if (m_font && font() != *m_font) {
                setFont(*m_font); // comes back here with the face asked for
                return;
            }
            apply();
        }
    }

private:
    void apply() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(1, width()))); }

    QString m_full;
    int m_max = 0;
    std::optional<QFont> m_font;
};

} // namespace

SettingsRow::SettingsRow(const QString &icon, End end, QWidget *parent) : SettingsRow(false, icon, end, parent) {}

SettingsRow *SettingsRow::radio(QWidget *parent)
{
    return new SettingsRow(true, QString(), End::none, parent);
}

SettingsRow::SettingsRow(bool radio, const QString &icon, End end, QWidget *parent)
    : QAbstractButton(parent), m_end(end), m_radio(radio), m_title(new ElidedLabel(this)), m_subtitle(new QLabel(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(kMinRowHeight);
    // One control for a screen reader, whose toggle runs the row as a press does.
    setAccessibleButton(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (radio) {
        setCheckable(true);
        setAutoExclusive(true);
    } else if (end == End::toggle) {
        setCheckable(true);
    }

    const CorvaneTheme &th = CorvaneContext::theme(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, 10, kInset, 10);
    row->setSpacing(16);
    if (radio)
        row->addWidget(new RadioMark(this), 0, Qt::AlignVCenter);
    else
        row->addWidget(new IconView(icon, &CorvaneTokens::textMuted, kRowIconSize, this), 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setFont(th.text.bodyLarge.font());
    setTone(m_title, Tone::text);
    texts->addWidget(m_title);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(th.text.bodyMedium.font());
    setTone(m_subtitle, Tone::muted);
    m_subtitle->hide();
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    switch (end) {
    case End::none:
        break;
    case End::chevron:
        row->addWidget(new IconView(QStringLiteral("chevron_right"), &CorvaneTokens::textMuted, kEndIconSize, this), 0,
                       Qt::AlignVCenter);
        break;
    case End::external:
        row->addWidget(new IconView(QStringLiteral("open_in_new"), &CorvaneTokens::textMuted, kEndIconSize, this), 0,
                       Qt::AlignVCenter);
        break;
    case End::value:
        m_value = new ValueLabel(this);
        static_cast<ValueLabel *>(m_value)->setStyleFont(monoStyle(15).font());
        setTone(m_value, Tone::muted);
        row->addWidget(m_value, 0, Qt::AlignVCenter);
        break;
    case End::toggle:
        row->addWidget(new SwitchMark(this), 0, Qt::AlignVCenter);
        break;
    }
    // The row takes every press; its parts only show.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsRow::setTitle(const QString &title)
{
    m_titleText = title;
    m_title->setFullText(title);
    setText(title);
    setAccessibleName(title);
}

void SettingsRow::setSubtitle(const QString &subtitle)
{
    m_subtitleText = subtitle;
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    updateDescription();
}

void SettingsRow::setValue(const QString &value)
{
    m_valueText = value;
    if (m_value)
        static_cast<ValueLabel *>(m_value)->setFull(value, m_valueMaxWidth);
    updateDescription();
}

void SettingsRow::setValueStyle(const TextStyle &style, int maxWidth)
{
    m_valueMaxWidth = maxWidth;
    if (!m_value)
        return;
    auto *value = static_cast<ValueLabel *>(m_value);
    value->setStyleFont(style.font());
    value->setFull(m_valueText, maxWidth);
}

void SettingsRow::updateDescription()
{
    setAccessibleDescription(m_valueText.isEmpty() ? m_subtitleText : m_valueText);
}

void SettingsRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (isEnabled())
        paintRowStates(p, *this, CorvaneContext::tokens(this));
}

void SettingsRow::keyPressEvent(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        if (isEnabled() && !e->isAutoRepeat())
            click();
        e->accept();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void SettingsRow::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::EnabledChange) {
        // A row that cannot be used now says so in its title's colour too.
        setTone(m_title, isEnabled() ? Tone::text : Tone::muted);
        update();
    }
    QAbstractButton::changeEvent(e);
}

// ---- SettingsGroup ----

SettingsGroup::SettingsGroup(QWidget *parent)
    : QWidget(parent)
    , m_heading(new QLabel(this))
    , m_card(new RoundedBox(&CorvaneTokens::surface, &CorvaneTokens::border, 12, 0, this))
    , m_cardLayout(new QVBoxLayout(m_card))
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addSpacing(18);
    // The group's title is a heading, and its card a group of that name, so that a screen
    // reader tells which group a row belongs to.
    setAccessibleRole(m_heading, QAccessible::Heading);
    setAccessibleRole(m_card, QAccessible::Grouping);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    m_heading->setContentsMargins(4, 0, 4, 0);
    m_heading->setFont(labelSmallCaps(CorvaneContext::tokens(this)).font());
    setTone(m_heading, Tone::muted);
    col->addWidget(m_heading);
    col->addSpacing(8);
    // One pixel inside the outline, so that a row's pressed fill never covers it.
    m_cardLayout->setContentsMargins(1, 1, 1, 1);
    m_cardLayout->setSpacing(0);
    col->addWidget(m_card);
}

void SettingsGroup::setTitle(const QString &title)
{
    m_titleText = title;
    // In the language's own capitals (a Turkish i becomes İ); read as words, not spelt out.
    m_heading->setText(QLocale().toUpper(title));
    m_heading->setAccessibleName(title);
    m_card->setAccessibleName(title);
}

void SettingsGroup::addRow(QWidget *row)
{
    QWidget *gap = nullptr;
    if (m_rows > 0) {
        gap = new QWidget(m_card);
        auto *line = new QHBoxLayout(gap);
        line->setContentsMargins(kInset, 0, kInset, 0);
        auto *divider = new QFrame(gap);
        divider->setProperty("divider", true);
        divider->setFixedHeight(1);
        line->addWidget(divider);
        m_cardLayout->addWidget(gap);
    }
    row->setParent(m_card);
    m_cardLayout->addWidget(row);
    m_items.push_back({gap, row});
    ++m_rows;
}

void SettingsGroup::setRowShown(QWidget *row, bool shown)
{
    row->setVisible(shown);
    // A divider stands only between two rows that are shown.
    bool before = false;
    for (const Item &item : m_items) {
        const bool rowShown = !item.row->isHidden();
        if (item.divider)
            item.divider->setVisible(rowShown && before);
        before = before || rowShown;
    }
}

} // namespace corvane::settings
