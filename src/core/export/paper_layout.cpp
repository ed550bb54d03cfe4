/*
 * Turns plain texts into laid-out paragraphs and word flows and paints them, together with rules
 * and frames, onto the PDF writer's paint device. Positions come in as points and are multiplied
 * by kPx only when something is laid out or drawn. makeFont picks the faces that TextBlock shapes
 * with. WordFlow positions blocks that were already laid out, and the shape helpers share toPx
 * with the text code. The input string in plainText and the layout text in TextBlock's destructor
 * are both passed to wipeString once they are no longer needed.
 */
#include "core/export/paper_layout.h"

#include "core/crypto/bytes.h"

#include <QByteArray>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cstdint>
#include <span>

namespace corvane::paper {

// With kPx = 1200 / 72 ≈ 16.67, a rectangle at (10, 20) of size 30 × 5 points becomes about
// (166.7, 333.3) with size 500 × 83.3 pixels.
QRectF toPx(const QRectF &r)
{
    return {r.x() * kPx, r.y() * kPx, r.width() * kPx, r.height() * kPx};
}

// ---- Text ----

QString plainText(QString text)
{
    // Replacing "\r\n" first turns a Windows line end into one separator; the loop below would
    // otherwise make two breaks from its two characters.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    QString out;
    out.reserve(text.size());
    // Each character maps to at most four characters, and only a tab takes four, so the reserved
    // size fits most texts without growing.
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2029)
            out += QChar(QChar::LineSeparator);
        else if (u == u'\t')
            out += QStringLiteral("    ");
        else if (c.category() == QChar::Other_Control)
            out += QLatin1Char(' ');
        else
            out += c;
    }
    // The caller's copy may hold a secret, so it is overwritten once the cleaned text has been
    // built.
    wipeString(text);
    return out;
}

QFont makeFont(const PaperFonts &fonts, Face face, double points, double letterSpacing)
{
    // Family, style hint, weight and size are all set explicitly, so nothing about the face
    // depends on the application's default font.
    QFont font;
    switch (face) {
    case Face::regular:
        font.setFamilies(fonts.regular);
        break;
    case Face::bold:
        font.setFamilies(fonts.bold);
        break;
    case Face::mono:
        font.setFamilies(fonts.mono);
        break;
    case Face::monoBold:
        font.setFamilies(fonts.monoBold);
        break;
    }
    // The style hint only guides Qt's fallback when none of the listed families can supply a
    // glyph.
    const bool mono = face == Face::mono || face == Face::monoBold;
    font.setStyleHint(mono ? QFont::TypeWriter : QFont::SansSerif);
    font.setWeight(face == Face::bold || face == Face::monoBold ? QFont::Bold : QFont::Normal);
    font.setPointSizeF(points);
    // No hinting keeps glyph shapes and advances unsnapped, which keeps the measured widths
    // consistent with what is drawn at 1200 dpi.
    font.setHintingPreference(QFont::PreferNoHinting);
    // No ligatures where a script does not need shaping: "fi" stays two letters, so text
    // copied or searched in the document matches what was typed.
    font.setStyleStrategy(QFont::PreferNoShaping);
    // Qt takes absolute letter spacing in points, like the size.
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

TextBlock::TextBlock(QPaintDevice *device, QString text, const QFont &font, QRgb color, double width,
                     Qt::Alignment align, double lineGap)
    : m_layout(std::make_unique<QTextLayout>(plainText(std::move(text)), font, device)), m_color(color)
{
    // The alignment is carried by the text option, so Qt::AlignRight positions each line within
    // `width`.
    QTextOption option(align);
    // Long tokens (addresses, keys) break anywhere rather than run off the page.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    double y = 0;
    // Lines are created until the text runs out. Each one gets the width in pixels and sits
    // directly below the previous one plus `lineGap`. For example, a 2 pt gap adds about 33.3 px
    // between lines.
    m_layout->beginLayout();
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width * kPx);
        line.setPosition(QPointF(0, y));
        y += line.height() + lineGap * kPx;
        // The natural width is the widest line in points; callers use it to place things after a
        // block that is not wrapped.
        m_natural = std::max(m_natural, line.naturalTextWidth() / kPx);
    }
    m_layout->endLayout();
}

// The text is taken out before the layout is destroyed and wiped once the layout no longer holds
// it.
TextBlock::~TextBlock()
{
    QString text = m_layout->text();
    m_layout.reset();
    wipeString(text);
}

int TextBlock::lineCount() const
{
    return m_layout->lineCount();
}

double TextBlock::lineTop(int i) const
{
    // Line positions are stored in device pixels and are converted back to points for the callers.
    return m_layout->lineAt(i).y() / kPx;
}

double TextBlock::lineBottom(int i) const
{
    const QTextLine line = m_layout->lineAt(i);
    return (line.y() + line.height()) / kPx;
}

double TextBlock::baseline() const
{
    // The first line's baseline is its top plus its ascent, in points; an empty block reports 0.
    return lineCount() ? (m_layout->lineAt(0).y() + m_layout->lineAt(0).ascent()) / kPx : 0;
}

void TextBlock::drawLines(QPainter &p, double x, double y, int from, int to) const
{
    if (from >= to)
        return;
    // The pen colour is the block's own, so drawing a block changes the painter's pen for whatever
    // is drawn after it.
    p.setPen(QColor::fromRgba(m_color));
    // Subtracting line `from`'s own top moves the whole slice up, so that line starts exactly at
    // `y`, whatever lines came before it.
    const double top = m_layout->lineAt(from).y();
    for (int i = from; i < to; ++i)
        m_layout->lineAt(i).draw(&p, QPointF(x * kPx, y * kPx - top));
}

void WordFlow::draw(QPainter &p, double x, double y, double width, bool centred) const
{
    for (std::size_t l = 0; l < lines.size(); ++l) {
        // When centred, each line is shifted by half of the space it leaves free. A 60 pt line in
        // a 100 pt box starts 20 pt in.
        double cx = x + (centred ? (width - lineWidths[l]) / 2 : 0);
        // Every line takes the height of the tallest word in the whole flow, plus the run spacing,
        // so rows line up evenly even if one line has only short words.
        const double cy = y + double(l) * (lineHeight + runSpacing);
        for (std::size_t w = lines[l].first; w < lines[l].second; ++w) {
            words[w]->draw(p, cx, cy);
            cx += words[w]->naturalWidth() + spacing;
        }
    }
}

WordFlow flowWords(std::vector<Block> words, double width, double spacing, double runSpacing)
{
    // Word widths are each block's natural width. A line closes when adding the gap and the next
    // word would pass `width`.
    WordFlow flow;
    flow.words = std::move(words);
    flow.spacing = spacing;
    flow.runSpacing = runSpacing;
    std::size_t first = 0;
    double lineWidth = 0;
    for (std::size_t i = 0; i < flow.words.size(); ++i) {
        const double w = flow.words[i]->naturalWidth();
        flow.lineHeight = std::max(flow.lineHeight, flow.words[i]->height());
        // The `i > first` test keeps at least one word on every line, so a word wider than `width`
        // takes a line by itself rather than making an empty one. For example, with a width of
        // 100, spacing 8 and words 40, 40 and 40: the first two make 88, and the third would make
        // 136, so it opens a second line.
        if (i > first && lineWidth + spacing + w > width) {
            flow.lines.emplace_back(first, i);
            flow.lineWidths.push_back(lineWidth);
            first = i;
            lineWidth = 0;
        }
        lineWidth += (i > first ? spacing : 0) + w;
    }
    // The last, unfinished line is added here; an empty word list produces no lines and a height
    // of 0.
    if (first < flow.words.size()) {
        flow.lines.emplace_back(first, flow.words.size());
        flow.lineWidths.push_back(lineWidth);
    }
    return flow;
}

// ---- Shapes ----

void fillRect(QPainter &p, const QRectF &r, QRgb color)
{
    p.fillRect(toPx(r), QColor::fromRgba(color));
}

void hLine(QPainter &p, double x1, double x2, double y, double width, QRgb color)
{
    // The rule is a filled rectangle centred on `y`. A width of 1 covers y − 0.5 to y + 0.5.
    fillRect(p, QRectF(x1, y - width / 2, x2 - x1, width), color);
}

void frame(QPainter &p, const QRectF &r, double width, double radius, QRgb color)
{
    QPen pen(QColor::fromRgba(color), width * kPx);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A stroke is painted centred on its path, so the rectangle is moved in by half the pen width.
    // With a width of 1, the outer edge of the stroke then meets `r` exactly.
    const QRectF inner = r.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p.drawRoundedRect(toPx(inner), radius * kPx, radius * kPx);
}

} // namespace corvane::paper
