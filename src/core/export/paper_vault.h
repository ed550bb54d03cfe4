#pragma once
// The two documents that keep a vault on paper, as PDF: the paper vault (every item in
// clear, grouped by type, then a recovery page with a QR code) and the recovery kit (one page
// with a recovery key in its 13 groups and its QR code). Also the recovery link that both QR
// codes hold, and savePdf(), which writes a finished document to a file.
//
// The documents hold secrets by design: the PDF bytes live in SecretBytes, nothing here
// logs a text of a document, and buffers this code owns are zeroed once they have served.

#include "core/crypto/bytes.h"
#include "core/vault/models.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AppLocalizations;

// Page size of both documents: A4 portrait, in points.
inline constexpr double kA4Width = 595.28;
inline constexpr double kA4Height = 841.89;

// The texts of one document in one language. Plain texts: nothing in them is markup.
struct PaperTexts {
    QString title;
    QString subtitle;
    QString warning;
    QString generatedOn;
    std::array<QString, 4> columns; // name, identifier, secret, detail
    std::array<QString, 7> typeLabels; // by ItemType
    QString recoveryTitle;
    QString recoveryBody;  // with a new kit
    QString recoveryNoKit; // without one
    QString kitTitle;
    QString kitIntro;
    QString qrHint;
    std::function<QString(int page, int pageCount)> pageLabel;
    QString localeName; // the catalogue's language, for dates
    QString keyOnly;
    QString pinLabel = QStringLiteral("PIN");

    const QString &typeLabel(ItemType type) const { return typeLabels[std::size_t(type)]; }
};

// The texts from `texts`. pageLabel calls into `texts`, which must outlive the result (the
// tables installed by installAppLocalizations live for the whole process).
PaperTexts paperTexts(const AppLocalizations &texts);

// The faces both documents are set in: Qt font families, each list ordered so that later
// families supply the glyphs the first lacks (the Simplified Chinese faces).
struct PaperFonts {
    QStringList regular;
    QStringList bold;
    QStringList mono;
    QStringList monoBold;
    bool builtIn = false; // the fallback set: the system's Helvetica and Courier equivalents

    // The Noto Sans faces, registered once per process and shared. Never fails: when a file
    // cannot be registered the built-in set is answered, and the next call tries again.
    // Concurrent first calls share one registration.
    static QCoro::Task<std::shared_ptr<const PaperFonts>> load();
    // The same from the font files under `fontRoot` (a folder laid out like
    // /usr/share/fonts), without the process-wide cache. Blocking; any thread.
    static std::shared_ptr<const PaperFonts> loadFrom(const QString &fontRoot);
    static std::shared_ptr<const PaperFonts> builtInSet();
};

// corvane://recover?email=..&kit=.. with each parameter only when given and not empty, keys
// and values encoded as URI query components; corvane://recover when neither is.
QString recoveryLink(const std::optional<QString> &email, const std::optional<QString> &kit);

// The generation date printed on the documents, in `texts.localeName`: the numeric date and
// the 24-hour time, or the long date. Falls back to the default language's numeric form.
QString stamp(const PaperTexts &texts, const QDateTime &localTime, bool withTime);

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

// The one-page recovery kit of `kit` (the formatted recovery key).
QCoro::Task<SecretBytes> buildRecoveryKitPdf(std::optional<QString> email, QString kit, PaperTexts texts,
                                             std::shared_ptr<const PaperFonts> fonts = {});

// Writes `pdf` to `path` through a temporary file that replaces it only when complete, so
// a failed write (a full disk, no permission) never leaves a truncated document; readable
// by the owner only. Throws IoError.
void savePdf(const SecretBytes &pdf, const QString &path);

} // namespace corvane
