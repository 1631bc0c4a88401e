#include "src/scene_index_loader.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "base/sightline_index_read.h"
#include "src/scene_time_filter.h"

namespace {

std::atomic<int> runningWorkers{0};
// Guards every job's receiver and result: a worker leaves its result only
// while the loader that started it still wants it (and still exists). The
// result crosses threads under this lock rather than inside the posted
// wake-up, so that the hand-off is ordered for every checker, not only
// through Qt's own queue locking.
std::mutex receiverMutex;

int stripOf(const PhotoCollection &record)
{
    return int(record.thumbnailBarSide()) == 1 ? 1 : 0;
}

// The photos of the strip at position, in the order the scene adds them:
// record by record, one per camera.
template <class Visit>
void forEachPhoto(const sightlineIndex &index, int position, Visit visit)
{
    for (int r = 0; r < index.collectionCount(); ++r) {
        const PhotoCollection &record = index.collection(r);
        if (stripOf(record) != position)
            continue;
        for (int k = 0; k < record.cameraCount(); ++k)
            visit(record, k);
    }
}

void derive(const sightlineIndex &index, int timeFilterSteps, prepared_index &prepared)
{
    bool stripUsed[2] = {false, false};
    for (int r = 0; r < index.collectionCount(); ++r)
        stripUsed[stripOf(index.collection(r))] = true;
    QStringList times[2];
    for (int p = 0; p < 2; ++p)
        forEachPhoto(index, p, [&](const PhotoCollection &record, int k) {
            times[p].append(record.time(record.cameraShot(k)));
        });
    prepared.timeFilter.reset(new scene_time_filter(times[0], times[1], timeFilterSteps));

    if (!stripUsed[0] && !stripUsed[1])
        return;
    QVector<qvx::Shotf> cameras;
    QVector<int> sems;
    forEachPhoto(index, stripUsed[0] ? 0 : 1, [&](const PhotoCollection &record, int k) {
        cameras.append(record.camera(k));
        sems.append(record.sem(record.cameraShot(k)));
    });
    prepared.neighbours = build_neighbour_graph(cameras, sems);
}

std::shared_ptr<prepared_index> prepare(char *bytes, int size, const QString &location, int timeFilterSteps)
{
    auto prepared = std::make_shared<prepared_index>();
    prepared->reader.reset(new sightlineIndexRead());
    sightlineIndexRead &reader = *prepared->reader;
    reader.deferSettings();
    const QMetaObject::Connection reporting = QObject::connect(
        &reader, &sightlineIndexRead::error, [&](const QString &title, const QString &body) {
            prepared->errors.append({title, body});
        });
    prepared->ok = reader.read(bytes, size, location);
    QObject::disconnect(reporting);
    if (!prepared->ok)
        return prepared;
    try {
        derive(reader, timeFilterSteps, *prepared);
    } catch (const std::bad_alloc &) {
        // An index too large for the memory at hand is one that cannot be read.
        prepared->ok = false;
        prepared->errors.append({QStringLiteral("Wrong file format"), QStringLiteral("Failed to parse index file!")});
    }
    return prepared;
}

} // namespace

prepared_index::prepared_index() = default;
prepared_index::~prepared_index() = default;

struct scene_index_loader::Job
{
    scene_index_loader *receiver; // guarded by receiverMutex
    std::shared_ptr<prepared_index> result; // guarded by receiverMutex
    Delivery done;
};

scene_index_loader::scene_index_loader(QObject *parent)
    : QObject(parent)
{
}

scene_index_loader::~scene_index_loader()
{
    cancel();
}

int scene_index_loader::running()
{
    return runningWorkers.load();
}

void scene_index_loader::discard(std::shared_ptr<prepared_index> index)
{
    if (!index)
        return;
    // Owned by no thread, the reader may go on any.
    if (index->reader)
        index->reader->moveToThread(nullptr);
    ++runningWorkers;
    std::thread([index = std::move(index)]() mutable {
        index.reset();
        --runningWorkers;
    }).detach();
}

void scene_index_loader::start(char *bytes, int size, const QString &location, int timeFilterSteps, Delivery done)
{
    cancel();
    auto job = std::make_shared<Job>();
    job->receiver = this;
    job->done = std::move(done);
    _job = job;
    QThread *home = thread();
    ++runningWorkers;
    std::thread([job, bytes, size, location, timeFilterSteps, home] {
        std::shared_ptr<prepared_index> prepared = prepare(bytes, size, location, timeFilterSteps);
        {
            const std::lock_guard<std::mutex> lock(receiverMutex);
            if (scene_index_loader *receiver = job->receiver) {
                prepared->reader->moveToThread(home);
                job->result = std::move(prepared);
                QMetaObject::invokeMethod(receiver, "deliver", Qt::QueuedConnection);
            }
        }
        // Unwanted: the result goes here, on the thread that made it.
        prepared.reset();
        --runningWorkers;
    }).detach();
}

void scene_index_loader::cancel()
{
    if (!_job)
        return;
    std::shared_ptr<prepared_index> dropped;
    {
        const std::lock_guard<std::mutex> lock(receiverMutex);
        _job->receiver = nullptr;
        dropped = std::move(_job->result);
    }
    _job.reset();
    discard(std::move(dropped));
}

void scene_index_loader::deliver()
{
    std::shared_ptr<prepared_index> index;
    {
        const std::lock_guard<std::mutex> lock(receiverMutex);
        if (_job)
            index = std::move(_job->result);
    }
    if (!index)
        return; // a wake-up for a read cancelled after it was posted
    const std::shared_ptr<Job> job = std::move(_job);
    job->done(index);
}
