#pragma once
// Qt's PDF writer, set up for both documents: A4 portrait without margins at kDpi, the
// output kept in memory that is zeroed (the documents hold secrets), and two fix-ups of
// what the writer leaves out: the exact A4 page box and an author entry.

#include "core/crypto/bytes.h"
#include "core/export/paper_layout.h"

#include <QString>
#include <functional>
#include <vector>

namespace corvane::paper {

// Lays a document out against the writer (text is measured on it), then paints its pages.
// `decorate` paints what every page carries (header, footer) knowing the page count; it may
// be empty. Throws IoError when the writer fails.
SecretBytes writePdf(const QString &title, const std::function<std::vector<Page>(QPaintDevice *)> &compose,
                     const std::function<void(QPainter &, QPaintDevice *, int page, int count)> &decorate);

} // namespace corvane::paper
