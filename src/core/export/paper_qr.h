#pragma once
// The QR code element of both documents: a recovery link drawn as a framed square.

#include "core/export/paper_layout.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace corvane::paper {

// The module matrix of a QR code (level M, the smallest version that holds the text). The
// code of a recovery link spells the key: every copy of it is zeroed.
class QrModules {
public:
    explicit QrModules(const QString &text);
    ~QrModules();
    QrModules(const QrModules &) = delete;
    QrModules &operator=(const QrModules &) = delete;

    // Dark modules as one path, a rectangle per run of a row, so no seams show between them.
    void draw(QPainter &p, const QRectF &area) const;

private:
    int m_size = 0;
    std::vector<std::uint8_t> m_dark;
};

// A framed square box holding the QR code of `link`.
PageOp qrBox(const QString &link, double x, double y, double side, double padding);

} // namespace corvane::paper
