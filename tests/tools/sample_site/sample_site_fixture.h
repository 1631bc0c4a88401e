#pragma once
// The small sample site, made once for all tests of the executable into a
// temporary folder, and the index read back from it.
#include "base/sightline_index_read.h"
#include "tools/sample_site/sample_site_options.h"

#include <QString>

#include <memory>

namespace sitetest {

// The folder of the small site ("" when making it failed: the first test
// that asks reports the reason).
QString smallSite();
QString makeError();
sample::SampleSiteOptions smallOptions();

// Makes a small site into `dir`; false with the reason.
bool makeSite(const QString &dir, QString *error);

// Reads an index or project document from the small site; collects the
// reader's error messages.
struct ReadIndex
{
    std::unique_ptr<sightlineIndexRead> reader;
    bool ok = false;
    QStringList errors;
};
ReadIndex readIndex(const QString &fileName);

} // namespace sitetest
