#include "core/export/paper_vault.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/base/worker.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/message_format.h"

#include <QFileDevice>
#include <QFontDatabase>
#include <QIODevice>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>
#include <QThreadPool>
#include <QtConcurrent>
#include <qrencode.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace corvane {

namespace {

// ---- Units and colours ----

// Layout works in points; the PDF writer draws at 1200 dots per inch, so text is shaped at
// a size where glyph advances keep their fractions.
constexpr int kDpi = 1200;
constexpr double kPx = kDpi / 72.0;

constexpr QRgb kInk = 0xFF0D1624;
constexpr QRgb kMuted = 0xFF556174;
constexpr QRgb kRule = 0xFFCCD4DE;
constexpr QRgb kKitAccent = 0xFF8F6112;
constexpr QRgb kWarning = 0xFFB8322A;
constexpr QRgb kHeaderBand = 0xFFEDF0F3;
constexpr QRgb kQrModule = 0xFF000000;

constexpr double kUnbounded = 10000.0;

QRectF toPx(const QRectF &r)
{
    return {r.x() * kPx, r.y() * kPx, r.width() * kPx, r.height() * kPx};
}

// ---- Wiping ----

// Zeroes the characters of `text` when this is its only holder; a buffer that someone else
// still shares (the model's copy of a field) is left alone.
void wipeIfSole(QString &text) noexcept
{
    if (!text.isEmpty() && text.isDetached())
        zeroBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t *>(text.data()), std::size_t(text.size()) * sizeof(QChar)));
    text.clear();
}

void wipe(QByteArray &bytes) noexcept
{
    if (!bytes.isEmpty() && bytes.isDetached())
        zeroBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t *>(bytes.data()), std::size_t(bytes.size())));
    bytes.clear();
}

// ---- Text ----

// Texts from outside are laid out as they are: never markup. Line feeds become line
// separators (which the layout breaks at), tabs become spaces and other control
// characters a space, so nothing invisible steers the layout.
QString plainText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    QString out;
    out.reserve(text.size());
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
    wipeIfSole(text);
    return out;
}

enum class Face { regular, bold, mono, monoBold };

QFont makeFont(const PaperFonts &fonts, Face face, double points, double letterSpacing = 0)
{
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
    const bool mono = face == Face::mono || face == Face::monoBold;
    font.setStyleHint(mono ? QFont::TypeWriter : QFont::SansSerif);
    font.setWeight(face == Face::bold || face == Face::monoBold ? QFont::Bold : QFont::Normal);
    font.setPointSizeF(points);
    font.setHintingPreference(QFont::PreferNoHinting);
    // No ligatures where a script does not need shaping: "fi" stays two letters, so text
    // copied or searched in the document matches what was typed.
    font.setStyleStrategy(QFont::PreferNoShaping);
    // Qt takes absolute letter spacing in points, like the size.
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// A paragraph laid out to a width, in points. Lines are whole units: a block that does not
// fit is split between lines, never through one.
class TextBlock {
public:
    TextBlock(QPaintDevice *device, QString text, const QFont &font, QRgb color, double width,
              Qt::Alignment align = Qt::AlignLeft, double lineGap = 0)
        : m_layout(std::make_unique<QTextLayout>(plainText(std::move(text)), font, device)), m_color(color)
    {
        QTextOption option(align);
        // Long tokens (addresses, keys) break anywhere rather than run off the page.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout->setTextOption(option);
        double y = 0;
        m_layout->beginLayout();
        for (;;) {
            QTextLine line = m_layout->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width * kPx);
            line.setPosition(QPointF(0, y));
            y += line.height() + lineGap * kPx;
            m_natural = std::max(m_natural, line.naturalTextWidth() / kPx);
        }
        m_layout->endLayout();
    }
    ~TextBlock()
    {
        QString text = m_layout->text();
        m_layout.reset();
        wipeIfSole(text);
    }
    TextBlock(const TextBlock &) = delete;
    TextBlock &operator=(const TextBlock &) = delete;

    int lineCount() const { return m_layout->lineCount(); }
    double lineTop(int i) const { return m_layout->lineAt(i).y() / kPx; }
    double lineBottom(int i) const
    {
        const QTextLine line = m_layout->lineAt(i);
        return (line.y() + line.height()) / kPx;
    }
    double height() const { return lineCount() ? lineBottom(lineCount() - 1) : 0; }
    // The height of lines [from, to) set one under the other.
    double span(int from, int to) const { return to > from ? lineBottom(to - 1) - lineTop(from) : 0; }
    double naturalWidth() const { return m_natural; }
    double baseline() const { return lineCount() ? (m_layout->lineAt(0).y() + m_layout->lineAt(0).ascent()) / kPx : 0; }

    void draw(QPainter &p, double x, double y) const { drawLines(p, x, y, 0, lineCount()); }
    // Lines [from, to) with the top of line `from` at y.
    void drawLines(QPainter &p, double x, double y, int from, int to) const
    {
        if (from >= to)
            return;
        p.setPen(QColor::fromRgba(m_color));
        const double top = m_layout->lineAt(from).y();
        for (int i = from; i < to; ++i)
            m_layout->lineAt(i).draw(&p, QPointF(x * kPx, y * kPx - top));
    }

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

    void draw(QPainter &p, double x, double y, double width, bool centred) const
    {
        for (std::size_t l = 0; l < lines.size(); ++l) {
            double cx = x + (centred ? (width - lineWidths[l]) / 2 : 0);
            const double cy = y + double(l) * (lineHeight + runSpacing);
            for (std::size_t w = lines[l].first; w < lines[l].second; ++w) {
                words[w]->draw(p, cx, cy);
                cx += words[w]->naturalWidth() + spacing;
            }
        }
    }
};

WordFlow flowWords(std::vector<Block> words, double width, double spacing, double runSpacing)
{
    WordFlow flow;
    flow.words = std::move(words);
    flow.spacing = spacing;
    flow.runSpacing = runSpacing;
    std::size_t first = 0;
    double lineWidth = 0;
    for (std::size_t i = 0; i < flow.words.size(); ++i) {
        const double w = flow.words[i]->naturalWidth();
        flow.lineHeight = std::max(flow.lineHeight, flow.words[i]->height());
        if (i > first && lineWidth + spacing + w > width) {
            flow.lines.emplace_back(first, i);
            flow.lineWidths.push_back(lineWidth);
            first = i;
            lineWidth = 0;
        }
        lineWidth += (i > first ? spacing : 0) + w;
    }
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
    fillRect(p, QRectF(x1, y - width / 2, x2 - x1, width), color);
}

// A frame drawn inside `r`.
void frame(QPainter &p, const QRectF &r, double width, double radius, QRgb color)
{
    QPen pen(QColor::fromRgba(color), width * kPx);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF inner = r.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p.drawRoundedRect(toPx(inner), radius * kPx, radius * kPx);
}

// The module matrix of a QR code (level M, the smallest version that holds the text).
class QrModules {
public:
    explicit QrModules(const QString &text)
    {
        QByteArray utf8 = text.toUtf8();
        QRcode *code = QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_M);
        wipe(utf8);
        if (!code) {
            logLine(std::string("paper: the QR code could not be encoded"));
            return;
        }
        m_size = code->width;
        m_dark.resize(std::size_t(m_size) * std::size_t(m_size));
        for (std::size_t i = 0; i < m_dark.size(); ++i)
            m_dark[i] = code->data[i] & 0x01;
        // The code of a recovery link spells the key.
        zeroBytes(std::span<std::uint8_t>(code->data, m_dark.size()));
        QRcode_free(code);
    }
    ~QrModules() { zeroBytes(std::span<std::uint8_t>(m_dark.data(), m_dark.size())); }
    QrModules(const QrModules &) = delete;
    QrModules &operator=(const QrModules &) = delete;

    // Dark modules as one path, a rectangle per run of a row, so no seams show between them.
    void draw(QPainter &p, const QRectF &area) const
    {
        if (m_size == 0)
            return;
        const double c = area.width() / m_size;
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        for (int y = 0; y < m_size; ++y) {
            int x = 0;
            while (x < m_size) {
                if (!m_dark[std::size_t(y) * std::size_t(m_size) + std::size_t(x)]) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < m_size && m_dark[std::size_t(y) * std::size_t(m_size) + std::size_t(end)])
                    ++end;
                path.addRect(toPx(QRectF(area.x() + x * c, area.y() + y * c, (end - x) * c, c)));
                x = end;
            }
        }
        p.fillPath(path, QColor::fromRgba(kQrModule));
    }

private:
    int m_size = 0;
    std::vector<std::uint8_t> m_dark;
};

// A framed square box holding the QR code of `link`.
std::function<void(QPainter &)> qrBox(const QString &link, double x, double y, double side, double padding)
{
    auto modules = std::make_shared<const QrModules>(link);
    return [modules, x, y, side, padding](QPainter &p) {
        frame(p, QRectF(x, y, side, side), 1, 0, kRule);
        const double inset = 1 + padding;
        modules->draw(p, QRectF(x + inset, y + inset, side - 2 * inset, side - 2 * inset));
    };
}

// ---- The PDF file ----

// The PDF writer's output, in memory that is zeroed when it grows and when it goes away.
class SecretSink final : public QIODevice {
public:
    SecretBytes take()
    {
        SecretBytes out(ByteSpan(m_buffer.data(), m_size));
        m_buffer.clear();
        m_size = 0;
        return out;
    }
    std::span<std::uint8_t> bytes() { return {m_buffer.data(), m_size}; }
    void append(std::string_view text) { writeData(text.data(), qint64(text.size())); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        if (len <= 0)
            return 0;
        const std::size_t need = m_size + std::size_t(len);
        if (need > m_buffer.size()) {
            SecretBytes bigger(std::max(need, std::max<std::size_t>(256 * 1024, m_buffer.size() * 2)));
            if (m_size)
                std::memcpy(bigger.data(), m_buffer.data(), m_size);
            m_buffer = std::move(bigger); // the old memory is zeroed
        }
        std::memcpy(m_buffer.data() + m_size, data, std::size_t(len));
        m_size = need;
        return len;
    }

private:
    SecretBytes m_buffer;
    std::size_t m_size = 0;
};

std::string_view asText(std::span<std::uint8_t> bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// Qt writes page boxes in whole points (595 x 842); A4 is 595.28 x 841.89. The numbers are
// rewritten in place with the same width, so no object moves.
void setExactA4(std::span<std::uint8_t> pdf)
{
    static constexpr std::string_view from = "/MediaBox [0 0 595.000000 842.000000]";
    static constexpr std::string_view to = "/MediaBox [0 0 595.280000 841.890000]";
    static_assert(from.size() == to.size());
    const std::string_view text = asText(pdf);
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, at + from.size()))
        std::memcpy(pdf.data() + at, to.data(), to.size());
}

std::optional<long long> numberAfter(std::string_view text, std::string_view key)
{
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t i = at + key.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    long long value = 0;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        value = value * 10 + (text[i++] - '0');
    if (i == start)
        return std::nullopt;
    return value;
}

// Qt's writer has no author entry. It is added as an incremental update: a new version of
// the information dictionary (the writer's entries, then the author) with its own
// cross-reference section, appended after the original file, which stays as written.
bool appendAuthor(SecretSink &sink, std::string_view author)
{
    const std::string_view text = asText(sink.bytes());
    const std::size_t startxref = text.rfind("startxref");
    const std::size_t trailerAt = text.rfind("trailer");
    if (startxref == std::string_view::npos || trailerAt == std::string_view::npos || trailerAt > startxref)
        return false;
    const std::string_view trailer = text.substr(trailerAt, startxref - trailerAt);
    const auto prev = numberAfter(text.substr(startxref), "startxref");
    const auto size = numberAfter(trailer, "/Size");
    const auto info = numberAfter(trailer, "/Info");
    const auto root = numberAfter(trailer, "/Root");
    if (!prev || !size || !info || !root)
        return false;
    const std::string objHead = std::to_string(*info) + " 0 obj";
    std::size_t objAt = text.find("\n" + objHead);
    if (objAt == std::string_view::npos)
        return false;
    objAt += 1;
    const std::size_t dictOpen = text.find("<<", objAt);
    const std::size_t objEnd = text.find("endobj", objAt);
    if (dictOpen == std::string_view::npos || objEnd == std::string_view::npos || dictOpen > objEnd)
        return false;
    const std::size_t dictClose = text.rfind(">>", objEnd);
    if (dictClose == std::string_view::npos || dictClose < dictOpen)
        return false;
    const std::string entries(text.substr(dictOpen + 2, dictClose - dictOpen - 2));

    std::string update = "\n";
    const std::size_t newObjAt = text.size() + update.size();
    update += objHead + "\n<<" + entries + "/Author (" + std::string(author) + ")\n>>\nendobj\n";
    const std::size_t xrefAt = text.size() + update.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", newObjAt);
    update += "xref\n" + std::to_string(*info) + " 1\n" + entry;
    update += "trailer\n<<\n/Size " + std::to_string(*size) + "\n/Root " + std::to_string(*root) + " 0 R\n/Info "
        + std::to_string(*info) + " 0 R\n/Prev " + std::to_string(*prev) + "\n>>\nstartxref\n"
        + std::to_string(xrefAt) + "\n%%EOF\n";
    sink.append(update);
    return true;
}

using PageOp = std::function<void(QPainter &)>;
using Page = std::vector<PageOp>;

// Lays a document out against the writer (text is measured on it), then paints its pages.
// `decorate` paints what every page carries (header, footer) knowing the page count.
SecretBytes writePdf(const QString &title, const std::function<std::vector<Page>(QPaintDevice *)> &compose,
                     const std::function<void(QPainter &, QPaintDevice *, int page, int count)> &decorate)
{
    SecretSink sink;
    sink.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&sink);
        writer.setResolution(kDpi);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Corvane"));
        const std::vector<Page> pages = compose(&writer);
        QPainter painter;
        if (!painter.begin(&writer))
            throw IoError("the PDF writer could not start");
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i > 0 && !writer.newPage())
                throw IoError("the PDF writer could not add a page");
            if (decorate)
                decorate(painter, &writer, int(i) + 1, int(pages.size()));
            for (const PageOp &op : pages[i])
                op(painter);
        }
        if (!painter.end())
            throw IoError("the PDF writer failed");
    }
    setExactA4(sink.bytes());
    if (!appendAuthor(sink, "Corvane"))
        logLine(std::string("paper: the author entry could not be added"));
    return sink.take();
}

// ---- Rows of the paper vault ----

QString joinNonEmpty(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(separator);
}

// The first two words of a public key line ("ssh-ed25519 AAAA..."), at most 40 characters.
QString shortPublicKey(const QString &key)
{
    return key.split(QLatin1Char(' ')).mid(0, 2).join(QLatin1Char(' ')).left(40);
}

// ---- Fonts ----

struct FontFile {
    const char *path; // under the font root
    const char *family;
};

// Noto Sans as Debian installs it (fonts-noto-core, fonts-noto-mono, fonts-noto-cjk). The
// CJK collections carry the Simplified Chinese faces beside the others.
constexpr FontFile kFontFiles[] = {
    {"truetype/noto/NotoSans-Regular.ttf", "Noto Sans"},
    {"truetype/noto/NotoSans-Bold.ttf", "Noto Sans"},
    {"opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC"},
    {"opentype/noto/NotoSansCJK-Bold.ttc", "Noto Sans CJK SC"},
    {"truetype/noto/NotoSansMono-Regular.ttf", "Noto Sans Mono"},
    {"truetype/noto/NotoSansMono-Bold.ttf", "Noto Sans Mono"},
};

const char kSystemFontRoot[] = "/usr/share/fonts";

struct FontCache {
    std::shared_ptr<const PaperFonts> loaded;
    std::optional<QFuture<std::shared_ptr<const PaperFonts>>> pending;
};

FontCache &fontCache() // UI thread only
{
    static FontCache cache;
    return cache;
}

// ---- Dates ----

std::optional<QString> formatDate(const QString &localeName, const char *skeleton, const QDateTime &when)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.toUtf8().constData());
    if (locale.isBogus())
        return std::nullopt;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return std::nullopt;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The wall-clock time of `when`, whatever zone the process runs in.
    format.adoptTimeZone(new icu::SimpleTimeZone(when.offsetFromUtc() * 1000, icu::UnicodeString("local")));
    icu::UnicodeString out;
    format.format(UDate(when.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

std::optional<QString> formatStamp(const QString &localeName, const QDateTime &when, bool withTime)
{
    if (!withTime)
        return formatDate(localeName, "yMMMMd", when);
    const auto date = formatDate(localeName, "yMd", when);
    const auto time = formatDate(localeName, "Hm", when);
    if (!date || !time)
        return std::nullopt;
    return *date + QLatin1Char(' ') + *time;
}

// ---- The paper vault ----

constexpr double kPaperMarginX = 36;
constexpr double kPaperMarginY = 30;
constexpr std::array<double, 4> kColumnRatios = {2.2, 2.2, 2.6, 2.4};
constexpr double kCellPadX = 5;
constexpr double kCellPadY = 4;
constexpr double kCellMinHeight = 14;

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

class PaperVaultComposer {
public:
    PaperVaultComposer(QPaintDevice *device, const PaperFonts &fonts, const PaperTexts &texts,
                       const std::optional<QString> &email, const QString &stampText)
        : m_device(device), m_fonts(fonts), m_texts(texts)
    {
        const double left = kPaperMarginX;
        const double width = kA4Width - 2 * kPaperMarginX;
        const double top = kPaperMarginY;

        // Header: wordmark, and on its baseline at the right the date and account.
        auto wordmark = block(QStringLiteral("CORVANE"), Face::bold, 16, kInk, kUnbounded, Qt::AlignLeft, 0, 1.5);
        QString meta = texts.generatedOn + QLatin1Char(' ') + stampText;
        if (email && !email->isEmpty())
            meta += QStringLiteral(" · ") + *email;
        const double metaWidth = std::max(width / 3, width - wordmark->naturalWidth() - 16);
        auto metaBlock = block(meta, Face::regular, 8, kMuted, metaWidth, Qt::AlignRight);
        const double metaTop = top + wordmark->baseline() - metaBlock->baseline();
        const double rowBottom = std::max(top + wordmark->height(), metaTop + metaBlock->height());
        const double ruleY = rowBottom + 5;
        auto warning = block(texts.warning, Face::regular, 8, kWarning, width);
        const double warningTop = ruleY + 0.5 + 5;
        m_header = [=](QPainter &p) {
            wordmark->draw(p, left, top);
            metaBlock->draw(p, left + width - metaWidth, metaTop);
            hLine(p, left, left + width, ruleY, 1, kRule);
            warning->draw(p, left, warningTop);
        };
        m_bodyTop = warningTop + warning->height() + 14;
        const auto sampleFooter = footer(1, 1);
        m_footerHeight = sampleFooter->height();
        m_bodyBottom = kA4Height - kPaperMarginY - m_footerHeight - 12;

        double x = left;
        const double ratioSum = kColumnRatios[0] + kColumnRatios[1] + kColumnRatios[2] + kColumnRatios[3];
        for (std::size_t c = 0; c < 4; ++c) {
            m_columnX[c] = x;
            m_columnWidth[c] = width * kColumnRatios[c] / ratioSum;
            x += m_columnWidth[c];
        }
    }

    Block block(const QString &text, Face face, double size, QRgb color, double width,
                Qt::Alignment align = Qt::AlignLeft, double lineGap = 0, double letterSpacing = 0) const
    {
        return std::make_shared<const TextBlock>(m_device, text, makeFont(m_fonts, face, size, letterSpacing), color,
                                                 width, align, lineGap);
    }

    Block footer(int page, int count) const
    {
        const QString label = m_texts.pageLabel ? m_texts.pageLabel(page, count) : QString();
        return block(label, Face::regular, 8, kMuted, kA4Width - 2 * kPaperMarginX, Qt::AlignRight);
    }

    void decorate(QPainter &p, int page, int count) const
    {
        m_header(p);
        footer(page, count)->draw(p, kPaperMarginX, kA4Height - kPaperMarginY - m_footerHeight);
    }

    std::vector<Page> compose(const std::vector<ItemData> &items, const std::optional<QString> &email,
                              const std::optional<QString> &kit)
    {
        PageFlow flow(m_bodyTop, m_bodyBottom);
        const double left = kPaperMarginX;
        const double width = kA4Width - 2 * kPaperMarginX;

        auto title = block(m_texts.title, Face::bold, 20, kInk, width);
        flow.place(title->height() + 3, [=](double y) { return [=](QPainter &p) { title->draw(p, left, y); }; });
        auto subtitle = block(m_texts.subtitle, Face::regular, 10, kMuted, width);
        flow.place(subtitle->height() + 18, [=](double y) { return [=](QPainter &p) { subtitle->draw(p, left, y); }; });

        for (const auto &group : groups(items))
            placeGroup(flow, group.first, group.second);

        // The recovery section starts a page of its own.
        if (!flow.atTop())
            flow.newPage();
        placeRecovery(flow, email, kit);
        return flow.take();
    }

private:
    using Row = std::array<Block, 4>;

    static std::vector<std::pair<ItemType, std::vector<const ItemData *>>> groups(const std::vector<ItemData> &items)
    {
        std::vector<std::pair<ItemType, std::vector<const ItemData *>>> out;
        for (ItemType type : kAllItemTypes) {
            std::vector<std::pair<QString, const ItemData *>> keyed;
            for (const ItemData &item : items)
                if (item.type == type)
                    keyed.emplace_back(item.name.toLower(), &item);
            if (keyed.empty())
                continue;
            // Lower-cased names by UTF-16 code units; equal names keep their order.
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            std::vector<const ItemData *> sorted;
            for (auto &k : keyed) {
                sorted.push_back(k.second);
                wipeIfSole(k.first);
            }
            out.emplace_back(type, std::move(sorted));
        }
        return out;
    }

    Row cells(const std::array<QString, 4> &texts, Face face, double size, QRgb color) const
    {
        Row row;
        for (std::size_t c = 0; c < 4; ++c)
            row[c] = block(texts[c], face, size, color, m_columnWidth[c] - 2 * kCellPadX);
        return row;
    }

    static double rowHeight(const Row &row)
    {
        double h = 0;
        for (const Block &b : row)
            h = std::max(h, b->height());
        return std::max(kCellMinHeight, h + 2 * kCellPadY);
    }

    // The height of a row cut after its first line, for keeping a heading with its table.
    static double firstLineHeight(const Row &row)
    {
        double h = 0;
        for (const Block &b : row)
            h = std::max(h, b->span(0, std::min(1, b->lineCount())));
        return std::max(kCellMinHeight, h + 2 * kCellPadY);
    }

    PageOp headerRowOp(const Row &header, double y) const
    {
        const double h = rowHeight(header);
        return [=, this](QPainter &p) {
            fillRect(p, QRectF(kPaperMarginX, y, kA4Width - 2 * kPaperMarginX, h), kHeaderBand);
            for (std::size_t c = 0; c < 4; ++c)
                header[c]->draw(p, m_columnX[c] + kCellPadX, y + (h - header[c]->height()) / 2);
        };
    }

    void tableHeader(PageFlow &flow, const Row &header) const
    {
        flow.add(headerRowOp(header, flow.y()));
        flow.advance(rowHeight(header));
    }

    void placeRow(PageFlow &flow, const Row &header, const Row &row) const
    {
        const double h = rowHeight(row);
        const double headerH = rowHeight(header);
        const double left = kPaperMarginX;
        const double right = kA4Width - kPaperMarginX;
        if (h > flow.room() && h <= flow.pageRoom() - headerH) {
            // Fits on a page of its own: it moves whole to the next one.
            flow.newPage();
            tableHeader(flow, header);
        }
        if (h <= flow.room()) {
            const double y = flow.y();
            flow.add([=, this](QPainter &p) {
                for (std::size_t c = 0; c < 4; ++c)
                    row[c]->draw(p, m_columnX[c] + kCellPadX, y + (h - row[c]->height()) / 2);
                hLine(p, left, right, y + h, 0.5, kRule);
            });
            flow.advance(h);
            return;
        }
        // Taller than a whole page: each page takes the lines that fit, and the row goes on
        // under the repeated table header on the next page. No line is cut.
        std::array<int, 4> next = {0, 0, 0, 0};
        bool freshPage = false;
        for (;;) {
            const double avail = flow.room() - 2 * kCellPadY;
            std::array<int, 4> upto = next;
            bool progress = false;
            for (std::size_t c = 0; c < 4; ++c) {
                while (upto[c] < row[c]->lineCount() && row[c]->span(next[c], upto[c] + 1) <= avail)
                    ++upto[c];
                progress = progress || upto[c] > next[c];
            }
            if (!progress) {
                if (!freshPage) {
                    flow.newPage();
                    tableHeader(flow, header);
                    freshPage = true;
                    continue;
                }
                // A single line taller than a page: take it anyway so the flow moves on.
                for (std::size_t c = 0; c < 4; ++c)
                    if (upto[c] < row[c]->lineCount())
                        ++upto[c];
            }
            double segment = 0;
            for (std::size_t c = 0; c < 4; ++c)
                segment = std::max(segment, row[c]->span(next[c], upto[c]));
            segment = std::max(kCellMinHeight, segment + 2 * kCellPadY);
            const double y = flow.y();
            const std::array<int, 4> from = next;
            flow.add([=, this](QPainter &p) {
                for (std::size_t c = 0; c < 4; ++c)
                    row[c]->drawLines(p, m_columnX[c] + kCellPadX, y + kCellPadY, from[c], upto[c]);
                hLine(p, left, right, y + segment, 0.5, kRule);
            });
            flow.advance(segment);
            next = upto;
            bool done = true;
            for (std::size_t c = 0; c < 4; ++c)
                done = done && next[c] >= row[c]->lineCount();
            if (done)
                return;
            flow.newPage();
            tableHeader(flow, header);
            freshPage = true;
        }
    }

    void placeGroup(PageFlow &flow, ItemType type, const std::vector<const ItemData *> &items) const
    {
        const QLocale locale(m_texts.localeName);
        auto label = block(locale.toUpper(m_texts.typeLabel(type)), Face::bold, 9, kMuted, kUnbounded, Qt::AlignLeft, 0, 1.2);
        auto count = block(QString::number(items.size()), Face::regular, 9, kMuted, kUnbounded);
        const Row header = cells(m_texts.columns, Face::bold, 7.5, kMuted);
        std::vector<Row> rows;
        rows.reserve(items.size());
        for (const ItemData *item : items) {
            PaperRow r = paperRow(*item, m_texts);
            rows.push_back(cells({std::move(r.name), std::move(r.identifier), std::move(r.secret), std::move(r.detail)},
                                 Face::regular, 8.5, kInk));
        }
        const double labelH = std::max(label->height(), count->height());
        const double need = labelH + 5 + rowHeight(header) + std::min(rowHeight(rows.front()), firstLineHeight(rows.front()));
        if (need > flow.room() && !flow.atTop())
            flow.newPage();
        const double y = flow.y();
        const double countX = kPaperMarginX + label->naturalWidth() + 6;
        const double countY = y + label->baseline() - count->baseline();
        flow.add([=](QPainter &p) {
            label->draw(p, kPaperMarginX, y);
            count->draw(p, countX, countY);
        });
        flow.advance(labelH + 5);
        tableHeader(flow, header);
        for (const Row &row : rows)
            placeRow(flow, header, row);
        flow.advance(18);
    }

    void placeRecovery(PageFlow &flow, const std::optional<QString> &email, const std::optional<QString> &kit) const
    {
        const double left = kPaperMarginX;
        const double width = kA4Width - 2 * kPaperMarginX;
        const bool withKit = kit && !kit->isEmpty();

        auto title = block(m_texts.recoveryTitle, Face::bold, 18, kInk, width);
        flow.place(title->height() + 8, [=](double y) { return [=](QPainter &p) { title->draw(p, left, y); }; });
        auto body = block(withKit ? m_texts.recoveryBody : m_texts.recoveryNoKit, Face::regular, 10, kInk, width, Qt::AlignLeft, 2);
        flow.place(body->height() + 18, [=](double y) { return [=](QPainter &p) { body->draw(p, left, y); }; });

        if (withKit) {
            auto kitTitle = block(m_texts.kitTitle, Face::bold, 11, kKitAccent, width, Qt::AlignLeft, 0, 1);
            flow.place(kitTitle->height() + 6, [=](double y) { return [=](QPainter &p) { kitTitle->draw(p, left, y); }; });
            const double inset = 1 + 12;
            std::vector<Block> words;
            for (const QString &group : kit->split(QLatin1Char('-')))
                words.push_back(block(group, Face::monoBold, 16, kInk, kUnbounded));
            auto groups = std::make_shared<const WordFlow>(flowWords(std::move(words), width - 2 * inset, 8, 12));
            const double boxH = groups->height() + 2 * inset;
            flow.place(boxH + 8, [=](double y) {
                return [=](QPainter &p) {
                    frame(p, QRectF(left, y, width, boxH), 1, 6, kRule);
                    groups->draw(p, left + inset, y + inset, width - 2 * inset, false);
                };
            });
            auto intro = block(m_texts.kitIntro, Face::regular, 9, kMuted, width);
            flow.place(intro->height() + 18, [=](double y) { return [=](QPainter &p) { intro->draw(p, left, y); }; });
        }

        const double side = 150;
        const QString link = recoveryLink(email, withKit ? kit : std::nullopt);
        auto hint = block(m_texts.qrHint, Face::regular, 9, kMuted, width - side - 16);
        const double rowH = std::max(side, hint->height());
        flow.place(rowH + 12, [=](double y) {
            PageOp box = qrBox(link, left, y + (rowH - side) / 2, side, 6);
            return [=](QPainter &p) {
                box(p);
                hint->draw(p, left + side + 16, y + (rowH - hint->height()) / 2);
            };
        });

        // The printed link never spells the key: the kit's value is an ellipsis.
        const QString shown = recoveryLink(email, withKit ? std::optional<QString>(QStringLiteral("…")) : std::nullopt);
        auto linkText = block(shown, Face::mono, 7, kMuted, width);
        flow.place(linkText->height(), [=](double y) { return [=](QPainter &p) { linkText->draw(p, left, y); }; });
    }

    QPaintDevice *m_device;
    const PaperFonts &m_fonts;
    const PaperTexts &m_texts;
    PageOp m_header;
    double m_bodyTop = 0;
    double m_bodyBottom = 0;
    double m_footerHeight = 0;
    std::array<double, 4> m_columnX{};
    std::array<double, 4> m_columnWidth{};
};

// ---- The recovery kit ----

std::vector<Page> composeKit(QPaintDevice *device, const PaperFonts &fonts, const PaperTexts &texts,
                             const std::optional<QString> &email, const QString &kit, const QString &stampText)
{
    constexpr double margin = 40;
    const double left = margin;
    const double width = kA4Width - 2 * margin;
    const auto block = [&](const QString &text, Face face, double size, QRgb color, double w,
                           Qt::Alignment align = Qt::AlignLeft, double lineGap = 0, double spacing = 0) {
        return std::make_shared<const TextBlock>(device, text, makeFont(fonts, face, size, spacing), color, w, align, lineGap);
    };

    Page page;
    double y = margin;
    auto wordmark = block(QStringLiteral("CORVANE"), Face::bold, 16, kInk, kUnbounded, Qt::AlignLeft, 0, 1.5);
    const double ruleY = y + wordmark->height() + 6;
    page.push_back([=](QPainter &p) {
        wordmark->draw(p, left, y);
        hLine(p, left, left + width, ruleY, 1, kRule);
    });
    y = ruleY + 0.5 + 20;

    auto title = block(texts.kitTitle, Face::bold, 22, kInk, width);
    QString meta = texts.generatedOn + QLatin1Char(' ') + stampText;
    if (email && !email->isEmpty())
        meta += QStringLiteral(" · ") + *email;
    auto metaBlock = block(meta, Face::regular, 9, kMuted, width);
    const double titleY = y;
    const double metaY = titleY + title->height() + 4;
    page.push_back([=](QPainter &p) {
        title->draw(p, left, titleY);
        metaBlock->draw(p, left, metaY);
    });
    y = metaY + metaBlock->height() + 18;

    auto intro = block(texts.kitIntro, Face::regular, 10.5, kInk, width, Qt::AlignLeft, 3);
    const double introY = y;
    page.push_back([=](QPainter &p) { intro->draw(p, left, introY); });
    y += intro->height() + 20;

    const double inset = 1.2 + 18;
    std::vector<Block> words;
    for (const QString &group : kit.split(QLatin1Char('-')))
        words.push_back(block(group, Face::monoBold, 20, kInk, kUnbounded));
    auto groups = std::make_shared<const WordFlow>(flowWords(std::move(words), width - 2 * inset, 10, 14));
    const double boxH = groups->height() + 2 * inset;
    const double boxY = y;
    page.push_back([=](QPainter &p) {
        frame(p, QRectF(left, boxY, width, boxH), 1.2, 8, kKitAccent);
        groups->draw(p, left + inset, boxY + inset, width - 2 * inset, true);
    });
    y += boxH + 24;

    const double side = 170;
    auto hint = block(texts.qrHint, Face::regular, 9.5, kMuted, width - side - 20, Qt::AlignLeft, 3);
    const double rowH = std::max(side, hint->height());
    PageOp box = qrBox(recoveryLink(email, kit), left, y + (rowH - side) / 2, side, 6);
    const double hintY = y + (rowH - hint->height()) / 2;
    page.push_back([=](QPainter &p) {
        box(p);
        hint->draw(p, left + side + 20, hintY);
    });

    auto warning = block(texts.warning, Face::regular, 8, kWarning, width);
    const double warningY = kA4Height - margin - warning->height();
    page.push_back([=](QPainter &p) { warning->draw(p, left, warningY); });
    return {std::move(page)};
}

} // namespace

// ---- Public interface ----

PaperTexts paperTexts(const AppLocalizations &t)
{
    PaperTexts texts;
    texts.title = t.paperTitle();
    texts.subtitle = t.paperSubtitle();
    texts.warning = t.paperWarning();
    texts.generatedOn = t.paperGeneratedOn();
    texts.columns = {t.fieldName(), t.paperColIdentifier(), t.paperColSecret(), t.paperColDetail()};
    // The labels of the item screens (categoryLabel), in ItemType order.
    texts.typeLabels = {t.categorySsh(), t.categoryMail(), t.categoryWeb(), t.categoryKeys(),
                        t.categoryToken(), t.categoryCrypto(), t.categoryNote()};
    texts.recoveryTitle = t.paperRecoveryTitle();
    texts.recoveryBody = t.paperRecoveryBody();
    texts.recoveryNoKit = t.paperRecoveryNoKit();
    texts.kitTitle = t.recoveryKitTitle();
    texts.kitIntro = t.recoveryKitIntro();
    texts.qrHint = t.paperQrHint();
    const AppLocalizations *table = &t;
    texts.pageLabel = [table](int page, int count) { return table->paperPage(page, count); };
    texts.localeName = t.canonicalLocale();
    texts.keyOnly = t.paperKeyOnly();
    return texts;
}

std::shared_ptr<const PaperFonts> PaperFonts::builtInSet()
{
    static const auto set = [] {
        auto fonts = std::make_shared<PaperFonts>();
        fonts->regular = fonts->bold = {QStringLiteral("Helvetica")};
        fonts->mono = fonts->monoBold = {QStringLiteral("Courier")};
        fonts->builtIn = true;
        return std::shared_ptr<const PaperFonts>(std::move(fonts));
    }();
    return set;
}

std::shared_ptr<const PaperFonts> PaperFonts::loadFrom(const QString &fontRoot)
{
    std::vector<int> ids;
    for (const FontFile &file : kFontFiles) {
        const QString path = fontRoot + QLatin1Char('/') + QLatin1String(file.path);
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(file.family))) {
            logLine(std::string("paper: font ") + file.path + " unavailable; using the built-in fonts");
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
            for (int loaded : ids)
                QFontDatabase::removeApplicationFont(loaded);
            return builtInSet();
        }
        ids.push_back(id);
    }
    auto fonts = std::make_shared<PaperFonts>();
    const QString sc = QStringLiteral("Noto Sans CJK SC");
    fonts->regular = fonts->bold = {QStringLiteral("Noto Sans"), sc};
    fonts->mono = fonts->monoBold = {QStringLiteral("Noto Sans Mono"), sc};
    return fonts;
}

QCoro::Task<std::shared_ptr<const PaperFonts>> PaperFonts::load()
{
    FontCache &cache = fontCache();
    if (cache.loaded) {
        // A copy: QCoro moves from any non-const lvalue handed to co_return.
        std::shared_ptr<const PaperFonts> shared = cache.loaded;
        co_return shared;
    }
    if (!cache.pending)
        cache.pending = QtConcurrent::run([] { return loadFrom(QLatin1String(kSystemFontRoot)); });
    QFuture<std::shared_ptr<const PaperFonts>> pending = *cache.pending;
    std::shared_ptr<const PaperFonts> fonts = co_await pending;
    // A failed load is not kept: the next call tries again.
    if (!fonts->builtIn && !cache.loaded)
        cache.loaded = fonts;
    cache.pending.reset();
    co_return fonts;
}

QString recoveryLink(const std::optional<QString> &email, const std::optional<QString> &kit)
{
    const auto encode = [](const QString &value) {
        static constexpr char hex[] = "0123456789ABCDEF";
        QByteArray utf8 = value.toUtf8();
        QString out;
        out.reserve(utf8.size() * 3);
        for (const char ch : std::as_const(utf8)) {
            const auto c = static_cast<unsigned char>(ch);
            const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                || c == '.' || c == '_' || c == '~';
            if (unreserved) {
                out += QLatin1Char(char(c));
            } else if (c == ' ') {
                out += QLatin1Char('+');
            } else {
                out += QLatin1Char('%');
                out += QLatin1Char(hex[c >> 4]);
                out += QLatin1Char(hex[c & 15]);
            }
        }
        wipe(utf8);
        return out;
    };
    QStringList query;
    if (email && !email->isEmpty())
        query << QStringLiteral("email=") + encode(*email);
    if (kit && !kit->isEmpty())
        query << QStringLiteral("kit=") + encode(*kit);
    QString link = QStringLiteral("corvane://recover");
    if (!query.isEmpty())
        link += QLatin1Char('?') + query.join(QLatin1Char('&'));
    for (QString &part : query)
        wipeIfSole(part);
    return link;
}

QString stamp(const PaperTexts &texts, const QDateTime &localTime, bool withTime)
{
    if (auto text = formatStamp(texts.localeName, localTime, withTime))
        return *text;
    if (auto text = formatStamp(l10n::intlDefaultLocale(), localTime, true))
        return *text;
    return localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

PaperRow paperRow(const ItemData &item, const PaperTexts &texts)
{
    const auto f = [&item](const char *key) { return item.field(QLatin1String(key)); };
    PaperRow row;
    row.name = item.name.isEmpty() ? texts.typeLabel(item.type) : item.name;
    for (const char *key : {"username", "email", "login", "service", "address"}) {
        row.identifier = f(key);
        if (!row.identifier.isEmpty())
            break;
    }
    switch (item.type) {
    case ItemType::sshKey: {
        // The private key is never printed.
        const QString passphrase = f("passphrase");
        row.secret = passphrase.isEmpty() ? texts.keyOnly : passphrase;
        break;
    }
    case ItemType::apiToken:
        row.secret = f("token");
        break;
    case ItemType::cryptoWallet: {
        const QString pin = f("pin");
        row.secret = joinNonEmpty({pin.isEmpty() ? QString() : texts.pinLabel + QLatin1Char(' ') + pin, f("seed_phrase")},
                                  QStringLiteral("\n"));
        break;
    }
    case ItemType::secureNote:
        row.secret = f("body");
        break;
    case ItemType::sshServer:
    case ItemType::emailAccount:
    case ItemType::website:
        row.secret = f("password");
        break;
    }
    QStringList detail;
    for (const char *key : {"url", "host", "server_in", "network"})
        detail << f(key);
    detail << shortPublicKey(f("public_key"));
    const QString port = f("port");
    if (!port.isEmpty() && port != QLatin1String("22"))
        detail << QLatin1Char(':') + port;
    const QString totp = f("totp");
    if (!totp.isEmpty())
        detail << QStringLiteral("TOTP ") + totp;
    row.detail = joinNonEmpty(detail, QStringLiteral(" "));
    return row;
}

QCoro::Task<SecretBytes> buildPaperVaultPdf(std::optional<QString> email, std::vector<ItemData> items,
                                            std::optional<QString> kit, PaperTexts texts,
                                            std::shared_ptr<const PaperFonts> fonts)
{
    const QString stampText = stamp(texts, QDateTime::currentDateTime(), true);
    if (!fonts) {
        auto loading = PaperFonts::load();
        fonts = co_await std::move(loading);
    }
    // Laying out and writing a large vault takes a while: it runs on a worker, and the
    // window stays responsive. One composer lays the pages out and then paints their
    // header and footer, once the page count is known.
    auto render = [email = std::move(email), items = std::move(items), kit = std::move(kit), texts = std::move(texts),
                   fonts, stampText]() {
        std::shared_ptr<PaperVaultComposer> composer;
        auto bytes = std::make_shared<SecretBytes>(writePdf(
            texts.title,
            [&](QPaintDevice *device) {
                composer = std::make_shared<PaperVaultComposer>(device, *fonts, texts, email, stampText);
                return composer->compose(items, email, kit);
            },
            [&](QPainter &p, QPaintDevice *, int page, int count) { composer->decorate(p, page, count); }));
        return bytes;
    };
    std::shared_ptr<SecretBytes> bytes = co_await runInWorker(QThreadPool::globalInstance(), std::move(render));
    co_return std::move(*bytes);
}

QCoro::Task<SecretBytes> buildRecoveryKitPdf(std::optional<QString> email, QString kit, PaperTexts texts,
                                             std::shared_ptr<const PaperFonts> fonts)
{
    const QString stampText = stamp(texts, QDateTime::currentDateTime(), false);
    if (!fonts) {
        auto loading = PaperFonts::load();
        fonts = co_await std::move(loading);
    }
    auto render = [email = std::move(email), kit = std::move(kit), texts = std::move(texts), fonts, stampText]() {
        return std::make_shared<SecretBytes>(writePdf(
            texts.kitTitle,
            [&](QPaintDevice *device) { return composeKit(device, *fonts, texts, email, kit, stampText); }, {}));
    };
    std::shared_ptr<SecretBytes> bytes = co_await runInWorker(QThreadPool::globalInstance(), std::move(render));
    co_return std::move(*bytes);
}

void savePdf(const SecretBytes &pdf, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError("cannot create the file: " + file.errorString().toStdString());
    // The document holds secrets: readable by its owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(reinterpret_cast<const char *>(pdf.data()), qint64(pdf.size())) != qint64(pdf.size())) {
        const std::string why = file.errorString().toStdString();
        file.cancelWriting();
        throw IoError("cannot write the file: " + why);
    }
    if (!file.commit())
        throw IoError("cannot complete the file: " + file.errorString().toStdString());
}

} // namespace corvane
