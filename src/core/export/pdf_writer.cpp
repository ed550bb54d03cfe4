#include "core/export/pdf_writer.h"

#include "core/base/errors.h"
#include "core/base/log.h"

#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::paper {

namespace {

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

} // namespace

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

} // namespace corvane::paper
