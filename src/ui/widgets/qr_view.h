#pragma once
// The QR code of a text on a white rounded square: byte mode from the UTF-8 bytes, error
// correction M, the smallest fitting version and the best mask (libqrencode). Modules are
// 0xFF0D1624 in both themes; the 12-pixel inner margin is the only quiet zone.

#include "core/base/errors.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <vector>

namespace corvane {

// The text does not fit a QR code (longer than version 40 at level M) or the encoder failed.
class QrEncodeException : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
    const char *typeName() const noexcept override { return "QrEncodeException"; }
};

struct QrMatrix {
    int size = 0;               // modules per side (21 for version 1)
    std::vector<bool> modules;  // row by row, true for dark
    bool dark(int x, int y) const { return modules[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

// Throws QrEncodeException; the message never carries the text (it may be a secret link).
QrMatrix encodeQr(const QByteArray &utf8);

// The squares painted for the dark modules in an inner square of `width`: cell c = width / n,
// each square from (x·c, y·c) to (x·c + c + 0.5, y·c + c + 0.5), so that neighbours overlap
// by half a pixel and no hairline shows between them.
std::vector<QRectF> qrModuleRects(const QrMatrix &matrix, qreal width);

// For assistive technology an image; its owner names it (setAccessibleName) after what the
// code is for.
class QrView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 12;
    static constexpr int kRadius = 12;

    QrView(const QString &data, int size, QWidget *parent = nullptr);

    void setData(const QString &data);
    const QrMatrix &matrix() const { return m_matrix; }
    // False when the text could not be encoded: the view then shows the white square only.
    bool valid() const { return m_matrix.size > 0; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_size;
    QrMatrix m_matrix;
};

} // namespace corvane
