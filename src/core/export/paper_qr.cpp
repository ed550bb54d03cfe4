/*
 * Encodes a text into a QR module matrix with libqrencode and paints it as one filled path.
 * QrModules keeps only one flag per module and zeroes both the library's buffer and its own copy.
 * qrBox wraps a shared matrix in a page operation that draws a rule frame and places the code
 * inside the padding.
 */
#include "core/export/paper_qr.h"

#include "core/base/log.h"
#include "core/crypto/bytes.h"

#include <QByteArray>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <qrencode.h>

#include <memory>
#include <span>
#include <string>

namespace corvane::paper {

QrModules::QrModules(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    // A version of 0 asks for the smallest symbol that holds the data at error correction level M.
    // A null result means the data could not be encoded; m_size then stays 0 and draw does
    // nothing.
    QRcode *code = QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_M);
    wipeString(utf8);
    if (!code) {
        logLine(std::string("paper: the QR code could not be encoded"));
        return;
    }
    m_size = code->width;
    m_dark.resize(std::size_t(m_size) * std::size_t(m_size));
    // libqrencode stores other flags in each module byte; bit 0 alone means dark.
    for (std::size_t i = 0; i < m_dark.size(); ++i)
        m_dark[i] = code->data[i] & 0x01;
    // The code of a recovery link spells the key.
    zeroBytes(std::span<std::uint8_t>(code->data, m_dark.size()));
    QRcode_free(code);
}

QrModules::~QrModules()
{
    zeroBytes(std::span<std::uint8_t>(m_dark.data(), m_dark.size()));
}

void QrModules::draw(QPainter &p, const QRectF &area) const
{
    if (m_size == 0)
        return;
    // Each module is a square with side width / m_size, so the area is expected to be square.
    const double c = area.width() / m_size;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int y = 0; y < m_size; ++y) {
        int x = 0;
        // Each row is scanned for runs of dark modules. A row 0 1 1 1 0 gives one rectangle, three
        // modules wide, starting at column 1.
        while (x < m_size) {
            if (!m_dark[std::size_t(y) * std::size_t(m_size) + std::size_t(x)]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < m_size && m_dark[std::size_t(y) * std::size_t(m_size) + std::size_t(end)])
                ++end;
            path.addRect(toPx(QRectF(area.x() + x * c, area.y() + y * c, (end - x) * c, c)));
            x = end;
        }
    }
    p.fillPath(path, QColor::fromRgba(kQrModule));
}

PageOp qrBox(const QString &link, double x, double y, double side, double padding)
{
    // The matrix is built once, when the operation is made, and is shared by every copy of the
    // returned operation.
    auto modules = std::make_shared<const QrModules>(link);
    return [modules, x, y, side, padding](QPainter &p) {
        frame(p, QRectF(x, y, side, side), 1, 0, kRule);
        // The modules begin inside the 1 pt frame plus the padding. With a side of 150 and a
        // padding of 6, the code fills a 136 pt square.
        const double inset = 1 + padding;
        modules->draw(p, QRectF(x + inset, y + inset, side - 2 * inset, side - 2 * inset));
    };
}

} // namespace corvane::paper
