/*
 * Holds the shared resource name and picks a source kind for a location by its case-sensitive
 * scheme prefix.
 */
#include "base/mdata_source.h"

#include "base/mfile_source.h"
#include "base/mhttp_source.h"

MDataSource::MDataSource(const QString &path) : m_path(path) {}

MDataSource *createDataSource(const QString &location)
{
    if (location.startsWith(QLatin1String("http://")))
        return new MHttpSource(location);
    return new MFileSource(location);
}
