#pragma once
// The faces the documents are set in, found once per process.

#include "core/base/task.h"
#include <QString>
#include <QStringList>
#include <memory>

namespace corvane {

// The faces both documents are set in: Qt font families, each list ordered so that later
// families supply the glyphs the first lacks (the Simplified Chinese faces).
struct PaperFonts {
    QStringList regular;
    QStringList bold;
    QStringList mono;
    QStringList monoBold;
    bool builtIn = false; // the fallback set: the system's Helvetica and Courier equivalents

    // Where the program carries its faces: the resource bundle made from assets/fonts/noto.
    static const QString kAssetFolder;

    // The Noto Sans faces from kAssetFolder, registered once per process and shared. Never
    // fails: when a face cannot be registered the built-in set is answered (and logged), and
    // the next call tries again. Concurrent first calls share one registration.
    static QCoro::Task<std::shared_ptr<const PaperFonts>> load();
    // The same from the "<name>.ttf" files in `folder`, without the process-wide cache.
    // Blocking; any thread.
    static std::shared_ptr<const PaperFonts> loadFrom(const QString &folder);
    static std::shared_ptr<const PaperFonts> builtInSet();
};

} // namespace corvane
