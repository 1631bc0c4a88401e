#pragma once
// A DDS file holding a DXT1 mip chain. A local file's header is read (and
// checked) at construction, so the size of every level is known before any
// load; an "http://" one is fetched whole at its first load, and its levels
// are known from then on. A level is read into RAM as it is stored and
// uploaded as a compressed texture.
#include "memory/dds_header.h"
#include "memory/image_format.h"

#include <QString>

#include <atomic>

class DXT1 : public ImageFormat
{
public:
    explicit DXT1(const QString &fileName);
    ~DXT1() override;

    int width(int lvl) const override;
    int height(int lvl) const override;
    int size(int lvl) const override;
    uchar *data() const override { return m_buffer.load(std::memory_order_acquire); }
    unsigned int texture() const override { return m_tex.load(std::memory_order_acquire); }

    bool load(int lvl) override;
    bool failureIsLasting() const override { return m_lastingFailure; }
    bool unload(int lvl) override;
    bool upload(int lvl) override;
    bool release(int lvl) override;

    // Usable levels (-1 when the file could not be read as a DXT1 DDS).
    int levels() const { return m_n; }

private:
    bool hasLevel(int lvl) const { return lvl >= 0 && lvl < m_n; }
    void readHeader();
    bool readHeader(const uchar *head, qint64 available, qint64 length);
    bool loadLocal(int lvl);
    bool loadRemote(int lvl);

    QString m_fileName;
    bool m_remote = false;
    bool m_lastingFailure = true;
    int m_width = -1;
    int m_height = -1;
    int m_n = -1;
    DdsHeader m_header;
    // Atomic: the RAM level's thread fills it, other threads may look.
    std::atomic<uchar *> m_buffer{nullptr};
    std::atomic<unsigned int> m_tex{0};
};
