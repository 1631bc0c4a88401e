#pragma once
// Reads an index, and derives from it what a load would otherwise compute on
// the GUI thread (the neighbour graph of the active strip, the time filter),
// on a worker thread of its own: a large index neither freezes the window
// nor holds up CLOSE. A newer start or cancel() discards the read under way;
// its worker is never waited for and frees its result itself.
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

#include "src/neighbour_graph.h"

class sightlineIndexRead;
class scene_time_filter;

struct prepared_index
{
    prepared_index();
    ~prepared_index();

    // Lives on the GUI thread once delivered; its process-wide values are
    // not yet published (sightlineIndexRead::publishSettings).
    std::unique_ptr<sightlineIndexRead> reader;
    bool ok = false;
    // What the reader reported (title, body), in order.
    QVector<QPair<QString, QString>> errors;
    // Of the strip that becomes active (the bottom one when it exists).
    std::vector<photo_neighbours> neighbours;
    std::unique_ptr<scene_time_filter> timeFilter;
};

class scene_index_loader : public QObject
{
    Q_OBJECT

public:
    using Delivery = std::function<void(const std::shared_ptr<prepared_index> &)>;

    explicit scene_index_loader(QObject *parent = nullptr);
    ~scene_index_loader() override;

    // Takes ownership of bytes (new[]). done runs on this object's thread
    // once the read is over, unless a newer start or cancel() came first.
    void start(char *bytes, int size, const QString &location, int timeFilterSteps, Delivery done);
    void cancel();
    // A started read has not been delivered yet.
    bool busy() const { return bool(_job); }
    // Workers of any loader still running in the process (abandoned ones too).
    static int running();
    // Frees an index no longer wanted on a thread of its own: a large one
    // takes long enough to free to hold CLOSE up.
    static void discard(std::shared_ptr<prepared_index> index);

private:
    struct Job;
    // The worker's wake-up: takes the result it left under the lock.
    Q_INVOKABLE void deliver();

    std::shared_ptr<Job> _job;
};
