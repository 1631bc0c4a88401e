/*
 * Base defaults: open reports success without opening anything, and close does nothing.
 */
#include "cairn/data_source.h"

namespace cn {

DataSource::DataSource(const QString &location, QObject *parent) : QObject(parent), m_location(location) {}

DataSource::~DataSource() = default;

bool DataSource::open(bool)
{
    return true;
}

void DataSource::close() {}

} // namespace cn
