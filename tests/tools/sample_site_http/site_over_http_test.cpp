// The small sample site served by nginx and opened by the viewer program as
// its host framework opens it: "LOAD http://…" on standard input. The index
// arrives whole, the multiresolution model streams in byte ranges (its
// tables, then single patches), thumbnails and photos follow, and CLOSE ends
// the program cleanly.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "base/sightline_index_read.h"
#include "cairn/crn_format.h"
#include "cairn/range_blocks.h"
#include "tests/support/nginx_server.h"
#include "tests/tools/sample_site_http/access_log.h"
#include "tools/sample_site/sample_site_maker.h"

namespace {

using sitehttp::LogEntry;

const QString kViewer = QStringLiteral(VEDUTA_BINARY_DIR "/src/veduta-viewer");
// Generous bound for the whole site to stream under a loaded software renderer.
const int kStreamWaitMs = 120000;

// Where a local .crn file keeps its tables and patches.
struct CrnLayout
{
    bool ok = false;
    QString why;
    uint64_t fileSize = 0;
    cn::Header header;
    uint64_t firstPatchOffset = 0;
    std::vector<cn::PatchRecord> patches;
};

CrnLayout readCrnLayout(const QString &path)
{
    CrnLayout layout;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        layout.why = file.errorString();
        return layout;
    }
    const QByteArray bytes = file.readAll();
    layout.fileSize = uint64_t(bytes.size());
    cn::Header &header = layout.header;
    if (!cn::parseHeader(bytes.constData(), bytes.size(), header, &layout.why))
        return layout;
    if (header.patch_table_offset >= layout.fileSize) {
        layout.why = QStringLiteral("patch table beyond the end of the file");
        return layout;
    }
    const int tableOffset = int(header.patch_table_offset);
    if (!cn::parsePatchTable(bytes.constData() + tableOffset, bytes.size() - tableOffset, header.patch_count,
                             layout.patches, &layout.why))
        return layout;
    layout.firstPatchOffset = layout.fileSize;
    for (const cn::PatchRecord &patch : layout.patches)
        layout.firstPatchOffset = std::min(layout.firstPatchOffset, patch.byteOffset());
    layout.ok = true;
    return layout;
}

// The header, the patch table or the node index, each read in one piece.
bool isTableRange(const CrnLayout &layout, const LogEntry &entry)
{
    const cn::Header &header = layout.header;
    const uint64_t tableEnd = header.patch_table_offset + uint64_t(header.patch_count) * cn::PATCH_RECORD_SIZE;
    return (entry.first == 0 && entry.last + 1 == uint64_t(cn::HEADER_SIZE))
           || (entry.first == header.patch_table_offset && entry.last + 1 == tableEnd)
           || (entry.first == header.index_offset && entry.last < layout.fileSize);
}

// A patch read alone, or whole aligned blocks of the file.
bool isPatchRange(const CrnLayout &layout, const LogEntry &entry)
{
    const uint64_t a = cn::RangeBlocks::Alignment;
    if (entry.first % a == 0 && ((entry.last + 1) % a == 0 || entry.last + 1 == layout.fileSize))
        return true;
    return std::any_of(layout.patches.begin(), layout.patches.end(), [&entry](const cn::PatchRecord &patch) {
        return entry.first == patch.byteOffset() && entry.last + 1 == patch.byteOffset() + patch.size;
    });
}

// An index of the small site, read from its file as if it came from
// `location` (which the reader resolves the names against).
std::unique_ptr<sightlineIndexRead> readIndex(const QString &path, const QString &location, QStringList *errors)
{
    auto reader = std::make_unique<sightlineIndexRead>();
    QObject::connect(reader.get(), &sightlineIndexRead::error,
                     [errors](const QString &title, const QString &body) { errors->append(title + ": " + body); });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errors->append(file.errorString());
        return reader;
    }
    const QByteArray bytes = file.readAll();
    // The reader takes the array and frees it.
    char *data = new char[size_t(bytes.size())];
    std::copy(bytes.begin(), bytes.end(), data);
    if (!reader->read(data, bytes.size(), location) && errors->isEmpty())
        errors->append(QStringLiteral("read failed"));
    QObject::disconnect(reader.get(), nullptr, nullptr, nullptr);
    return reader;
}

// Server paths of what an index read from its URL names
// ("http://…/./ground/g000.jpg" → "/ground/g000.jpg").
struct NamedPaths
{
    QString index;
    QString model;
    QString map;
    QSet<QString> photos;
    QSet<QString> thumbnails; // JPEG and DDS alike

    QSet<QString> all() const
    {
        QSet<QString> paths = photos + thumbnails;
        paths << index << model << map;
        return paths;
    }
};

NamedPaths namedPaths(const sightlineIndex &index, const QUrl &indexUrl)
{
    const auto pathOf = [](const QString &url) { return QUrl(url).adjusted(QUrl::NormalizePathSegments).path(); };
    NamedPaths named;
    named.index = indexUrl.path();
    named.model = pathOf(index.modelFileName());
    named.map = pathOf(index.mapFileName());
    for (int c = 0; c < index.collectionCount(); ++c) {
        const PhotoCollection &collection = index.collection(c);
        for (int shot = 0; shot < collection.shotCount(); ++shot) {
            named.photos << pathOf(collection.colormapAt(shot));
            named.thumbnails << pathOf(collection.thumbnailAt(shot));
        }
    }
    return named;
}

QSet<QString> requestedPaths(const QVector<LogEntry> &entries)
{
    QSet<QString> paths;
    for (const LogEntry &entry : entries)
        paths << entry.path;
    return paths;
}

class SampleSiteOverHttp : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        site_ = new QTemporaryDir;
        sample::SampleSiteOptions options = sample::SampleSiteOptions::small();
        options.quiet = true;
        sample::SampleSiteMaker maker(options);
        if (!maker.make(site_->path()))
            makeError_ = new QString(maker.errorString());
    }

    static void TearDownTestSuite()
    {
        delete site_;
        site_ = nullptr;
        delete makeError_;
        makeError_ = nullptr;
    }

    void SetUp() override { ASSERT_EQ(makeError_, nullptr) << makeError_->toStdString(); }

    // The site's index as the reader resolves it against `location`.
    static std::unique_ptr<sightlineIndexRead> siteIndex(const QString &file, const QString &location)
    {
        QStringList errors;
        auto index = readIndex(sitePath(file), location, &errors);
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        return index;
    }

    void TearDown() override
    {
        if (viewer_.state() != QProcess::NotRunning) {
            viewer_.kill();
            viewer_.waitForFinished(-1);
        }
    }

    static QString sitePath(const QString &name) { return QDir(site_->path()).filePath(name); }

    void startViewer()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        viewer_.setProcessEnvironment(environment);
        viewer_.start(kViewer, {QStringLiteral("-C")});
        ASSERT_TRUE(viewer_.waitForStarted()) << viewer_.errorString().toStdString();
    }

    // Polls the access log until `done` holds for it; false when the bound
    // passes or the viewer ends first. Waiting on the process keeps its
    // output pipes drained.
    bool waitForLog(const std::function<bool(const QVector<LogEntry> &)> &done)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kStreamWaitMs) {
            if (done(sitehttp::parseAccessLog(server_.accessLog())))
                return true;
            if (viewer_.waitForFinished(250))
                return false;
        }
        return false;
    }

    static QTemporaryDir *site_;
    static QString *makeError_;
    testsupport::NginxServer server_;
    QTemporaryDir config_;
    QProcess viewer_;
};

QTemporaryDir *SampleSiteOverHttp::site_ = nullptr;
QString *SampleSiteOverHttp::makeError_ = nullptr;

TEST_F(SampleSiteOverHttp, IndexNamesTheMultiresolutionModelWithSeveralPatches)
{
    const QString sli = QStringLiteral("site.sli");
    EXPECT_EQ(siteIndex(sli, sitePath(sli))->modelFileName(), sitePath(QStringLiteral("site.crn")));
    const CrnLayout layout = readCrnLayout(sitePath(QStringLiteral("site.crn")));
    ASSERT_TRUE(layout.ok) << layout.why.toStdString();
    // Several patches, all behind the tables and inside the file: a client
    // that streams the model must ask for ranges.
    ASSERT_GT(layout.patches.size(), 1u);
    EXPECT_GE(layout.firstPatchOffset, uint64_t(cn::HEADER_SIZE));
    for (const cn::PatchRecord &patch : layout.patches) {
        EXPECT_GT(patch.size, 0u);
        EXPECT_LE(patch.byteOffset() + patch.size, layout.fileSize);
    }
    // The plain mesh is named only by the other index.
    const QString meshSli = QStringLiteral("site-mesh.sli");
    EXPECT_EQ(siteIndex(meshSli, sitePath(meshSli))->modelFileName(), sitePath(QStringLiteral("site.ply")));
}

TEST_F(SampleSiteOverHttp, ViewerStreamsTheSiteLoadedThroughTheCommandChannel)
{
    ASSERT_TRUE(server_.start(site_->path())) << server_.errorString().toStdString();
    const QUrl indexUrl(server_.url(QStringLiteral("site.sli")));
    const NamedPaths named = namedPaths(*siteIndex(QStringLiteral("site.sli"), indexUrl.toString()), indexUrl);
    EXPECT_EQ(named.model, QStringLiteral("/site.crn"));
    const CrnLayout layout = readCrnLayout(sitePath(QStringLiteral("site.crn")));
    ASSERT_TRUE(layout.ok) << layout.why.toStdString();
    ASSERT_TRUE(std::any_of(named.thumbnails.begin(), named.thumbnails.end(),
                            [](const QString &t) { return t.endsWith(QLatin1String(".dds")); }));

    startViewer();
    viewer_.write(QStringLiteral("LOAD %1\n").arg(indexUrl.toString()).toLocal8Bit());

    const auto streamed = [&](const QVector<LogEntry> &entries) {
        const QSet<QString> paths = requestedPaths(entries);
        const QVector<LogEntry> model = sitehttp::requestsFor(entries, named.model);
        const bool patchArrived = std::any_of(model.begin(), model.end(),
                                              [&](const LogEntry &e) { return isPatchRange(layout, e); });
        return patchArrived && paths.contains(named.thumbnails) && paths.intersects(named.photos);
    };
    const bool arrived = waitForLog(streamed);
    const QStringList lines = server_.accessLog();
    ASSERT_TRUE(arrived) << "viewer state " << viewer_.state() << "; access log:\n"
                         << lines.join('\n').toStdString() << "\nviewer: "
                         << viewer_.readAllStandardError().toStdString();

    viewer_.write("CLOSE\n");
    ASSERT_TRUE(viewer_.waitForFinished(60000));
    EXPECT_EQ(viewer_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer_.exitCode(), 0);

    QStringList unreadable;
    const QVector<LogEntry> entries = sitehttp::parseAccessLog(server_.accessLog(), &unreadable);
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();

    // Only what the index names was asked for, and all of it existed.
    const QSet<QString> requested = requestedPaths(entries);
    for (const QString &path : requested)
        EXPECT_TRUE(named.all().contains(path)) << path.toStdString();
    for (const LogEntry &entry : entries)
        EXPECT_TRUE(entry.status == 200 || entry.status == 206) << entry.path.toStdString() << " " << entry.status;

    // The index and the minimap come whole, once each.
    for (const QString &whole : {named.index, named.map}) {
        const QVector<LogEntry> requests = sitehttp::requestsFor(entries, whole);
        ASSERT_EQ(requests.size(), 1) << whole.toStdString();
        EXPECT_EQ(requests[0].status, 200);
        EXPECT_FALSE(requests[0].hasRange);
    }

    // The model only in ranges: its header first, then its tables or whole single patches.
    const QVector<LogEntry> model = sitehttp::requestsFor(entries, named.model);
    ASSERT_FALSE(model.isEmpty());
    EXPECT_EQ(model[0].first, 0u);
    int patchRanges = 0;
    for (const LogEntry &range : model) {
        ASSERT_TRUE(range.hasRange);
        EXPECT_EQ(range.status, 206);
        EXPECT_EQ(range.bodyBytes, range.last - range.first + 1);
        EXPECT_LT(range.last, layout.fileSize);
        const bool table = isTableRange(layout, range);
        const bool patch = isPatchRange(layout, range);
        EXPECT_TRUE(table || patch) << range.first << "-" << range.last;
        patchRanges += patch ? 1 : 0;
    }
    EXPECT_GE(patchRanges, 1);
    EXPECT_LE(size_t(patchRanges), layout.patches.size() * 2) << "patches fetched over and over";

    // Photos and thumbnails (DDS ones too) whole.
    for (const QString &photo : named.photos + named.thumbnails) {
        for (const LogEntry &request : sitehttp::requestsFor(entries, photo)) {
            EXPECT_FALSE(request.hasRange) << photo.toStdString();
            EXPECT_EQ(request.status, 200) << photo.toStdString();
        }
    }

    const QString out = QString::fromLocal8Bit(viewer_.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(viewer_.readAllStandardError());
    EXPECT_EQ(out.count(QStringLiteral("Message Incoming!!")), 2) << out.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("loading model ") + server_.baseUrl())) << err.toStdString();
}

} // namespace
