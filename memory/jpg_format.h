#pragma once
// A JPEG photo, local or behind an "http://" URL, always loaded whole: the
// level is ignored. RAM holds the decoded 32-bit pixels (B, G, R, A in memory);
// the texture is RGBA with generated mipmaps where the driver offers them.
#include "memory/image_format.h"

#include <QString>

#include <atomic>
#include <memory>

class QImage;

class JPG : public ImageFormat
{
public:
    explicit JPG(const QString &fileName);
    ~JPG() override;

    int width(int lvl) const override { return m_width.load(std::memory_order_acquire); }
    int height(int lvl) const override { return m_height.load(std::memory_order_acquire); }
    int size(int lvl) const override;
    uchar *data() const override;
    unsigned int texture() const override { return m_tex.load(std::memory_order_acquire); }

    bool load(int lvl) override;
    bool failureIsLasting() const override { return m_lastingFailure; }

    // The most bytes a photo file may have; a larger one fails as it streams.
    static constexpr qint64 kMaxFileBytes = qint64(64) << 20;
    bool unload(int lvl) override;
    bool upload(int lvl) override;
    bool release(int lvl) override;

    // Decodes JPEG (or any picture Qt reads) bytes into the 32-bit layout the
    // texture upload expects; a null image when the bytes do not decode.
    static QImage decode(const char *bytes, int size);

    // The largest picture, in pixels, that a load accepts (16384 x 16384 by
    // default); larger headers fail the load before anything is allocated.
    static qint64 maxPixels() { return s_maxPixels.load(std::memory_order_relaxed); }
    static void setMaxPixels(qint64 pixels) { s_maxPixels.store(pixels, std::memory_order_relaxed); }

private:
    // Every level below the bound texture's first, made on the processor.
    static void uploadMipmaps(const QImage &picture, int internalFormat);
    // The whole file from disk or the server; null when it cannot be had.
    std::unique_ptr<char[]> fetch(int &size);

    QString m_fileName;
    bool m_lastingFailure = true;
    std::atomic<int> m_width{-1};
    std::atomic<int> m_height{-1};
    QImage *m_img = nullptr;
    // The RAM copy's first byte, published for readers on other threads.
    std::atomic<uchar *> m_bits{nullptr};
    std::atomic<unsigned int> m_tex{0};

    static std::atomic<qint64> s_maxPixels;
};
