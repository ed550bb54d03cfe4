#include "ui/widgets/qr_view.h"

#include "ui/framework/accessible_parts.h"

#include "core/base/log.h"
#include "core/base/secret_string.h"
#include "ui/theme/corvane_theme.h"

#include <QPainter>
#include <cerrno>
#include <memory>
#include <qrencode.h>

namespace corvane {

QrMatrix encodeQr(const QByteArray &utf8)
{
    errno = 0;
    // Version 0 lets the encoder take the smallest version that holds the data; it scores
    // all eight masks by the standard's penalty rules and keeps the best.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) {
        const int err = errno;
        throw QrEncodeException(err == ERANGE ? "text too long for a QR code" : "QR encoding failed");
    }
    QrMatrix m;
    m.size = code->width;
    m.modules.resize(std::size_t(m.size) * std::size_t(m.size));
    for (std::size_t i = 0; i < m.modules.size(); ++i)
        m.modules[i] = (code->data[i] & 0x01) != 0;
    return m;
}

std::vector<QRectF> qrModuleRects(const QrMatrix &matrix, qreal width)
{
    std::vector<QRectF> rects;
    if (matrix.size == 0)
        return rects;
    const qreal c = width / matrix.size;
    for (int y = 0; y < matrix.size; ++y)
        for (int x = 0; x < matrix.size; ++x)
            if (matrix.dark(x, y))
                rects.emplace_back(x * c, y * c, c + 0.5, c + 0.5);
    return rects;
}

QrView::QrView(const QString &data, int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    // An image, named by its owner with what the code is for; never by what it holds (a
    // recovery link, a setup secret).
    setAccessibleRole(this, QAccessible::Graphic);
    setData(data);
}

void QrView::setData(const QString &data)
{
    // The data may be a recovery link: its UTF-8 form is overwritten once encoded.
    QByteArray utf8 = data.toUtf8();
    try {
        m_matrix = encodeQr(utf8);
    } catch (const QrEncodeException &e) {
        m_matrix = {};
        logLine(std::string("qr view: ") + e.what());
    }
    wipeString(utf8);
    update();
}

void QrView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kQrBackground));
    p.drawRoundedRect(QRectF(0, 0, m_size, m_size), kRadius, kRadius);
    p.translate(kMargin, kMargin);
    p.setBrush(QColor::fromRgba(kQrModuleColor));
    for (const QRectF &r : qrModuleRects(m_matrix, m_size - 2 * kMargin))
        p.drawRect(r);
}

} // namespace corvane
