#pragma once
// The system clipboard, as the model uses it: put a secret on it, and empty it again. The
// interface needs no GUI module, so the application model can hold it; the QClipboard
// implementation lives in platform/gui/system_clipboard and tests pass a fake.
//
// A secret is marked for clipboard managers and the system's clipboard history so that they
// neither keep nor sync it: on Linux the KDE hint "x-kde-passwordManagerHint" = "secret"
// (honoured by Klipper and most other managers), on Windows the registered formats
// "ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory" = 0 and
// "CanUploadToCloudClipboard" = 0.

#include <QString>
#include <memory>

namespace corvane {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content with `text`, marked as a secret.
    virtual void setSecretText(const QString &text) = 0;
    // Replaces the clipboard's content with an empty text, whatever it holds.
    virtual void clear() = 0;
};

} // namespace corvane
