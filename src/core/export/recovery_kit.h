#pragma once
// The recovery kit: one page with a recovery key in its 13 groups and its QR code, as PDF.
// The document holds the key by design: its bytes live in SecretBytes.

#include "core/crypto/bytes.h"
#include "core/export/paper_fonts.h"
#include "core/export/paper_texts.h"

#include "core/base/task.h"
#include <QString>
#include <memory>
#include <optional>

namespace corvane {

// The one-page recovery kit of `kit` (the formatted recovery key). `fonts` defaults to
// PaperFonts::load(). Throws IoError when the PDF writer fails.
QCoro::Task<SecretBytes> buildRecoveryKitPdf(std::optional<QString> email, QString kit, PaperTexts texts,
                                             std::shared_ptr<const PaperFonts> fonts = {});

} // namespace corvane
