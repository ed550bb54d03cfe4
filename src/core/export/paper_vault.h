#pragma once
// The two documents that keep a vault on paper, as PDF: the paper vault (every item in
// clear, grouped by type, then a recovery page with a QR code) and the recovery kit (one page
// with a recovery key in its 13 groups and its QR code, recovery_kit.h). Also the recovery
// link that both QR codes hold, and savePdf(), which writes a finished document to a file.
// Their texts (paper_texts.h) and faces (paper_fonts.h) come with this header.
//
// The documents hold secrets by design: the PDF bytes live in SecretBytes, nothing here
// logs a text of a document, and buffers this code owns are zeroed once they have served.
// The page layout they share is in paper_layout.h, paper_qr.h and pdf_writer.h.

#include "core/crypto/bytes.h"
#include "core/export/paper_fonts.h"
#include "core/export/paper_texts.h"
#include "core/export/recovery_kit.h"
#include "core/vault/models.h"

#include "core/base/task.h"
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// Page size of both documents: A4 portrait, in points.
inline constexpr double kA4Width = 595.28;
inline constexpr double kA4Height = 841.89;

// corvane://recover?email=..&kit=.. with each parameter only when given and not empty, keys
// and values encoded as URI query components; corvane://recover when neither is.
QString recoveryLink(const std::optional<QString> &email, const std::optional<QString> &kit);

// The four cells of an item's row in the paper vault.
struct PaperRow {
    QString name;
    QString identifier;
    QString secret;
    QString detail;
};
PaperRow paperRow(const ItemData &item, const PaperTexts &texts);

// The paper vault of `items` (every item, trashed ones included, in any order). `kit` is a
// recovery key just made for this document, or none. `fonts` defaults to PaperFonts::load().
// Throws IoError when the PDF writer fails.
QCoro::Task<SecretBytes> buildPaperVaultPdf(std::optional<QString> email, std::vector<ItemData> items,
                                            std::optional<QString> kit, PaperTexts texts,
                                            std::shared_ptr<const PaperFonts> fonts = {});

// Writes `pdf` to `path` through a temporary file that replaces it only when complete, so
// a failed write (a full disk, no permission) never leaves a truncated document; readable
// by the owner only. Throws IoError.
void savePdf(const SecretBytes &pdf, const QString &path);

} // namespace corvane
