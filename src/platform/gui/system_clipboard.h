#pragma once
// The system clipboard behind the Clipboard interface (QClipboard; needs a QGuiApplication).

#include "platform/clipboard.h"

#include <QString>
#include <memory>

class QMimeData;

namespace corvane {

// The application's clipboard (QGuiApplication::clipboard()).
std::unique_ptr<Clipboard> makeSystemClipboard();

// The mime data that setSecretText() puts on the system clipboard: the text and the marks of
// this platform. The caller owns it.
QMimeData *makeSecretMimeData(const QString &text);

inline constexpr const char *kKdePasswordHintFormat = "x-kde-passwordManagerHint";

} // namespace corvane
