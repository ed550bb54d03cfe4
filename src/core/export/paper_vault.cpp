/*
 * Builds the paper vault PDF and saves it. paperRow reduces each item to four texts, and
 * recoveryLink builds the percent-encoded recovery address. PaperVaultComposer lays the items out
 * as one table per type and then a recovery section, collecting page operations in a PageFlow.
 * buildPaperVaultPdf loads the fonts if none were given, then runs layout and writing on a worker
 * thread. There, writePdf calls the composer's layout before its decoration, which uses the page
 * count. savePdf writes the bytes through a QSaveFile that only its owner can read.
 */
#include "core/export/paper_vault.h"

#include "core/base/errors.h"
#include "core/base/worker.h"
#include "core/export/paper_layout.h"
#include "core/export/paper_qr.h"
#include "core/export/pdf_writer.h"

#include <QFileDevice>
#include <QIODevice>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>

namespace corvane {

using namespace paper;

namespace {

// ---- Rows ----

QString joinNonEmpty(const QStringList &parts, const QString &separator)
{
    // Empty parts are dropped before joining, so {"", "a", "b"} joined with " " gives "a b" and
    // not " a b".
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(separator);
}

// The first two words of a public key line ("ssh-ed25519 AAAA..."), at most 40 characters.
QString shortPublicKey(const QString &key)
{
    // "ssh-ed25519 AAAAC3Nz… user@host" keeps the type and the key data and drops the comment; the
    // result is then cut to 40 characters.
    return key.split(QLatin1Char(' ')).mid(0, 2).join(QLatin1Char(' ')).left(40);
}

// ---- The paper vault ----

constexpr double kPaperMarginX = 36;
constexpr double kPaperMarginY = 30;
// The ratios sum to 9.4, so the first column takes 2.2 / 9.4, about 23.4%, of the text width.
constexpr std::array<double, 4> kColumnRatios = {2.2, 2.2, 2.6, 2.4};
constexpr double kCellPadX = 5;
constexpr double kCellPadY = 4;
// Even an empty row is at least this high.
constexpr double kCellMinHeight = 14;

// Lays the paper vault out: the items by type, each type a table whose rows never break
// through a line, then the recovery section on a page of its own; every page has the
// same header and a numbered footer.
class PaperVaultComposer {
public:
    // The header is measured and drawn from blocks laid out here, once. The same operation is
    // reused on every page, so it must not depend on the page.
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
        // The date and account take whatever the wordmark leaves, less a 16 pt gap, but never less
        // than a third of the width.
        const double metaWidth = std::max(width / 3, width - wordmark->naturalWidth() - 16);
        auto metaBlock = block(meta, Face::regular, 8, kMuted, metaWidth, Qt::AlignRight);
        // The meta block's top is moved so the two baselines meet. If the wordmark's baseline is
        // 12 pt below its top and the meta block's is 6 pt, the meta block starts 6 pt lower.
        const double metaTop = top + wordmark->baseline() - metaBlock->baseline();
        const double rowBottom = std::max(top + wordmark->height(), metaTop + metaBlock->height());
        const double ruleY = rowBottom + 5;
        auto warning = block(texts.warning, Face::regular, 8, kWarning, width);
        // The warning starts below the rule, plus half the rule's width, plus a 5 pt gap.
        const double warningTop = ruleY + 0.5 + 5;
        m_header = [=](QPainter &p) {
            wordmark->draw(p, left, top);
            metaBlock->draw(p, left + width - metaWidth, metaTop);
            hLine(p, left, left + width, ruleY, 1, kRule);
            warning->draw(p, left, warningTop);
        };
        m_bodyTop = warningTop + warning->height() + 14;
        // The footer height is measured on the label for page 1 of 1, before the real count is
        // known; the body's bottom edge reserves that height plus 12 pt.
        const auto sampleFooter = footer(1, 1);
        m_footerHeight = sampleFooter->height();
        m_bodyBottom = kA4Height - kPaperMarginY - m_footerHeight - 12;

        double x = left;
        // Column positions are cumulative, so the last column ends exactly at the right margin.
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
        // Every block is laid out for m_device, so its measurements match the device the pages are
        // painted on.
        return std::make_shared<const TextBlock>(m_device, text, makeFont(m_fonts, face, size, letterSpacing), color,
                                                 width, align, lineGap);
    }

    Block footer(int page, int count) const
    {
        // With no pageLabel set, the footer is an empty block.
        const QString label = m_texts.pageLabel ? m_texts.pageLabel(page, count) : QString();
        return block(label, Face::regular, 8, kMuted, kA4Width - 2 * kPaperMarginX, Qt::AlignRight);
    }

    void decorate(QPainter &p, int page, int count) const
    {
        m_header(p);
        // The footer is laid out again for each page because its label includes the page number
        // and the page count.
        footer(page, count)->draw(p, kPaperMarginX, kA4Height - kPaperMarginY - m_footerHeight);
    }

    std::vector<Page> compose(const std::vector<ItemData> &items, const std::optional<QString> &email,
                              const std::optional<QString> &kit)
    {
        // The body runs from below the header's warning to above the footer on every page, so
        // PageFlow breaks pages within that band.
        PageFlow flow(m_bodyTop, m_bodyBottom);
        const double left = kPaperMarginX;
        const double width = kA4Width - 2 * kPaperMarginX;

        auto title = block(m_texts.title, Face::bold, 20, kInk, width);
        // The title is placed with 3 pt below it and the subtitle with 18 pt, which separates the
        // subtitle from the first table.
        flow.place(title->height() + 3, [=](double y) { return [=](QPainter &p) { title->draw(p, left, y); }; });
        auto subtitle = block(m_texts.subtitle, Face::regular, 10, kMuted, width);
        flow.place(subtitle->height() + 18, [=](double y) { return [=](QPainter &p) { subtitle->draw(p, left, y); }; });

        // The groups come in kAllItemTypes order, and types with no items are left out.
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
        // Items are filtered once per type. Each pair keeps the item's address, so `items` must
        // outlive the result.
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
                // The lower-cased names are wiped once their order has been taken.
                wipeString(k.first);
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
        // The row is as tall as its tallest cell plus the vertical padding, and never shorter than
        // kCellMinHeight.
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
        // The band spans the full text width, and each label is centred vertically within the row
        // height.
        return [=, this](QPainter &p) {
            fillRect(p, QRectF(kPaperMarginX, y, kA4Width - 2 * kPaperMarginX, h), kHeaderBand);
            for (std::size_t c = 0; c < 4; ++c)
                header[c]->draw(p, m_columnX[c] + kCellPadX, y + (h - header[c]->height()) / 2);
        };
    }

    void tableHeader(PageFlow &flow, const Row &header) const
    {
        // The header goes at the cursor on the current page; callers open a new page first when
        // one is needed.
        flow.add(headerRowOp(header, flow.y()));
        flow.advance(rowHeight(header));
    }

    void placeRow(PageFlow &flow, const Row &header, const Row &row) const
    {
        const double h = rowHeight(row);
        const double headerH = rowHeight(header);
        const double left = kPaperMarginX;
        const double right = kA4Width - kPaperMarginX;
        // A row that does not fit here but would fit on a fresh page under the table header is
        // moved there whole, and is never split.
        if (h > flow.room() && h <= flow.pageRoom() - headerH) {
            // Fits on a page of its own: it moves whole to the next one.
            flow.newPage();
            tableHeader(flow, header);
        }
        // This also covers a row that fits where it is. Only a row taller than a page, less the
        // header, gets past this point.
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
        // freshPage tells whether the current page was just opened for this row, which decides
        // between opening a page and forcing a line through.
        bool freshPage = false;
        for (;;) {
            // The padding above and below the segment is taken off first; the lines of each cell
            // must fit in what is left.
            const double avail = flow.room() - 2 * kCellPadY;
            std::array<int, 4> upto = next;
            bool progress = false;
            for (std::size_t c = 0; c < 4; ++c) {
                // Each cell takes lines while the next one still fits. Cells move on
                // independently, so a short cell can finish while a long one continues.
                while (upto[c] < row[c]->lineCount() && row[c]->span(next[c], upto[c] + 1) <= avail)
                    ++upto[c];
                progress = progress || upto[c] > next[c];
            }
            // No cell could take a line. On a page that was already in use, a new page with the
            // header is tried first. On a fresh page, one line per unfinished cell is taken even
            // though it overflows.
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
            // The segment is as tall as the tallest slice plus the padding, but at least
            // kCellMinHeight. For example, slices of 30 and 44 pt give 44 + 8 = 52.
            double segment = 0;
            for (std::size_t c = 0; c < 4; ++c)
                segment = std::max(segment, row[c]->span(next[c], upto[c]));
            segment = std::max(kCellMinHeight, segment + 2 * kCellPadY);
            const double y = flow.y();
            // The starting line of each cell is copied, because `next` moves on before the
            // operation is drawn.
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
            // Every continuation opens a page and repeats the table header; freshPage then allows
            // a single line to be forced through if needed.
            flow.newPage();
            tableHeader(flow, header);
            freshPage = true;
        }
    }

    void placeGroup(PageFlow &flow, ItemType type, const std::vector<const ItemData *> &items) const
    {
        const QLocale locale(m_texts.localeName);
        // The type label is set in capitals using the document language's case rules, in
        // letter-spaced bold.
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
        // groups never yields an empty list, so the first row always exists. The label, the header
        // and the first line of the first row are kept together: if they do not fit, the group
        // starts on a new page.
        const double need = labelH + 5 + rowHeight(header) + std::min(rowHeight(rows.front()), firstLineHeight(rows.front()));
        if (need > flow.room() && !flow.atTop())
            flow.newPage();
        const double y = flow.y();
        // The count sits 6 pt after the label's text, and its top is shifted so its baseline
        // matches the label's.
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
        // An 18 pt gap separates this table from the next group.
        flow.advance(18);
    }

    void placeRecovery(PageFlow &flow, const std::optional<QString> &email, const std::optional<QString> &kit) const
    {
        const double left = kPaperMarginX;
        const double width = kA4Width - 2 * kPaperMarginX;
        // An empty kit counts as no kit: the body text without a kit is shown and no kit box is
        // drawn.
        const bool withKit = kit && !kit->isEmpty();

        auto title = block(m_texts.recoveryTitle, Face::bold, 18, kInk, width);
        flow.place(title->height() + 8, [=](double y) { return [=](QPainter &p) { title->draw(p, left, y); }; });
        auto body = block(withKit ? m_texts.recoveryBody : m_texts.recoveryNoKit, Face::regular, 10, kInk, width, Qt::AlignLeft, 2);
        flow.place(body->height() + 18, [=](double y) { return [=](QPainter &p) { body->draw(p, left, y); }; });

        if (withKit) {
            auto kitTitle = block(m_texts.kitTitle, Face::bold, 11, kKitAccent, width, Qt::AlignLeft, 0, 1);
            flow.place(kitTitle->height() + 6, [=](double y) { return [=](QPainter &p) { kitTitle->draw(p, left, y); }; });
            // The kit box's content sits inside the 1 pt frame plus 12 pt of padding on every
            // side.
            const double inset = 1 + 12;
            std::vector<Block> words;
            // Each dash-separated group of the kit becomes its own word. The groups wrap as whole
            // words, with 8 pt between them and 12 pt between lines.
            for (const QString &group : kit->split(QLatin1Char('-')))
                words.push_back(block(group, Face::monoBold, 16, kInk, kUnbounded));
            auto groups = std::make_shared<const WordFlow>(flowWords(std::move(words), width - 2 * inset, 8, 12));
            // The box's height follows from the wrapped groups; the 8 pt added when it is placed
            // leave a gap below the frame.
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
        // The QR code carries the full link, including the kit when there is one.
        const QString link = recoveryLink(email, withKit ? kit : std::nullopt);
        auto hint = block(m_texts.qrHint, Face::regular, 9, kMuted, width - side - 16);
        // The row is as tall as the larger of the 150 pt code and the hint text, and each of them
        // is centred vertically within it.
        const double rowH = std::max(side, hint->height());
        flow.place(rowH + 12, [=](double y) {
            // The QR matrix is built when the row is placed, not when the page is painted.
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

} // namespace

// Each value is percent-encoded from its UTF-8 bytes. Letters, digits and "-._~" are kept, a space
// becomes "+", and every other byte becomes "%" followed by two upper-case hex digits. For
// example, "a@b" becomes "a%40b".
QString recoveryLink(const std::optional<QString> &email, const std::optional<QString> &kit)
{
    const auto encode = [](const QString &value) {
        static constexpr char hex[] = "0123456789ABCDEF";
        QByteArray utf8 = value.toUtf8();
        QString out;
        out.reserve(utf8.size() * 3);
        for (const char ch : std::as_const(utf8)) {
            const auto c = static_cast<unsigned char>(ch);
            // Every other byte, including each byte of a multi-byte character, is escaped
            // separately: "é" becomes "%C3%A9".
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
        wipeString(utf8);
        return out;
    };
    // Built in one buffer: every temporary holding the key is overwritten before it is freed.
    QString link = QStringLiteral("corvane://recover");
    // A UTF-16 unit encodes to at most three UTF-8 bytes of three characters each, hence nine per
    // unit. The "?email=" and "&kit=" names take 12 of the 16 extra characters, so the link should
    // not need to grow.
    link.reserve(link.size() + 16 + (email ? email->size() * 9 : 0) + (kit ? kit->size() * 9 : 0));
    QChar separator = QLatin1Char('?');
    // The first part added takes "?" and every later one takes "&". The encoded copy is wiped once
    // it has been appended.
    const auto addPart = [&](QLatin1StringView name, const QString &value) {
        QString encoded = encode(value);
        link += separator;
        link += name;
        link += encoded;
        wipeString(encoded);
        separator = QLatin1Char('&');
    };
    if (email && !email->isEmpty())
        addPart(QLatin1StringView("email="), *email);
    if (kit && !kit->isEmpty())
        addPart(QLatin1StringView("kit="), *kit);
    return link;
}

PaperRow paperRow(const ItemData &item, const PaperTexts &texts)
{
    // Fields are looked up by key through ItemData::field.
    const auto f = [&item](const char *key) { return item.field(QLatin1String(key)); };
    PaperRow row;
    row.name = item.name.isEmpty() ? texts.typeLabel(item.type) : item.name;
    // The identifier is the first non-empty field in this order; if all of them are empty, it
    // stays empty.
    for (const char *key : {"username", "email", "login", "service", "address"}) {
        row.identifier = f(key);
        if (!row.identifier.isEmpty())
            break;
    }
    // Only the types listed here set a secret; for any other type the secret stays empty.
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
        // A wallet's secret is "PIN <pin>" and the seed phrase on separate lines, and either part
        // may be missing.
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
    // The date is taken before any waiting, so it records when the export was started.
    const QString stampText = stamp(texts, QDateTime::currentDateTime(), true);
    if (!fonts) {
        // When no fonts are given, they are loaded on the calling thread before the worker starts.
        auto loading = PaperFonts::load();
        fonts = co_await std::move(loading);
    }
    // Laying out and writing a large vault takes a while: it runs on a worker, and the
    // window stays responsive. One composer lays the pages out and then paints their
    // header and footer, once the page count is known.
    auto render = [email = std::move(email), items = std::move(items), kit = std::move(kit), texts = std::move(texts),
                   fonts, stampText]() {
        // The composer is created in the layout callback and used by the decoration callback, so
        // writePdf must call the layout callback first.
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
    // The bytes come back behind a shared_ptr, and the value is moved out into the result.
    std::shared_ptr<SecretBytes> bytes = co_await runInWorker(QThreadPool::globalInstance(), std::move(render));
    co_return std::move(*bytes);
}

void savePdf(const SecretBytes &pdf, const QString &path)
{
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed save
    // leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError("cannot create the file: " + file.errorString().toStdString());
    // The document holds secrets: readable by its owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as a failure: the temporary file is discarded and the error is
    // reported.
    if (file.write(reinterpret_cast<const char *>(pdf.data()), qint64(pdf.size())) != qint64(pdf.size())) {
        const std::string why = file.errorString().toStdString();
        file.cancelWriting();
        throw IoError("cannot write the file: " + why);
    }
    // Committing can still fail, for example when the temporary file cannot be renamed, and that
    // is reported as its own error.
    if (!file.commit())
        throw IoError("cannot complete the file: " + file.errorString().toStdString());
}

} // namespace corvane
