/*
 * Breaks plain text into lines at word boundaries, or anywhere when a word is wider than the line.
 * Two widgets use this breaking: a label that draws the lines itself and a read-only text edit
 * sized to its contents. wrappedLines runs a QTextLayout over the text with newlines turned into
 * line separators and elides the last allowed line. WrapLabel caches that result per width, text
 * and font in linesAt, which serves heightForWidth, sizeHint and paintEvent alike. WrappedValue
 * leaves layout to its QTextDocument, fixes its own height to the document height in fit, and
 * keeps one height measured on a copy for a width other than its own.
 */
#include "ui/widgets/wrap_label.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>

namespace corvane {

namespace {

// The last line allowed: the rest of the text, cut with an ellipsis where it does not fit or
// where more lines follow.
QString lastLine(const QString &rest, const QFontMetricsF &fm, int width)
{
    // Only a line separator shows that more lines follow. Without one, the rest is elided in the
    // usual way.
    const qsizetype sep = rest.indexOf(QChar::LineSeparator);
    if (sep < 0)
        return fm.elidedText(rest, Qt::ElideRight, width);
    const QString ellipsis(QChar(0x2026));
    // Room for the ellipsis is taken from the width first, so appending it after a short line
    // cannot overflow.
    const QString cut = fm.elidedText(rest.left(sep), Qt::ElideRight, width - fm.horizontalAdvance(ellipsis));
    // elidedText has already added one when the first line did not fit. Otherwise it is appended
    // to mark the lines left out.
    return cut.endsWith(ellipsis) ? cut : cut + ellipsis;
}

} // namespace

std::vector<QString> wrappedLines(const QString &text, const QFont &font, int maxLines, int width)
{
    std::vector<QString> out;
    // Clamped so the layout always gets a positive width.
    if (width <= 0)
        width = 1;
    QString prepared = text;
    // Newlines become the Unicode line separator, which QTextLayout breaks at. It is stripped from
    // each line below.
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 3, the third line created takes all the remaining text through lastLine
        // instead of its own slice, and the loop ends.
        if (maxLines > 0 && int(out.size()) == maxLines - 1) {
            out.push_back(lastLine(prepared.mid(line.textStart()), QFontMetricsF(font), width));
            break;
        }
        QString part = prepared.mid(line.textStart(), line.textLength());
        // The separator stays at the end of the line it broke and is not visible text.
        part.remove(QChar::LineSeparator);
        out.push_back(part);
    }
    layout.endLayout();
    // Guarantees at least one entry, so callers always count at least one line.
    if (out.empty())
        out.emplace_back();
    return out;
}

// ---- WrapLabel -------------------------------------------------------------------------------

WrapLabel::WrapLabel(QWidget *parent) : WrapLabel(QString(), parent) {}

WrapLabel::WrapLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Plain text only: wrappedLines and paintEvent treat text() as characters, not markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height for width lets layouts ask how tall the wrapped text is at a given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrapLabel::lineHeight() const
{
    // Rounded up so that lines stacked at this pitch never overlap.
    return int(std::ceil(QFontMetricsF(font()).lineSpacing()));
}

const std::vector<QString> &WrapLabel::linesAt(int width) const
{
    // Comparing the text and font too catches setText and setFont without hooking their change
    // events.
    if (m_lines.width != width || m_lines.text != text() || m_lines.font != font()) {
        m_lines.lines = wrappedLines(text(), font(), 0, width);
        m_lines.text = text();
        m_lines.font = font();
        m_lines.width = width;
    }
    return m_lines.lines;
}

std::vector<QString> WrapLabel::shownLines() const
{
    return linesAt(contentsRect().width());
}

int WrapLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Margins come off the width before wrapping and are added back to the height. For example, 3
    // lines at a line height of 20 with top and bottom margins of 4 give 68.
    const int lines = int(linesAt(width - m.left() - m.right()).size());
    return lines * lineHeight() + m.top() + m.bottom();
}

QSize WrapLabel::sizeHint() const
{
    // As wide as the text on one line (capped: a paragraph asks for a readable measure), as
    // high as it is at that width.
    const QMargins m = contentsMargins();
    const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + m.left() + m.right();
    // A title 1000 wide asks for 480 and the height of its wrapped lines at 480. A short one asks
    // for its own width.
    const int w = std::min(natural, 480);
    return {w, heightForWidth(w)};
}

QSize WrapLabel::minimumSizeHint() const
{
    // Any width will do: the text breaks anywhere. Room for a few characters keeps it legible.
    const QMargins m = contentsMargins();
    // About four average characters wide, or the whole text's width when that is narrower.
    const int w = std::min(sizeHint().width(), int(QFontMetricsF(font()).averageCharWidth() * 4) + m.left() + m.right());
    return {w, lineHeight() + m.top() + m.bottom()};
}

void WrapLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    // This paintEvent replaces QLabel's drawing, so the disabled colour group must be chosen here.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect r = contentsRect();
    const int lh = lineHeight();
    const std::vector<QString> &lines = linesAt(r.width());
    const int blockHeight = int(lines.size()) * lh;
    int y = r.top();
    // A block shorter than the contents rectangle can be centred or moved to the bottom. A taller
    // one starts at the top.
    if (alignment() & Qt::AlignVCenter)
        y += std::max(0, (r.height() - blockHeight) / 2);
    else if (alignment() & Qt::AlignBottom)
        y += std::max(0, r.height() - blockHeight);
    // visualAlignment swaps left and right in right-to-left layouts.
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    for (const QString &line : lines) {
        p.drawText(QRect(r.left(), y, r.width(), lh), int(horizontal | Qt::AlignVCenter), line);
        y += lh;
    }
}

// ---- WrappedValue ----------------------------------------------------------------------------

WrappedValue::WrappedValue(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    // There are no scroll bars. The widget grows to fit through fit() instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    // A zero margin keeps the document's height equal to its lines' height, matching the probe
    // copy in heightForWidth.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedValue::setValue(const QString &text)
{
    setPlainText(text);
    // Re-applies the alignment after the text is replaced, which also drops the probe height
    // measured for the old text, then refits.
    setValueAlignment(m_alignment);
}

void WrappedValue::setValueAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    // The cached probe height was measured with the old text or alignment.
    m_probeWidth = -1;
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
    fit();
}

int WrappedValue::lineCount() const
{
    int lines = 0;
    // Each block is a paragraph, and a laid-out block can span several lines.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() ? b.layout()->lineCount() : 0;
    return lines;
}

int WrappedValue::heightForWidth(int width) const
{
    // At the widget's own width the document already holds the answer. Any other width is
    // measured on a copy, once: the value (a generated password) is copied no more often than
    // that, and a layout pass does not lay the text out anew for each question.
    const int textWidth = std::max(1, width - 2 * frameWidth());
    // When the live document is already laid out at this text width, its size is current and needs
    // no copy.
    if (qRound(document()->textWidth()) == textWidth)
        return int(std::ceil(document()->size().height())) + 2 * frameWidth();
    // The layout repeats the same question while it settles, and this answers it from the cached
    // probe height.
    if (m_probeWidth == width)
        return m_probeHeight;
    QTextDocument probe;
    probe.setDefaultFont(font());
    probe.setDocumentMargin(0);
    probe.setDefaultTextOption(document()->defaultTextOption());
    // The copy gets the same font, margin and text option, so its height matches what the live
    // document would have.
    probe.setPlainText(toPlainText());
    probe.setTextWidth(textWidth);
    m_probeWidth = width;
    m_probeHeight = int(std::ceil(probe.size().height())) + 2 * frameWidth();
    return m_probeHeight;
}

QSize WrappedValue::sizeHint() const
{
    // At least 200 wide before the widget has a useful width of its own.
    const int w = std::max(width(), 200);
    return {w, heightForWidth(w)};
}

QSize WrappedValue::minimumSizeHint() const
{
    return {40, heightForWidth(std::max(width(), 40))};
}

void WrappedValue::fit()
{
    // As high as the lines at the width it has, so the whole value shows without scrolling.
    const int h = heightForWidth(width());
    if (h != height()) {
        // A fixed height keeps the whole value visible without scrolling. updateGeometry tells the
        // layout the hint changed.
        setFixedHeight(h);
        updateGeometry();
    }
}

void WrappedValue::resizeEvent(QResizeEvent *e)
{
    QTextEdit::resizeEvent(e);
    // A new width changes the number of lines and so the height.
    fit();
}

void WrappedValue::changeEvent(QEvent *e)
{
    QTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        // A font or style change alters line heights, so the cached probe height no longer
        // applies.
        m_probeWidth = -1;
        fit();
    }
}

} // namespace corvane
