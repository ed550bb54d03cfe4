#pragma once
// The page-layout layer both documents are drawn with: units and colours, plain-text
// paragraphs laid out to a width, words flowed into lines, rules and frames, and the flow
// of a document's body over its pages. Everything is measured in points against the paint
// device the PDF writer gives (see pdf_writer.h); nothing here knows a document.

#include "core/base/secret_string.h"
#include "core/export/paper_fonts.h"

#include <QFont>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QByteArray;
class QPaintDevice;
class QPainter;
class QTextLayout;

namespace corvane::paper {

// ---- Units and colours ----

// Layout works in points; the PDF writer draws at 1200 dots per inch, so text is shaped at
// a size where glyph advances keep their fractions.
inline constexpr int kDpi = 1200;
inline constexpr double kPx = kDpi / 72.0;

inline constexpr QRgb kInk = 0xFF0D1624;
inline constexpr QRgb kMuted = 0xFF556174;
inline constexpr QRgb kRule = 0xFFCCD4DE;
inline constexpr QRgb kKitAccent = 0xFF8F6112;
inline constexpr QRgb kWarning = 0xFFB8322A;
inline constexpr QRgb kHeaderBand = 0xFFEDF0F3;
inline constexpr QRgb kQrModule = 0xFF000000;

// The width of a text that is never wrapped.
inline constexpr double kUnbounded = 10000.0;

// `r` in points, as device pixels.
QRectF toPx(const QRectF &r);

// ---- Text ----

// Texts from outside are laid out as they are: never markup. Line feeds become line
// separators (which the layout breaks at), tabs become spaces and other control
// characters a space, so nothing invisible steers the layout.
QString plainText(QString text);

enum class Face { regular, bold, mono, monoBold };

QFont makeFont(const PaperFonts &fonts, Face face, double points, double letterSpacing = 0);

// A paragraph laid out to a width, in points. Lines are whole units: a block that does not
// fit is split between lines, never through one.
class TextBlock {
public:
    TextBlock(QPaintDevice *device, QString text, const QFont &font, QRgb color, double width,
              Qt::Alignment align = Qt::AlignLeft, double lineGap = 0);
    ~TextBlock();
    TextBlock(const TextBlock &) = delete;
    TextBlock &operator=(const TextBlock &) = delete;

    int lineCount() const;
    double lineTop(int i) const;
    double lineBottom(int i) const;
    double height() const { return lineCount() ? lineBottom(lineCount() - 1) : 0; }
    // The height of lines [from, to) set one under the other.
    double span(int from, int to) const { return to > from ? lineBottom(to - 1) - lineTop(from) : 0; }
    double naturalWidth() const { return m_natural; }
    double baseline() const;

    void draw(QPainter &p, double x, double y) const { drawLines(p, x, y, 0, lineCount()); }
    // Lines [from, to) with the top of line `from` at y.
    void drawLines(QPainter &p, double x, double y, int from, int to) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
    QRgb m_color;
    double m_natural = 0;
};

using Block = std::shared_ptr<const TextBlock>;

// Words set one after another with fixed gaps, wrapped into lines (the recovery key groups).
struct WordFlow {
    std::vector<Block> words;
    std::vector<std::pair<std::size_t, std::size_t>> lines; // [first, last) word of each line
    std::vector<double> lineWidths;
    double spacing = 0;
    double runSpacing = 0;
    double lineHeight = 0;

    double height() const
    {
        return lines.empty() ? 0 : double(lines.size()) * lineHeight + double(lines.size() - 1) * runSpacing;
    }

    void draw(QPainter &p, double x, double y, double width, bool centred) const;
};

WordFlow flowWords(std::vector<Block> words, double width, double spacing, double runSpacing);

// ---- Shapes ----

void fillRect(QPainter &p, const QRectF &r, QRgb color);
void hLine(QPainter &p, double x1, double x2, double y, double width, QRgb color);
// A frame drawn inside `r`.
void frame(QPainter &p, const QRectF &r, double width, double radius, QRgb color);

// ---- Pages ----

// A page is the list of what is painted on it, in order.
using PageOp = std::function<void(QPainter &)>;
using Page = std::vector<PageOp>;

// The body of the pages between header and footer, filled from the top.
class PageFlow {
public:
    PageFlow(double top, double bottom) : m_top(top), m_bottom(bottom) { newPage(); }

    void newPage()
    {
        m_pages.emplace_back();
        m_y = m_top;
    }
    bool atTop() const { return m_y == m_top; }
    double y() const { return m_y; }
    double room() const { return m_bottom - m_y; }
    double pageRoom() const { return m_bottom - m_top; }
    void advance(double h) { m_y += h; }
    void add(PageOp op) { m_pages.back().push_back(std::move(op)); }
    // Places something `h` high at the cursor, on a new page when it does not fit here.
    void place(double h, const std::function<PageOp(double y)> &make)
    {
        if (h > room() && !atTop())
            newPage();
        add(make(m_y));
        m_y += h;
    }
    std::vector<Page> take() { return std::move(m_pages); }

private:
    double m_top;
    double m_bottom;
    double m_y = 0;
    std::vector<Page> m_pages;
};

} // namespace corvane::paper
