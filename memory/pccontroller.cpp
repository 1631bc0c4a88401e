/*
 * Drives a two-level cache, RAM feeding GPU, for pairs of low- and full-resolution photo tokens,
 * turning per-photo priorities into the tokens' new_priority values. Priorities come in two runs
 * over the shared lists, A from _offset_A and B from _offset_B. Each change lists the photo once
 * in _changed; publishChanges writes only those photos and then asks the controller to update,
 * while update rewrites every photo. PublishingHeld defers publishing while it lives, and the
 * level budgets bound how many pixels a JPEG may declare.
 */
#include "memory/pccontroller.h"

#include "memory/image_gpu.h"
#include "memory/image_ram.h"
#include "memory/jpg_format.h"

#include <cassert>
#include <cstring>

// The assertions compare the photo list's int sizes with vector sizes as written.
#pragma GCC diagnostic ignored "-Wsign-compare"

namespace {

// Levels are created with the largest budget and given the real one at once.
constexpr quint64 kInitialCapacity = 2147483647;
// Priority of the low-resolution image under the pointer: above every visibility.
constexpr float kEmphasizedPriority = 1000.0f;
// Priority of the full-resolution image being looked at: above every other
// full-resolution image (at most 0.001) but below visible thumbnails.
constexpr float kActivePriority = 0.005f;
// Full-resolution priorities are the thumbnail's scaled by this, so a visibility of 1 gives 0.001.
constexpr double kFullResolutionShare = 0.001;
// Given to a photo added before any priority is reported for it.
constexpr float kUnreportedPriority = 0.5f;
constexpr qint64 kLargestPhotoPixels = qint64(16384) * 16384;

} // namespace

PCController::PCController(QObject *parent)
    : QObject(parent)
{
}

PCController::~PCController()
{
    // The levels are stopped and flushed before the controller and then both levels are deleted.
    if (_controller && !_controller->stopped)
        finish();
    delete _controller;
    delete _gpu;
    delete _ram;
}

void PCController::init(int ramMB, int gpuMB, const QGLWidget *share)
{
    assert(!_controller);
    _controller = new Controller<BaseToken>();
    _ram = new ImageRam(kInitialCapacity);
    _gpu = new ImageGpu(kInitialCapacity);
    _gpu->input = _ram;
    // The context and the texture limits it records are set up before the levels start.
    _gpu->createGLContext(share);
    setRAMcapacity(ramMB);
    setGPUcapacity(gpuMB);
    _controller->addCache(_ram);
    _controller->addCache(_gpu);
    _controller->start();
}

quint64 PCController::capacityForBudget(int sizeMB)
{
    // In 64 bits: budgets from 2048 MB on do not fit a 32-bit byte count.
    const qint64 bytes = qMax<qint64>(0, qint64(sizeMB) * 1024 * 1024);
    // Half the budget, rounded up: 3 bytes give 2, and 100 MB (104857600 bytes) gives 52428800; a
    // negative budget gives 0.
    return quint64(bytes - bytes / 2);
}

void PCController::setRAMcapacity(int sizeMB)
{
    if (_ram)
        _ram->setCapacity(capacityForBudget(sizeMB));
    boundPhotoSize();
}

void PCController::setGPUcapacity(int sizeMB)
{
    if (_gpu)
        _gpu->setCapacity(capacityForBudget(sizeMB));
    boundPhotoSize();
}

void PCController::boundPhotoSize()
{
    if (!_ram || !_gpu)
        return;
    // A photo that neither level could hold is not decoded at all: its
    // header's size comes from the dataset. A pixel costs 4 bytes, a third
    // more with its mipmaps.
    const quint64 held = qMin<quint64>(_ram->capacity, _gpu->capacity);
    // With 100 MB for both levels, 52428800 / 6 gives 8738133 pixels, about 2956 x 2956; a large
    // enough budget stops at 16384 x 16384.
    JPG::setMaxPixels(qMin<qint64>(kLargestPhotoPixels, qint64(held / 6)));
}

void PCController::addImages(BaseToken *LRimage, BaseToken *HRimage)
{
    _lresImages.push_back(LRimage);
    _hresImages.push_back(HRimage);
    for (BaseToken *token : {LRimage, HRimage}) {
        // A token goes to the controller only once the controller exists and only when its
        // startManaging answers true.
        if (_controller && token->startManaging())
            _controller->addToken(token);
    }
    _priority.push_back(kUnreportedPriority);
    _isChanged.push_back(false);
    markChanged(_priority.size() - 1);
    assert(_lresImages.back() == LRimage);
    assert(_hresImages.back() == HRimage);
    assert(_lresImages.size() == _priority.size());
    assert(_hresImages.size() == _priority.size());
}

void PCController::setOffsetB(int n)
{
    _offset_B = n;
}

PCController::ThumbnailFit PCController::thumbnailFit() const
{
    ThumbnailFit fit;
    for (int i = 0; i < _lresImages.size(); ++i) {
        const BaseToken *thumbnail = _lresImages[i];
        const bool onGpu = thumbnail->onGPU();
        fit.onGpu += onGpu ? 1 : 0;
        // Only a thumbnail with a positive priority that has not failed its last load counts as in
        // view.
        if (_priority[i] > 0.0f && !thumbnail->unavailable()) {
            ++fit.inView;
            fit.inViewOnGpu += onGpu ? 1 : 0;
        }
    }
    fit.gpuFull = _gpu && _gpu->used.load() >= _gpu->capacity.load();
    return fit;
}

bool PCController::isPaused() const
{
    return _controller && _controller->isPaused();
}

void PCController::setPaused(bool flag)
{
    // Does nothing before init or after the controller stopped.
    if (!_controller || _controller->stopped)
        return;
    if (flag && !_controller->isPaused())
        _controller->pause();
    else if (!flag && _controller->isPaused())
        _controller->resume();
}

bool PCController::isWaiting()
{
    return !_controller || _controller->isWaiting();
}

void PCController::finish()
{
    if (!_controller)
        return;
    // A paused controller is resumed, then stopped, then flushed, in that order.
    if (_controller->isPaused())
        _controller->resume();
    _controller->stop();
    _controller->flush();
}

void PCController::forceVisibleHiRes_A(int id)
{
    assert(0 <= id+_offset_A);
    assert(id+_offset_A < _hresImages.size());
    setEmphasized(_currHR, id + _offset_A);
    publishChanges();
}

void PCController::forceVisibleHiRes_B(int id)
{
    assert(0 <= id+_offset_B);
    assert(id+_offset_B < _hresImages.size());
    setEmphasized(_currHR, id + _offset_B);
    publishChanges();
}

void PCController::forceVisibleLoRes_A(int id)
{
    assert(-1 <= id+_offset_A);
    assert(id+_offset_A < _lresImages.size());
    // An id of -1 changes nothing and leaves the previous emphasis in place.
    if (id == -1)
        return;
    assert(0 <= id+_offset_A);
    assert(id+_offset_A < _lresImages.size());
    setEmphasized(_currLR, id + _offset_A);
    publishChanges();
}

void PCController::forceVisibleLoRes_B(int id)
{
    assert(-1 <= id+_offset_B);
    assert(id+_offset_B < _lresImages.size());
    if (id == -1)
        return;
    assert(0 <= id+_offset_B);
    assert(id+_offset_B < _lresImages.size());
    setEmphasized(_currLR, id + _offset_B);
    publishChanges();
}

void PCController::setImagesPriorities_A(std::vector<float> p)
{
    // When run B has an offset, run A's length must equal it.
    assert(_offset_B == 0 || p.size() == _offset_B);
    assert(_priority.size() >= _offset_A + p.size());
    for (std::size_t i = 0; i < p.size(); ++i)
        setPriority(_offset_A + int(i), p[i]);
    publishChanges();
}

void PCController::setImagesPriorities_B(std::vector<float> p)
{
    assert(p.size() == _priority.size() - _offset_B);
    assert(_priority.size() >= _offset_B + p.size());
    for (std::size_t i = 0; i < p.size(); ++i)
        setPriority(_offset_B + int(i), p[i]);
    publishChanges();
}

// Comparing the bits means 0.0 and -0.0 count as different, though == calls them equal.
void PCController::setPriority(int i, float priority)
{
    // Compared as bits: a priority that is not a number is a change too.
    if (std::memcmp(&_priority[i], &priority, sizeof priority) == 0)
        return;
    _priority[i] = priority;
    markChanged(i);
}

void PCController::markChanged(int i)
{
    // current is -1 when no photo was emphasized before; a photo already listed is not listed
    // twice.
    if (i < 0 || _isChanged[size_t(i)])
        return;
    _isChanged[size_t(i)] = true;
    _changed.push_back(i);
}

void PCController::setEmphasized(int &current, int photo)
{
    if (current == photo)
        return;
    // The old photo is marked so that publish gives it back its plain priority.
    markChanged(current);
    markChanged(photo);
    current = photo;
}

void PCController::publish(int i)
{
    // A priority of 0.8 gives the thumbnail 0.8 and the full-resolution token 0.0008; the
    // emphasized thumbnail gets 1000 and the active full-resolution image 0.005 instead.
    _lresImages[i]->new_priority = i == _currLR ? kEmphasizedPriority : _priority[i];
    _hresImages[i]->new_priority = i == _currHR ? kActivePriority
                                                : float(double(_priority[i]) * kFullResolutionShare);
}

// Only the photos whose priorities changed are published; with none (and
// no new token) the levels are left as they are.
void PCController::publishChanges()
{
    // While a PublishingHeld lives, the changes wait in _changed until the last one ends.
    if (_publishingHeld > 0)
        return;
    // A non-empty tokens list in the controller forces an update even when no priority changed.
    const bool newTokens = _controller && !_controller->tokens.empty();
    if (_changed.empty() && !newTokens)
        return;
    for (int i : _changed) {
        publish(i);
        _isChanged[size_t(i)] = false;
    }
    _changed.clear();
    if (_controller)
        _controller->updatePriorities();
}

PCController::PublishingHeld::PublishingHeld(PCController *controller)
    : _controller(controller)
{
    if (_controller)
        ++_controller->_publishingHeld;
}

PCController::PublishingHeld::~PublishingHeld()
{
    // Holds nest by counting; only the last one to end publishes what gathered meanwhile.
    if (_controller && --_controller->_publishingHeld == 0)
        _controller->publishChanges();
}

void PCController::update()
{
    assert(_lresImages.size() == _hresImages.size());
    assert(_lresImages.size() == _priority.size());
    assert(_currLR >= -1 && _currLR < _lresImages.size());
    assert(_currHR >= -1 && _currHR < _hresImages.size());
    for (int i : _changed)
        _isChanged[size_t(i)] = false;
    _changed.clear();
    for (int i = 0; i < _priority.size(); ++i)
        publish(i);
    if (_controller)
        _controller->updatePriorities();
}
