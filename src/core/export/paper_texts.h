#pragma once
// The texts of the documents in the user's language, and the date they print.

#include "core/vault/models.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstddef>
#include <functional>

namespace corvane {

class AppLocalizations;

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

// The generation date printed on the documents, in `texts.localeName`: the numeric date and
// the 24-hour time, or the long date. Falls back to the default language's numeric form.
QString stamp(const PaperTexts &texts, const QDateTime &localTime, bool withTime);

} // namespace corvane
