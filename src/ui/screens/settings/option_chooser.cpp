/*
 * A list of options presented through the overlay host, as a dialog with a heading or as a bottom
 * sheet without one. choose() builds the chooser in the style the host gives for the window,
 * awaits the overlay's result and returns it as an index. A click on an option closes the overlay
 * with that option's index; choose() accepts only a valid index in range and returns nullopt for
 * every other close. OptionRow overrides the keys so that arrows only move the focus, and Enter
 * picks an option.
 */
#include "ui/screens/settings/option_chooser.h"
#include "ui/framework/accessible_parts.h"

#include "ui/framework/overlay_choice.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/plain_scroll.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane::settings {

namespace {

// These sizes also feed sizeHint(), which adds them up by hand, so they have to match the margins
// set in the constructor.
constexpr int kCheckSize = 18;
constexpr int kTitleTop = 24;
constexpr int kTitleGap = 12;
constexpr int kBottom = 16;
constexpr int kSheetPadding = 8;

// One option: its text, and the check mark at the end while it is the current one. Checkable
// and exclusive, so that a screen reader hears which one is selected.
class OptionRow final : public ChooserRow {
public:
    OptionRow(const QString &label, int inset, QWidget *parent)
        : ChooserRow(label, inset, kCheckSize, parent, ChooserRow::Graphic::trailing)
    {
        setCheckable(true);
        setAutoExclusive(true);
    }

protected:
    // The trailing area from ChooserRow gets the check mark only on the checked option; the others
    // leave it empty.
    void paintLead(QPainter &p, const QRect &check, const CorvaneTokens &t) override
    {
        if (isChecked())
            p.drawPixmap(check.topLeft(), iconPixmap(QStringLiteral("check"), t.primary, kCheckSize, devicePixelRatioF()));
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        // Up and Down only move: an exclusive button would otherwise choose the next option
        // (and close the chooser) as the focus moves onto it.
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            // Left and Right behave like Up and Down.
            focusNextPrevChild(false);
            return;
        case Qt::Key_Down:
        case Qt::Key_Right:
            focusNextPrevChild(true);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held Enter clicks only once; the click closes the chooser.
            if (!e->isAutoRepeat())
                click();
            return;
        default:
            QAbstractButton::keyPressEvent(e);
        }
    }

    bool focusNextPrevChild(bool next) override
    {
        // Within the list only: the first and the last option stop the move.
        const QList<OptionRow *> rows = parentWidget()->findChildren<OptionRow *>(Qt::FindDirectChildrenOnly);
        // The options are the list's direct children, in the order they were added. On the first
        // option, Up gives -1, and returning true keeps the focus from leaving the list.
        const qsizetype at = rows.indexOf(this) + (next ? 1 : -1);
        if (at < 0 || at >= rows.size())
            return true;
        rows[at]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // Finds the enclosing scroll area so that the newly focused option is scrolled into view.
        for (QWidget *w = parentWidget(); w; w = w->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                area->ensureWidgetVisible(rows[at], 0, 0);
                break;
            }
        return true;
    }
};

} // namespace

OptionChooser::OptionChooser(const OptionChoice &choice, bool dialog, QWidget *parent)
    : QWidget(parent), m_dialog(dialog), m_title(choice.title), m_scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("optionChooser"));
    auto *layout = new QVBoxLayout(this);
    // As a dialog: 24 above the title and 16 below the list; as a sheet: 8 on both ends.
    layout->setContentsMargins(0, dialog ? kTitleTop : kSheetPadding, 0, dialog ? kBottom : kSheetPadding);
    layout->setSpacing(0);
    const int inset = dialog ? 24 : 16;
    // Read by its title also as a sheet, which shows none.
    setAccessibleName(choice.title);
    if (dialog) {
        auto *heading = new QLabel(this);
        setAccessibleRole(heading, QAccessible::Heading);
        heading->setText(choice.title);
        heading->setObjectName(QStringLiteral("optionChooserTitle"));
        heading->stackUnder(m_scroll); // read before the options, as it stands
        heading->setTextFormat(Qt::PlainText);
        heading->setContentsMargins(inset, 0, inset, kTitleGap);
        heading->setFont(CorvaneContext::theme(this).components.dialogTitle.font());
        setTone(heading, Tone::text);
        layout->addWidget(heading);
    }
    setPlainScrolling(m_scroll);
    auto *list = new QWidget(m_scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (qsizetype i = 0; i < choice.labels.size(); ++i) {
        auto *row = new OptionRow(choice.labels[i], inset, list);
        // objectNames may be shorter than labels; the options beyond it get no name.
        if (i < choice.objectNames.size())
            row->setObjectName(choice.objectNames[i]);
        // A current of -1 checks no option.
        row->setChecked(choice.current == i);
        rows->addWidget(row);
        m_rows.push_back(row);
        // The index is captured by value, and the overlay's result becomes it.
        connect(row, &QAbstractButton::clicked, this, [this, i] {
            if (OverlayHost *host = OverlayHost::of(this))
                host->close(this, int(i));
        });
    }
    // The stretch keeps the options at the top when the area is taller than they are.
    rows->addStretch(1);
    m_scroll->setWidget(list);
    list->setAutoFillBackground(false); // setWidget turns it on; the card's surface shows through
    layout->addWidget(m_scroll, 1);

    // The focus starts on the current option, so that Enter keeps it.
    if (QAbstractButton *start = checkedOption() ? checkedOption() : (m_rows.empty() ? nullptr : m_rows.front()))
        setFocusProxy(start);
}

QAbstractButton *OptionChooser::checkedOption() const
{
    for (QAbstractButton *row : m_rows)
        if (row->isChecked())
            return row;
    return nullptr;
}

QSize OptionChooser::sizeHint() const
{
    // For example, 3 options in a sheet give a height of 3 × kHeight + 16 and a width of 640; a
    // dialog adds the title and its gaps at kWidth.
    const int rows = int(m_rows.size()) * ChooserRow::kHeight;
    if (!m_dialog)
        return {640, rows + 2 * kSheetPadding};
    const int title = QFontMetrics(CorvaneContext::theme(this).components.dialogTitle.font()).height();
    return {kWidth, kTitleTop + title + kTitleGap + rows + kBottom};
}

QCoro::Task<std::optional<int>> OptionChooser::choose(QWidget *from, OptionChoice choice)
{
    OverlayHost *host = from ? OverlayHost::of(from) : nullptr;
    if (!host)
        co_return std::nullopt;
    PresentOptions options;
    options.style = OverlayHost::chooserStyle(from->window());
    options.maxWidth = kWidth;
    // Only a bottom sheet shows a drag handle.
    options.dragHandle = options.style == PresentStyle::bottomSheet;
    if (choice.fullHeight)
        options.maxHeightFraction = 1.0;
    // The count is kept so that the result can be checked against the options that were shown.
    const int count = int(choice.labels.size());
    auto *content = new OptionChooser(choice, options.style == PresentStyle::dialog);
    QCoro::Task<QVariant> presenting = host->present(content, options);
    const QVariant picked = co_await std::move(presenting);
    bool ok = false;
    const int index = picked.toInt(&ok);
    // A close without a pick, a result that is not an integer, or one out of range all give
    // nullopt.
    if (!picked.isValid() || !ok || index < 0 || index >= count)
        co_return std::nullopt;
    co_return index;
}

} // namespace corvane::settings
