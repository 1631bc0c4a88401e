/*
 * Makes the small sample site once per test process into a temporary folder, and reads documents
 * back from it. made() keeps one static MadeSite. The first call to smallSite() or makeError()
 * runs makeSite() and records either success or a reason. Later calls reuse that outcome and never
 * retry. readIndex() reads a file of that folder into a new reader and gathers the reader's error
 * signals into the returned ReadIndex.
 */
#include "tests/tools/sample_site/sample_site_fixture.h"

#include "tools/sample_site/sample_site_maker.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

namespace sitetest {

namespace {

struct MadeSite
{
    QTemporaryDir dir;
    QString error;
    bool made = false;
};

MadeSite &made()
{
    static MadeSite site;
    // A recorded error blocks any retry, so a failure without a reason gets placeholder text
    // below.
    if (!site.made && site.error.isEmpty()) {
        if (makeSite(site.dir.path(), &site.error))
            site.made = true;
        else if (site.error.isEmpty())
            site.error = QStringLiteral("unknown failure");
    }
    return site;
}

} // namespace

sample::SampleSiteOptions smallOptions()
{
    sample::SampleSiteOptions options = sample::SampleSiteOptions::small();
    options.quiet = true;
    return options;
}

bool makeSite(const QString &dir, QString *error)
{
    sample::SampleSiteMaker maker(smallOptions());
    if (maker.make(dir))
        return true;
    *error = maker.errorString();
    return false;
}

QString smallSite()
{
    // An empty path signals failure; makeError() then holds the reason.
    return made().made ? made().dir.path() : QString();
}

QString makeError()
{
    return made().error;
}

ReadIndex readIndex(const QString &fileName)
{
    ReadIndex result;
    result.reader = std::make_unique<sightlineIndexRead>();
    QObject::connect(result.reader.get(), &sightlineIndexRead::error,
                     [&result](const QString &title, const QString &body) { result.errors << title + ": " + body; });
    const QString path = QDir(smallSite()).filePath(fileName);
    QFile file(path);
    // An unopenable file returns ok false and an empty error list.
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.readAll();
    char *data = new char[size_t(bytes.size())];
    std::copy(bytes.begin(), bytes.end(), data);
    result.ok = result.reader->read(data, bytes.size(), path);
    // The handler refers to this frame's result: no later report may reach it.
    QObject::disconnect(result.reader.get(), nullptr, nullptr, nullptr);
    return result;
}

} // namespace sitetest
