#include "core/import/text_decode.h"

#include "core/base/secret_string.h"

#include <QStringDecoder>

#include <algorithm>

namespace corvane {

namespace {

// Stateless: an incomplete sequence at the very end counts as malformed instead of being kept
// for a next chunk that never comes. ConvertInitialBom: a second mark after the one we strip
// is content, not something to drop silently.
constexpr auto kDecoderFlags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;

QString utf16Units(QByteArrayView bytes, bool littleEndian)
{
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0; i < units; ++i) {
        const unsigned lo = littleEndian ? in[2 * i] : in[2 * i + 1];
        const unsigned hi = littleEndian ? in[2 * i + 1] : in[2 * i];
        // Taken as they stand: surrogate pairs combine when shown, lone surrogates stay.
        out[i] = char16_t((hi << 8) | lo);
    }
    return text;
}

} // namespace

void checkImportFileSize(qint64 size)
{
    if (size > kMaxImportFileBytes)
        throw ImportTooLargeException("import file is " + std::to_string(size) + " bytes, more than the "
                                      + std::to_string(kMaxImportFileBytes / (1024 * 1024)) + " MiB accepted");
}

QString decodeImportText(QByteArrayView bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        QStringDecoder lenient(QStringDecoder::Utf8, kDecoderFlags);
        return lenient(bytes.sliced(3));
    }
    if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        return utf16Units(bytes.sliced(2), b[0] == 0xFF);

    QStringDecoder strict(QStringDecoder::Utf8, kDecoderFlags);
    QString text = strict(bytes);
    if (!strict.hasError())
        return text;
    // Not UTF-8: every byte is the character of the same number, which cannot fail.
    return QString::fromLatin1(bytes.data(), bytes.size());
}

bool isWellFormedUtf8(QByteArrayView bytes)
{
    // Decoded in pieces, each cut before a byte that starts a character (anything but a
    // continuation byte), which never splits a sequence: each piece is well-formed exactly
    // when its part of the whole is. One scratch buffer serves every piece and is overwritten
    // at the end, as it held the file's characters.
    constexpr qsizetype kPiece = 64 * 1024;
    const auto continuation = [&](qsizetype i) { return (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80; };
    QStringDecoder strict(QStringDecoder::Utf8, kDecoderFlags);
    QString scratch;
    bool wellFormed = true;
    for (qsizetype start = 0; start < bytes.size() && wellFormed;) {
        const qsizetype limit = std::min(bytes.size(), start + kPiece);
        qsizetype end = limit;
        // A character is at most four bytes; more continuation bytes in a row are malformed
        // wherever the cut falls.
        while (end < bytes.size() && end > limit - 4 && continuation(end))
            --end;
        if (end < bytes.size() && continuation(end))
            end = limit;
        const QByteArrayView piece = bytes.sliced(start, end - start);
        const qsizetype room = strict.requiredSpace(piece.size());
        if (scratch.size() < room)
            scratch.resize(room);
        strict.appendToBuffer(scratch.data(), piece);
        wellFormed = !strict.hasError();
        start = end;
    }
    wipeString(scratch);
    return wellFormed;
}

QString fittedText(QString &&text)
{
    if (!text.isDetached() || text.capacity() <= text.size())
        return std::move(text);
    QString fitted(text.constData(), text.size());
    wipeString(text);
    return fitted;
}

bool isBlankCell(QStringView text) noexcept
{
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace corvane
