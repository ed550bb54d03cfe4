#include "core/export/recovery_kit.h"

#include "core/base/worker.h"
#include "core/export/paper_layout.h"
#include "core/export/paper_qr.h"
#include "core/export/paper_vault.h"
#include "core/export/pdf_writer.h"

#include <QDateTime>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <vector>

namespace corvane {

using namespace paper;

namespace {

// The page: wordmark, title and date, the key's groups in a frame, its QR code with the
// hint beside it, and the warning at the foot.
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

} // namespace corvane
