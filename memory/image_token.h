#pragma once
// One image file at one resolution level, cached through an ImageFormat picked
// from the file's extension (".jpg" or ".dds", any case).
#include "memory/base_token.h"
#include "memory/image_format.h"

#include <QString>

#include <atomic>
#include <memory>

class ImageToken : public BaseToken
{
    Q_OBJECT
public:
    ImageToken(const QString &fileName, int level, QObject *parent = nullptr);
    ~ImageToken() override;

    bool loadRAM() override;
    bool failedForGood() const override;
    bool unavailable() const override { return m_failed.load(std::memory_order_acquire); }
    bool loadGPU() override;
    bool dropRAM() override;
    bool dropGPU() override;
    uchar *RAMdata() override;
    uint GPUtexture() override;
    int size() override;
    bool onGPU() const override { return m_onGPU.load(std::memory_order_acquire); }

    QString fileName() const { return m_fileName; }
    int level() const { return m_level; }

signals:
    void aspectChanged(float aspect);

private:
    std::atomic<bool> m_onGPU{false};
    std::atomic<bool> m_failed{false}; // the last load failed
    std::unique_ptr<ImageFormat> m_format;
    int m_level;
    QString m_fileName;
};
