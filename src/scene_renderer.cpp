/*
 * Drives the viewer's scene as a singleton: it opens a data source, has its index read and
 * prepared off the GUI thread, then builds the two thumbnail bars and their photo collections in
 * queued steps of a few thousand photos, and finally wires up the minimap, slider, camera
 * controller and time filter. Every build step checks a generation counter, so cancel_build() or a
 * newer load silently voids the steps already posted. Per-frame methods update the camera, hand
 * thumbnails their delivered pictures, advance the bars and draw the background, model and photos
 * between set_up_matrices() and restore_matrices(). Pointer and key input goes by _pointer_target
 * to the slider, the minimap, one bar or the 3D view. GL work runs under gl_work(), which holds
 * the driver lock with the widget's context current.
 */
#include <GL/glew.h>

#include "src/scene_renderer.h"

#include <GL/glu.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGLWidget>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "base/http_transfer.h"
#include "base/index_texts.h"
#include "base/mdata_source.h"
#include "base/sightline_index_read.h"
#include "base/viewer_settings.h"
#include "cairn/cairn_model3d.h"
#include "memory/base_token.h"
#include "memory/gl_driver_lock.h"
#include "memory/image_token.h"
#include "memory/pccontroller.h"
#include "mesh/poly_model3d.h"
#include "src/imagecollection_renderer.h"
#include "src/minimap.h"
#include "src/slider.h"
#include "src/thumbnail.h"
#include "src/thumbnail_bar.h"
#include "src/scene_index_loader.h"
#include "src/scene_time_filter.h"
#include "src/touch_camera_controller.h"
#include "src/view_depth_range.h"

namespace {

// Sized FlagCount and indexed by flag; the constructor copies it into _flags. An entry left out
// would start as false.
const bool kInitialFlags[scene_renderer::FlagCount] = {
    false, // show-frusta
    true,  // bar-highlight
    true,  // load-model
    false, // model-ready
    true,  // thumbnails-visible
    false, // bars-animating
    false, // near-image
    true,  // click-to-fly
    true,  // animated-flights
    false, // filter-by-range
    false, // free-navigation
};

// The time slider's last position: the filter lets every photo through.
const int kUnfilteredPosition = 9;

// What a held W, A, S or D key sets; consume_motion() applies it once per frame and zeroes it.
const float kKeyMotion = 5.0f;
// Distance of one move_slider() step along one axis, in the controller's move units.
const float kSliderStep = 5.0f;
const float kCameraSpeed = 0.01f;
// Vertical field of view in degrees, set again on every draw_scene() and passed to gluPerspective.
const float kFieldOfView = 48.0f;
const int kPlaceholderSide = 256;
// Photos added per step of a load's build: the event loop runs between
// steps, so that CLOSE or a newer LOAD is honoured at once at any size.
const int kPhotosPerBuildStep = 4000;

} // namespace

// The function-local static is built on first use and destroyed after main returns, which is why
// the destructor frees only plain memory.
scene_renderer &scene_renderer::instance()
{
    static scene_renderer controller;
    return controller;
}

scene_renderer::scene_renderer()
{
    _info[0] = QStringLiteral("VEDUTA Viewer started");
    for (int i = 0; i < FlagCount; ++i)
        _flags[i] = kInitialFlags[i];
    // Indices 0, 5, 10 and 15 get 1, giving the 4x4 identity until finish_build() copies the
    // index's frame transform.
    for (int i = 0; i < 16; ++i)
        _frame_transform[i] = (i % 5 == 0) ? 1.0 : 0.0;
    _minimap = new minimap(true);
    _slider = new slider(true);
}

scene_renderer::~scene_renderer()
{
    // Destroyed after main returned: GL and the application object are gone,
    // so only plain memory is freed here (release() handles the rest).
    delete _camera_controller;
    delete _time_filter;
    delete _minimap;
    delete _slider;
    // Normally gone with release(); a scene that never quit an application
    // (a test) still owns its last source.
    delete _source;
}

// _near and _far stay zero until set_up_matrices() derives them from the scene's extent.
void scene_renderer::init_view(int width, int height, QGLWidget *widget)
{
    _width = width;
    _height = height;
    _near = 0.0f;
    _far = 0.0f;
    _gl_widget = widget;
    // UniqueConnection lets init_view run again without connecting release_at_exit a second time.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &scene_renderer::release_at_exit,
                Qt::UniqueConnection);
}

void scene_renderer::resize(int width, int height)
{
    _width = width;
    _height = height;
    const ViewerSettings &settings = ViewerSettings::global();
    for (int p = 0; p < 2; ++p) {
        if (!_bar[p])
            continue;
        // The height limit is half the window, and the bar's height comes from its stored
        // fraction: barHeight 0.2 at 800 pixels gives 160.
        _bar[p]->setHeightLimit(height / 2);
        _bar[p]->setSize(width, int(settings.barHeight[p] * float(height)));
        _bar[p]->setViewport(0, 0, height);
    }
    // The overlays' margin depends on the bottom bar's new height, so they are laid out after it.
    layout_overlays();
}

void scene_renderer::layout_overlays()
{
    // In the small layout the map and the pad stand on the bottom strip's
    // edge instead of covering its thumbnails.
    const int margin = _bar[0] ? _bar[0]->height() : 0;
    _minimap->resize(_width, _height, margin);
    _slider->resize(_width, _height, margin);
}

const QString &scene_renderer::info_line(int index) const
{
    assert(index >= 0 && index < 3);
    return _info[index];
}

ThumbnailBar *scene_renderer::bar(int position) const
{
    // Positions other than 0 and 1 give null instead of indexing past the two-element arrays.
    return position == 0 || position == 1 ? _bar[position] : nullptr;
}

ImageCollectionRenderer *scene_renderer::collection(int position) const
{
    return position == 0 || position == 1 ? _collection[position] : nullptr;
}

ImageCollectionRenderer *scene_renderer::active() const
{
    return collection(_active_collection);
}

bool scene_renderer::make_current()
{
    if (!_gl_widget)
        return false;
    _gl_widget->makeCurrent();
    return true;
}

std::unique_lock<std::recursive_mutex> scene_renderer::gl_work()
{
    // With no widget an empty lock is returned; it converts to false, so callers such as
    // build_placeholder_texture skip their GL work.
    if (!_gl_widget)
        return {};
    // The mutex is recursive, so a method holding gl_work() may call another that takes it again
    // on the same thread. The lock lives as long as the returned object.
    std::unique_lock<std::recursive_mutex> driver(glDriverLock());
    _gl_widget->makeCurrent();
    return driver;
}

// ---------------------------------------------------------------------------
// Opening a source

void scene_renderer::open_source(const QString &location)
{
    // Dropped before anything else, so no frame renders the old model as ready while the new
    // source loads.
    _flags[ModelReady] = false;
    _source_location = location;
    emit stop();
    start_source(true);
}

void scene_renderer::reload_images(bool load_3d_model)
{
    emit stop();
    start_source(load_3d_model);
}

void scene_renderer::start_source(bool load_3d_model)
{
    // clear() stops the transfers and any read or build of the previous scene before its source is
    // deleted.
    clear();
    delete _source;
    _source = nullptr;
    // A dataset's relative paths resolve against the current directory; for
    // an index file path (or a URL) this simply fails and changes nothing.
    if (!_source_location.startsWith(QLatin1String("http://")))
        QDir::setCurrent(_source_location);
    _source = createDataSource(_source_location);
    // When the source is missing, _loading is not set, so no load_ended is owed for this attempt.
    if (!_source->exists()) {
        emit error(tr("Source not found"), tr("The selected source does not exist!"));
        return;
    }
    _flags[LoadModel] = load_3d_model;
    // loaded() hands the index bytes to load(). An error both reports the problem and ends the
    // load state, dropping any step deferred by when_loaded(), go_to or go_to_id.
    connect(_source, &MDataSource::loaded, this, &scene_renderer::load);
    connect(_source, &MDataSource::error, this, &scene_renderer::error);
    connect(_source, &MDataSource::error, this, [this] {
        _loading = false;
        _after_load = nullptr;
        emit load_ended();
    });
    _loading = true;
    _source->startLoad();
}

void scene_renderer::clear()
{
    // Nothing of the scene being cleared is waited for any more.
    HttpTransfer::abortAll();
    // Only an unfinished read or build still owes load_ended: finish_build() and a failed read in
    // build_scene() have already emitted it.
    if (_index_loader.busy() || _build) {
        _index_loader.cancel();
        cancel_build();
        _loading = false;
        _after_load = nullptr;
        emit load_ended();
    }
    delete _time_filter;
    _time_filter = nullptr;
    // The pad's texture goes with the view's context, when there is one.
    {
        const auto gl = gl_work();
        _slider->clear();
    }
    // The cache stays in place here; load() or release() delete it later, with the context
    // current.
    if (_photo_cache)
        _photo_cache->finish();
}

// ---------------------------------------------------------------------------
// Loading an index

void scene_renderer::load(char *xmlData, int xmlDataSize)
{
    emit stop();
    emit set_progress_bar(0);
    _flags[NearImage] = false;
    // The filter is switched off until take_time_filter() installs the new index's filter at its
    // unfiltered position.
    _time_filter_active = false;

    ViewerSettings &settings = ViewerSettings::global();
    settings.backgroundKind = ViewerSettings::PlainBackground;
    settings.backgroundRings.clear();

    // The previous photo cache goes before the collections that own its
    // tokens: it must have given every token's data back first.
    cancel_build();
    release_photo_cache();
    delete_bars_and_collections();

    // The index is read off the GUI thread; the scene is built when it is in.
    const QString location = _source ? _source->path() : _source_location;
    // The loader takes ownership of the bytes. Its callback runs on this thread unless a newer
    // load or clear() cancels the read first.
    _index_loader.start(xmlData, xmlDataSize, location, _time_filter_steps,
                        [this](const std::shared_ptr<prepared_index> &index) { build_scene(index); });
    // The same for every dataset: made while the index is read.
    if (!_placeholder_texture)
        build_placeholder_texture();
}

void scene_renderer::cancel_build()
{
    // discard() accepts null, and frees a prepared index on a thread of its own.
    scene_index_loader::discard(std::move(_build));
    _build = nullptr;
    // Bumping the generation voids every build step already queued; see post_build_step().
    ++_build_generation;
}

void scene_renderer::post_build_step(void (scene_renderer::*step)())
{
    // Steps run through the event loop, so input and CLOSE are handled between them. A step queued
    // before a cancel finds a newer generation, or no _build, and does nothing.
    const unsigned generation = _build_generation;
    QMetaObject::invokeMethod(
        this,
        [this, step, generation] {
            if (generation == _build_generation && _build)
                (this->*step)();
        },
        Qt::QueuedConnection);
}

void scene_renderer::build_scene(const std::shared_ptr<prepared_index> &prepared)
{
    prepared_index &index = *prepared;
    // The reader's messages are reported even when the read succeeded.
    for (const QPair<QString, QString> &message : qAsConst(index.errors))
        emit error(message.first, message.second);
    const sightlineIndexRead &reader = *index.reader;
    // The reader held its process-wide settings back while it was on the worker; they must be
    // published before ViewerSettings::global() is read below.
    reader.publishSettings();
    // A failed read ends the load here with no scene: the previous bars and cache were already
    // removed by load().
    if (!index.ok) {
        _loading = false;
        _after_load = nullptr;
        emit load_ended();
        return;
    }
    ViewerSettings &settings = ViewerSettings::global();

    for (float &m : _key_motion)
        m = 0.0f;
    _pointer_target = View3D;
    _camera_action = FreeNavigationAction;
    _flags[BarsAnimating] = false;
    _flags[ShowFrusta] = false;

    // The cache is created and initialised with the widget's context current.
    make_current();
    _photo_cache = new PCController();
    _photo_cache->init(settings.ramCacheMB, settings.gpuCacheMB, _gl_widget);
    emit set_progress_bar(25);

    create_bars_and_collections(reader);
    layout_overlays();
    emit set_progress_bar(30);

    if (_flags[LoadModel])
        load_model(reader.modelFileName());
    emit set_progress_bar(40);

    // The camera starts at the index's start camera. The controller is made only in
    // finish_build(), so frames before then skip camera work.
    _scene_camera = settings.startCamera;
    delete _camera_controller;
    _camera_controller = nullptr;
    emit set_progress_bar(50);

    // begin_fill() sizes the bars before any photo is added, since add_photo() looks up each
    // photo's thumbnail by index.
    begin_fill(reader);
    // Voids any earlier build's steps before this build takes _build and queues its first step.
    cancel_build();
    _build = prepared;
    _fill_cursor = fill_cursor();
    post_build_step(&scene_renderer::continue_fill);
}

void scene_renderer::continue_fill()
{
    // Each step adds at most kPhotosPerBuildStep photos. For example, 10000 photos take three fill
    // steps (4000, 4000 and 2000), and end_fill() runs in the third.
    if (add_photos(*_build->reader, _fill_cursor, kPhotosPerBuildStep)) {
        post_build_step(&scene_renderer::continue_fill);
        return;
    }
    end_fill();
    emit set_progress_bar(60);
    // Finishing is queued as its own step, so the event loop runs once more after the fill.
    post_build_step(&scene_renderer::finish_build);
}

void scene_renderer::finish_build()
{
    // _build is taken before cancel_build() clears it; the local keeps the index alive for the
    // rest of the finish.
    std::shared_ptr<prepared_index> prepared = std::move(_build);
    cancel_build();
    _loading = false;
    prepared_index &index = *prepared;
    const sightlineIndexRead &reader = *index.reader;

    // -1 when no record lies on the active side, and then the minimap is not set up.
    const int mapRecord = first_record(reader, _active_collection);
    _map_collection = _active_collection;
    // The driver lock is held through the minimap's setup. The condition tests only the record, so
    // setup also runs without a widget.
    if (const auto gl = gl_work(); mapRecord >= 0)
        _minimap->setup(reader, reader.collection(mapRecord));
    // Built after setup(), because it reads the map's photo list.
    index_map_positions();
    emit set_progress_bar(70);

    // _camera_action was reset to free navigation in build_scene(), so the
    // set_destination_camera() below is accepted and queues a flight to the active photo.
    _camera_controller = new touch_camera_controller(&_scene_camera, kCameraSpeed);
    update_scene_size();
    emit set_progress_bar(75);

    emit currCameraChanged(_camera_controller->camera());
    if (ImageCollectionRenderer *c = active()) {
        c->activateCurrent();
        set_destination_camera(c->active());
    }
    // The shared lists need GL, so without a widget they are skipped.
    if (const auto gl = gl_work())
        ImageCollectionRenderer::createSharedLists();
    emit set_progress_bar(80);

    for (int i = 0; i < 16; ++i)
        _frame_transform[i] = reader.frameTransform()[size_t(i)];
    for (int i = 0; i < 3; ++i)
        _geo_origin[i] = reader.metricOffset()[size_t(i)];
    _map_file = reader.mapFileName();
    prepare_background();
    _minimap->setVisible(true);
    connect(_minimap, &minimap::nearest_shot, this, &scene_renderer::on_minimap_nearest, Qt::UniqueConnection);
    connect(_minimap, &minimap::dragging, this, &scene_renderer::on_minimap_position_dragging, Qt::UniqueConnection);
    connect(_minimap, &minimap::map_changed, this, &scene_renderer::redraw, Qt::UniqueConnection);
    {
        const auto gl = gl_work();
        // The driver lock covers the pad's reset, which may touch its texture.
        _slider->reset();
    }
    connect(_slider, &slider::key_pressed, this, &scene_renderer::move_slider, Qt::UniqueConnection);
    emit set_progress_bar(85);

    // neighbours belongs to the strip that becomes active, as derived by the loader.
    _neighbours = std::move(index.neighbours);
    emit set_progress_bar(90);

    read_collection_texts(reader);
    // Installs the filter at its unfiltered position and resets the slider to match.
    take_time_filter(index);
    emit set_progress_bar(95);

    if (ImageCollectionRenderer *c = active()) {
        print_image_time(c->current());
        print_gps_data(c->current());
    }
    emit set_progress_bar(99);

    // The reader and whatever else the scene did not take are freed off the GUI thread.
    scene_index_loader::discard(std::move(prepared));

    emit loaded();
    // Moved into a local and cleared before the call, so the member is empty whatever the step
    // does. _loading is already false, so the step runs now and is not deferred again.
    if (_after_load) {
        const std::function<void()> pending = std::move(_after_load);
        _after_load = nullptr;
        pending();
    }
    // Emitted last, after loaded() and any deferred step.
    emit load_ended();
}

void scene_renderer::release_photo_cache()
{
    if (!_photo_cache)
        return;
    make_current();
    // finish() runs with the context current, before the cache is deleted.
    _photo_cache->finish();
    delete _photo_cache;
    _photo_cache = nullptr;
}

void scene_renderer::delete_bars_and_collections()
{
    make_current();
    for (int p = 0; p < 2; ++p) {
        delete _bar[p];
        _bar[p] = nullptr;
        delete _collection[p];
        _collection[p] = nullptr;
        _photo_record[p].clear();
        _photo_shot[p].clear();
    }
    // -1 marks no active or map collection; collection(-1) then gives null.
    _active_collection = -1;
    _map_collection = -1;
}

int scene_renderer::first_record(const sightlineIndex &index, int position) const
{
    for (int r = 0; r < index.collectionCount(); ++r) {
        // The side is compared as is, and the result is -1 when no record has it.
        if (int(index.collection(r).thumbnailBarSide()) == position)
            return r;
    }
    return -1;
}

void scene_renderer::create_bars_and_collections(const sightlineIndex &index)
{
    const ViewerSettings &settings = ViewerSettings::global();
    for (int r = 0; r < index.collectionCount(); ++r) {
        // Each side gets one bar and one collection, made at its first record. A side other than 1
        // goes to bar 0.
        const int p = int(index.collection(r).thumbnailBarSide()) == 1 ? 1 : 0;
        if (_bar[p])
            continue;
        ThumbnailBar *bar = new ThumbnailBar();
        // The same sizing rules as resize().
        bar->setHeightLimit(_height / 2);
        bar->setSize(_width, int(settings.barHeight[p] * float(_height)));
        bar->setCropResize(0.5f);
        if (p == 1)
            bar->setTopOrientation();
        bar->setViewport(0, 0, _height);
        bar->setLayerCap(ThumbnailLayers::capForGpuBudget(settings.gpuCacheMB));
        _bar[p] = bar;
        _collection[p] = new ImageCollectionRenderer();
        // Asks for a frame only when the changed photo shows under the strip's current state, such
        // as active, thumbnails shown or near images.
        connect(_collection[p], &ImageCollectionRenderer::imageChanged, this, [this, p](int photo, bool full) {
            if (photoChangeShows(strip_on_screen(p), photo, full))
                emit redraw();
        });
        connect(bar, &ThumbnailBar::focusOutside, this, &scene_renderer::setCursorNormal);
        connect(bar, &ThumbnailBar::mouseOverThumbnail, this, &scene_renderer::setCursorPreDrag);
        connect(bar, &ThumbnailBar::mouseOverResize, this, &scene_renderer::setCursorVResize);
        connect(bar, &ThumbnailBar::dragging, this, &scene_renderer::setCursorDrag);
        connect(bar, &ThumbnailBar::draggingStopped, this, &scene_renderer::setCursorPreDrag);
    }
}

void scene_renderer::load_model(const QString &location)
{
    make_current();
    delete _model;
    _model = nullptr;
    _flags[ModelReady] = false;
    // A multi-model dataset leaves _model null, so no failure is reported for it.
    if (location == QLatin1String("multi_model")) {
        // A dataset of several models shows its photos only.
    } else if (location.endsWith(QLatin1String(".crn"))) {
        CairnModel3D *model = new CairnModel3D();
        _model = model;
        connect(model, &Model3D::loadFailed, this, [this, location](const QString &reason) {
            report_model_failure(location, reason);
        });
        // A Cairn model is ready only after both loading and GL setup on the widget; without a
        // widget it stays unready and the failure is reported below.
        if (model->load(location) && _gl_widget) {
            model->initGL(_gl_widget);
            _flags[ModelReady] = true;
        }
    } else {
        PolyModel3D *model = new PolyModel3D();
        _model = model;
        _flags[ModelReady] = model->load(location);
    }
    if (_model) {
        connect(_model, &Model3D::headerLoaded, this, &scene_renderer::redraw);
        connect(_model, &Model3D::changed, this, &scene_renderer::redraw);
    }
    // Only a created model can fail: the multi-model case leaves _model null and reports nothing.
    if (!_flags[ModelReady] && _model)
        report_model_failure(location, tr("it cannot be read"));
    qDebug().noquote() << "loading model " + location;
}

// Queued: a warning box must not open in the middle of a load.
void scene_renderer::report_model_failure(const QString &location, const QString &reason)
{
    const QString body = tr("The model %1 could not be loaded: %2").arg(location, reason);
    QMetaObject::invokeMethod(this, [this, body] { emit error(tr("Model error"), body); }, Qt::QueuedConnection);
}

void scene_renderer::begin_fill(const sightlineIndex &index)
{
    // load() normally made the texture while the index was read; this covers a first load without
    // a widget then.
    if (!_placeholder_texture)
        build_placeholder_texture();

    // Photos of every record of a bar follow each other in that bar.
    for (int p = 0; p < 2; ++p) {
        if (!_bar[p])
            continue;
        assert(_collection[p] && "_collection[barId]");
        int total = 0;
        // Where each record's photos start in the bar. For example, records of 3 and 5 cameras on
        // bar 0 give offsets 0 and 3 and a fill of 8.
        std::vector<int> offsets;
        for (int r = 0; r < index.collectionCount(); ++r) {
            const PhotoCollection &record = index.collection(r);
            if ((int(record.thumbnailBarSide()) == 1 ? 1 : 0) != p)
                continue;
            offsets.push_back(total);
            total += record.cameraCount();
        }
        _bar[p]->fill(total);
        for (int offset : offsets)
            _bar[p]->addStartOffset(offset);
    }
}

void scene_renderer::end_fill()
{
    // Each collection learns of the other only when both sides exist.
    if (_collection[0] && _collection[1]) {
        _collection[0]->link(_collection[1]);
        _collection[1]->link(_collection[0]);
    }
    if (_collection[0])
        _photo_cache->setOffsetB(_collection[0]->photoCount());
    for (int p = 0; p < 2; ++p) {
        if (_bar[p])
            wire_bar(p);
    }
    // Bar 0 is active when it exists, otherwise bar 1.
    _active_collection = _bar[0] ? 0 : 1;
}

bool scene_renderer::add_photos(const sightlineIndex &index, fill_cursor &at, int budget)
{
    // The cursor keeps its place across calls, so each step resumes at the photo where the last
    // one stopped. Returns true when the budget ran out with photos left, and false once all are
    // added.
    for (; at.bar < 2; ++at.bar, at.record = 0) {
        if (!_collection[at.bar])
            continue;
        assert(_bar[at.bar] && "_bar[barId]");
        for (; at.record < index.collectionCount(); ++at.record, at.camera = 0) {
            const PhotoCollection &record = index.collection(at.record);
            if ((int(record.thumbnailBarSide()) == 1 ? 1 : 0) != at.bar)
                continue;
            // A record resumed part-way (camera > 0) has already taken its style.
            if (at.camera == 0)
                take_record_style(_collection[at.bar], record);
            for (; at.camera < record.cameraCount(); ++at.camera) {
                // Tested before the add, so a budget of 4000 adds exactly 4000 photos and returns
                // on the 4001st.
                if (budget-- == 0)
                    return true;
                add_photo(at.bar, at.record, record, at.camera);
            }
        }
    }
    return false;
}

void scene_renderer::take_record_style(ImageCollectionRenderer *c, const PhotoCollection &record)
{
    c->setFrameletsScale(record.frameletsScale());
    c->setShotColor(record.shotColor());
    const float reliability = record.projectionReliability();
    // A reliability of 0.01 or below, including an unset zero, falls back to 0.5.
    c->setProjectionReliability(reliability > 0.01f ? reliability : 0.5f);
}

// One photo per camera: a shot that cannot be projected has none, so each
// photo takes its files and texts from its own shot.
void scene_renderer::add_photo(int p, int r, const PhotoCollection &record, int k)
{
    ImageCollectionRenderer *c = _collection[p];
    const int shot = record.cameraShot(k);
    // Taken before addPhoto, so j is the new photo's index, shared by its tokens and its
    // thumbnail.
    const int j = c->photoCount();
    c->addPhoto(record.colormapAt(shot), record.thumbnailAt(shot), record.camera(k), record.depth(k), record.sem(shot));
    _photo_record[p].append(r);
    _photo_shot[p].append(shot);
    BaseToken *low = c->loResToken(j);
    BaseToken *high = c->hiResToken(j);
    // The thumbnail may be absent: the photo is still added to the collection and the cache.
    if (Thumbnail *thumbnail = _bar[p]->thumbnail(j)) {
        // Queued calls run on the thumbnail's thread whatever thread the tokens signal from: the
        // event loop runs them, or take_delivered_pictures() does so early.
        if (auto *image = qobject_cast<ImageToken *>(low))
            connect(image, &ImageToken::aspectChanged, thumbnail, &Thumbnail::setAspect, Qt::QueuedConnection);
        connect(low, &BaseToken::GPUchanged, thumbnail, &Thumbnail::setTex, Qt::QueuedConnection);
        connect(low, &BaseToken::availabilityChanged, thumbnail, &Thumbnail::setAvailable, Qt::QueuedConnection);
        // Noted after the queued calls above were posted, so a frame taking
        // the note finds them.
        const auto noteDelivery = [this, p, j] { _deliveries.note(p, j); };
        // Qt calls slots in the order they were connected, so these direct calls, connected last,
        // run on the emitting thread after the queued calls are posted.
        if (auto *image = qobject_cast<ImageToken *>(low))
            connect(image, &ImageToken::aspectChanged, this, noteDelivery, Qt::DirectConnection);
        connect(low, &BaseToken::GPUchanged, this, noteDelivery, Qt::DirectConnection);
        connect(low, &BaseToken::availabilityChanged, this, noteDelivery, Qt::DirectConnection);
    }
    // The cache receives each photo's pair of tokens once, in photo order.
    _photo_cache->addImages(low, high);
}

void scene_renderer::wire_bar(int p)
{
    ThumbnailBar *bar = _bar[p];
    ImageCollectionRenderer *c = _collection[p];
    PCController *cache = _photo_cache;
    connect(bar, &ThumbnailBar::currentChanged, c, &ImageCollectionRenderer::setActive);
    connect(bar, &ThumbnailBar::currentChanged, this, &scene_renderer::set_destination_camera);
    // Bar 0 feeds the cache's A slots and bar 1 its B slots, matching the offset set in
    // end_fill().
    if (p == 0) {
        connect(bar, &ThumbnailBar::emphasizedChanged, cache, &PCController::forceVisibleLoRes_A);
        connect(bar, &ThumbnailBar::thumbnailsVisibilityChanged, cache, &PCController::setImagesPriorities_A);
        connect(c, &ImageCollectionRenderer::activeChanged, cache, &PCController::forceVisibleHiRes_A);
    } else {
        connect(bar, &ThumbnailBar::emphasizedChanged, cache, &PCController::forceVisibleLoRes_B);
        connect(bar, &ThumbnailBar::thumbnailsVisibilityChanged, cache, &PCController::setImagesPriorities_B);
        connect(c, &ImageCollectionRenderer::activeChanged, cache, &PCController::forceVisibleHiRes_B);
    }
    connect(c, &ImageCollectionRenderer::currentChanged, bar, &ThumbnailBar::setCurrent);
    connect(c, &ImageCollectionRenderer::highlightedChanged, bar, &ThumbnailBar::setEmphasized);
    connect(c, &ImageCollectionRenderer::previewRequested, bar, &ThumbnailBar::setEmphasizedPreview);
    // The cast picks the setCurrent overload that takes a camera, since the signal carries one.
    connect(this, &scene_renderer::currCameraChanged, c,
            static_cast<void (ImageCollectionRenderer::*)(qvx::Shotf)>(&ImageCollectionRenderer::setCurrent));
}

void scene_renderer::build_placeholder_texture()
{
    const auto gl = gl_work();
    // With no widget there is no texture; begin_fill() tries again.
    if (!gl)
        return;
    QImage image(kPlaceholderSide, kPlaceholderSide, QImage::Format_ARGB32);
    {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::black);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(48);
        painter.setFont(font);
        painter.drawText(image.rect(), Qt::AlignCenter, tr("Loading\nimage..."));
    }
    // A rebuild replaces the old texture name, so it is not leaked.
    if (_placeholder_texture)
        glDeleteTextures(1, &_placeholder_texture);
    // Through GLEW, glGenerateMipmap is a function pointer, null when the driver lacks it;
    // minification then falls back to GL_LINEAR without levels.
    const bool mipmaps = glGenerateMipmap != nullptr;
    glGenTextures(1, &_placeholder_texture);
    glBindTexture(GL_TEXTURE_2D, _placeholder_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Opaque (no alpha channel), as the photos' own thumbnails.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, image.width(), image.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 image.constBits());
    if (mipmaps)
        glGenerateMipmap(GL_TEXTURE_2D);
    // Waits for the upload to complete before the texture name is handed to the thumbnails.
    glFinish();
    Thumbnail::setPlaceholderTexture(_placeholder_texture);
}

void scene_renderer::read_collection_texts(const sightlineIndex &index)
{
    // Every collection keeps the texts of its own photos: the info lines
    // follow whichever collection becomes active.
    for (int p = 0; p < 2; ++p) {
        if (!_collection[p])
            continue;
        QVector<const PhotoCollection *> records;
        // _photo_record and _photo_shot were filled in add order, so entry i names photo i's
        // record and shot.
        for (int r : qAsConst(_photo_record[p]))
            records.append(&index.collection(r));
        _collection[p]->readTexts(records, _photo_shot[p]);
    }
}

void scene_renderer::take_time_filter(prepared_index &index)
{
    delete _time_filter;
    // Both collections share one time axis; each keeps its own photos.
    _time_filter = index.timeFilter.release();
    _info[2] = _time_filter->current().toString();
    // The unfiltered position lets every photo through, matching _time_filter_active = false
    // below.
    _time_filter_position = kUnfilteredPosition;
    emit restore_time_filter_slider(kUnfilteredPosition);
    _time_filter_active = false;
}

void scene_renderer::update_scene_size()
{
    // The box around the active collection's camera positions; the scene size is the distance
    // between its corners, or 0 with no camera. It is used as the scale for flights.
    qvx::Point3f low;
    qvx::Point3f high;
    bool empty = true;
    if (ImageCollectionRenderer *c = active()) {
        for (int i = 0; i < c->photoCount(); ++i) {
            const qvx::Point3f &t = c->camera(i).translation;
            for (int a = 0; a < 3; ++a) {
                low[a] = empty ? t[a] : std::min(low[a], t[a]);
                high[a] = empty ? t[a] : std::max(high[a], t[a]);
            }
            empty = false;
        }
    }
    _scene_size = empty ? 0.0f : qvx::distance(low, high);
}

// ---------------------------------------------------------------------------
// Background

void scene_renderer::prepare_background()
{
    const ViewerSettings &settings = ViewerSettings::global();
    // Only the sphere background has a display list; the other kinds are drawn directly.
    if (settings.backgroundKind != ViewerSettings::SphereBackground)
        return;
    const auto gl = gl_work();
    if (!gl)
        return;
    // A new load replaces the old list instead of leaking it.
    if (_filled_sphere && glIsList(_filled_sphere))
        glDeleteLists(_filled_sphere, 1);
    _filled_sphere = glGenLists(1);
    // Scaled by the scene's extent; scene_extent() never returns 0.
    const float r = scene_extent();
    const QVector<BackgroundRing> &rings = settings.backgroundRings;
    // Each ring costs 82 vertices in the list: a forged index with a huge ring
    // list would cost gigabytes; no sky gradient needs more rings than this.
    const int ringCount = qMin(rings.size(), 256);
    glNewList(_filled_sphere, GL_COMPILE);
    for (int i = 0; i + 1 < ringCount; ++i) {
        const BackgroundRing &lower = rings[i];
        const BackgroundRing &upper = rings[i + 1];
        // A ring's height maps 0..1 to an elevation of 0..π/2: height 0 lies on the horizon and
        // height 1 at the zenith.
        const double phi0 = double(lower.height) * M_PI / 2.0;
        const double phi1 = double(upper.height) * M_PI / 2.0;
        glBegin(GL_QUAD_STRIP);
        // 41 columns with θ stepping π/20 close the strip at 2π, so each band is 82 vertices.
        for (int k = 0; k <= 40; ++k) {
            const double theta = k * M_PI / 20.0;
            // Alpha carries the ring's height along with its colour.
            glColor4f(upper.red, upper.green, upper.blue, upper.height);
            glVertex3d(r * std::cos(phi1) * std::cos(theta), r * std::sin(phi1), r * std::cos(phi1) * std::sin(theta));
            glColor4f(lower.red, lower.green, lower.blue, lower.height);
            glVertex3d(r * std::cos(phi0) * std::cos(theta), r * std::sin(phi0), r * std::cos(phi0) * std::sin(theta));
        }
        glEnd();
    }
    glEndList();
}

void scene_renderer::draw_background()
{
    switch (ViewerSettings::global().backgroundKind) {
    case ViewerSettings::SphereBackground:
        // prepare_background() built the list when the load chose the sphere.
        assert(glIsList(_filled_sphere) && "glIsList(_filled_sphere)");
        glCallList(_filled_sphere);
        break;
    case ViewerSettings::OrthoPlaneBackground:
        draw_ortho_plane();
        break;
    default:
        break;
    }
}

void scene_renderer::draw_ortho_plane()
{
    // A quad facing the camera just before the far plane, wide enough to
    // cover the view whatever its aspect.
    const float distance = 0.99f * _far;
    // Half the view's height at that distance: _fov·π/360 is half the field of view in radians,
    // and the factor 1.1 leaves a margin.
    const float half = distance * float(std::tan(_fov * M_PI / 360.0)) * 1.1f;
    const float aspect = _height > 0 ? float(_width) / float(_height) : 1.0f;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Identity modelview, so the quad stays fixed to the camera.
    glLoadIdentity();
    // Restores the texture and blend state and the current colour after drawing.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const float *colour = ViewerSettings::global().backgroundColor;
    glColor4f(colour[0], colour[1], colour[2], colour[3]);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glVertex3f(-half * aspect, -half, -distance);
    glVertex3f(half * aspect, -half, -distance);
    glVertex3f(half * aspect, half, -distance);
    glVertex3f(-half * aspect, half, -distance);
    glEnd();
    glPopAttrib();
    glPopMatrix();
}

float scene_renderer::scene_extent() const
{
    float extent = 0.0f;
    if (ImageCollectionRenderer *c = active()) {
        const ImageCollectionRenderer::Bound &bound = c->cameraBound();
        if (!bound.isEmpty())
            extent = bound.largestExtent();
    }
    if (_model && _flags[ModelReady] && _camera_controller) {
        // Cameras at one point span nothing; the model must still be in reach.
        const qvx::Point3f eye = _camera_controller->camera().translation;
        // Distance from the eye to the model's far side, divided by 4; a non-finite value from a
        // broken model is ignored.
        const float reach = (qvx::distance(eye, _model->center()) + _model->radius()) / 4.0f;
        if (std::isfinite(reach) && reach > extent)
            extent = reach;
    }
    // Never 0: a scene with no extent uses 1 for the depth range and the sphere.
    return extent > 0.0f ? extent : 1.0f;
}

// ---------------------------------------------------------------------------
// Settings and texts

void scene_renderer::setRAMcapacity(int sizeMB)
{
    if (_photo_cache)
        _photo_cache->setRAMcapacity(sizeMB);
}

void scene_renderer::setGPUcapacity(int sizeMB)
{
    if (_photo_cache)
        _photo_cache->setGPUcapacity(sizeMB);
    // The bars' layer cap follows the same GPU budget as the cache, even without a cache.
    for (ThumbnailBar *bar : _bar)
        if (bar)
            bar->setLayerCap(ThumbnailLayers::capForGpuBudget(sizeMB));
}

void scene_renderer::print_image_time(int id)
{
    ImageCollectionRenderer *c = active();
    if (c && id >= 0 && id < c->photoCount())
        _info[0] = QStringLiteral(" ") + c->texts(id).value(0);
}

void scene_renderer::print_gps_data(int id)
{
    ImageCollectionRenderer *c = active();
    if (!c || id < 0 || id >= c->photoCount())
        return;
    const QStringList texts = c->texts(id);
    // Texts 1, 2 and 3 are longitude, latitude and altitude, as nearest_photo() also reads them.
    _info[1] = QStringLiteral(" Long: ") + texts.value(1) + QStringLiteral(" Lat: ") + texts.value(2)
               + QStringLiteral(" Alt: ") + texts.value(3);
}

void scene_renderer::set_time_filter_steps(int st)
{
    _time_filter_steps = st;
}

void scene_renderer::set_time_filter(int value)
{
    _time_filter_position = value;
    // Any position other than the last one filters.
    _time_filter_active = (value != kUnfilteredPosition);
    if (_time_filter) {
        // At the unfiltered position the filter's step is left as is and the slider is asked to
        // return to its end.
        if (value != kUnfilteredPosition)
            _time_filter->set_step(value);
        else
            emit restore_time_filter_slider(kUnfilteredPosition);
        _info[2] = _time_filter->current().toString();
    }
    emit redraw();
}

void scene_renderer::switch_time_filter(bool on)
{
    _time_filter_active = on;
    if (!on) {
        // The filter keeps its step; _time_filter_position still holds the slider's place for the
        // next switch-on.
        emit restore_time_filter_slider(kUnfilteredPosition);
        return;
    }
    // The slider's position applies as it stands; at its end every photo passes.
    if (_time_filter) {
        _time_filter->set_step(_time_filter_position);
        _info[2] = _time_filter->current().toString();
    }
}

const std::vector<int> &scene_renderer::filtered_photos(int collection) const
{
    // A static empty vector, so a reference can be returned while no filter exists.
    static const std::vector<int> none;
    return _time_filter ? _time_filter->photos(collection) : none;
}

// ---------------------------------------------------------------------------
// Flights

void scene_renderer::set_destination_camera(int id)
{
    ImageCollectionRenderer *c = active();
    // A flight not started yet gives way to a newer choice (a drag over
    // the map chooses many photos between two frames); a zoom does not.
    if ((_camera_action != FreeNavigationAction && _camera_action != FlyAction) || !c)
        return;
    // -1 (no highlight) and -2 (the current photo highlighted) fly back to the current photo
    // without changing it.
    if (id == -1 || id == -2) {
        if (c->current() < 0 || c->current() >= c->photoCount())
            return;
        _scene_camera = c->camera(c->current());
    } else {
        if (id < 0 || id >= c->photoCount())
            return;
        _scene_camera = c->camera(id);
        // An explicit id also becomes the collection's current and active photo.
        c->setCurrent(id);
        c->setActive(id);
    }
    // The flight starts on the next update_camera().
    _camera_action = FlyAction;
}

void scene_renderer::go_to_id(int idx)
{
    // While loading only the last request is kept; finish_build() runs it.
    if (_loading) {
        _after_load = [this, idx] { go_to_id(idx); };
        return;
    }
    ImageCollectionRenderer *c = active();
    if (!c || idx < 0 || idx >= c->photoCount() || !_camera_controller)
        return;
    // Flies at once through the controller rather than waiting for update_camera().
    _scene_camera = c->camera(idx);
    // This flight replaces one still waiting for the next frame (the fly to
    // the active photo that every load asks for).
    if (_camera_action == FlyAction)
        _camera_action = FreeNavigationAction;
    if (_flags[AnimatedFlights])
        _camera_controller->fly_to(_scene_camera, _scene_size);
    else
        _camera_controller->set_camera(_scene_camera);
    // The texts name the photo flown to: the current photo only follows
    // once the camera is there.
    print_image_time(idx);
    print_gps_data(idx);
    emit redraw();
}

void scene_renderer::go_to(QString dec_long_lat)
{
    if (_loading) {
        _after_load = [this, dec_long_lat] { go_to(dec_long_lat); };
        return;
    }
    const QStringList parts = dec_long_lat.split(QLatin1Char(' '));
    double lon = 0.0;
    double lat = 0.0;
    // Input that is not two space-separated numbers goes to longitude and latitude 0.
    if (parts.size() == 2) {
        lon = parts[0].toDouble();
        lat = parts[1].toDouble();
    }
    go_to_id(nearest_photo(lon, lat));
}

int scene_renderer::nearest_photo(double lon, double lat) const
{
    ImageCollectionRenderer *c = active();
    if (!c)
        return -1;
    int best = c->current();
    // Starts at 360 degrees, so when no photo is nearer than that, the current photo is returned.
    double bestDistance = 360.0;
    for (int i = 0; i < c->photoCount(); ++i) {
        const QStringList texts = c->texts(i);
        const double dx = sli::geoCoordinateDegrees(texts.value(1)) - lon;
        const double dy = sli::geoCoordinateDegrees(texts.value(2)) - lat;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void scene_renderer::move_slider(int delta)
{
    // 0 re-announces the camera without moving it. 1 and 2 move forward and back, 3 and 4 move
    // left and right, 5 and 6 move up and down, as the rows of the table below.
    if (delta < 0 || delta > 6 || !_camera_controller)
        return;
    static const float steps[7][3] = {{0, 0, 0},
                                      {0, kSliderStep, 0},
                                      {0, -kSliderStep, 0},
                                      {-kSliderStep, 0, 0},
                                      {kSliderStep, 0, 0},
                                      {0, 0, kSliderStep},
                                      {0, 0, -kSliderStep}};
    if (delta != 0) {
        _camera_controller->move(0, steps[delta][0], steps[delta][1], steps[delta][2]);
        if (ImageCollectionRenderer *c = active()) {
            const int nearest = c->nearestPhoto(_camera_controller->camera());
            // Flies to a photo only when the move brought another one nearest.
            if (nearest != c->current())
                set_destination_camera(nearest);
        }
    }
    emit currCameraChanged(_camera_controller->camera());
}

int scene_renderer::photo_of_map_position(int position) const
{
    // The map leaves out cameras without a usable depth, so its positions
    // are not photo numbers; -1 (no photo) stays -1.
    const auto &cameras = _minimap->photoCameras();
    if (position < 0 || position >= int(cameras.size()))
        return -1;
    return cameras[position];
}

void scene_renderer::index_map_positions()
{
    // The map's photo list only changes at a load: its inverse is kept for
    // the frames that draw the map.
    const auto &cameras = _minimap->photoCameras();
    const ImageCollectionRenderer *mapped = collection(_map_collection);
    const int photos = mapped ? mapped->photoCount() : 0;
    // -1 marks a photo the map does not show. When a photo is listed twice, its first position
    // wins.
    _map_position.assign(size_t(photos), -1);
    for (int position = 0; position < cameras.size(); ++position) {
        const int photo = cameras[position];
        if (photo >= 0 && photo < photos && _map_position[size_t(photo)] < 0)
            _map_position[size_t(photo)] = position;
    }
}

int scene_renderer::map_position_of_photo(int photo) const
{
    return photo >= 0 && photo < int(_map_position.size()) ? _map_position[size_t(photo)] : -1;
}

void scene_renderer::activate_collection(int position)
{
    // An unknown position or the one already active changes nothing.
    if (position == _active_collection || !collection(position))
        return;
    _collection[position]->activateCurrent();
    _active_collection = position;
}

void scene_renderer::when_loaded(std::function<void()> step)
{
    // Replaces any step already waiting.
    if (_loading)
        _after_load = std::move(step);
    else
        step();
}

void scene_renderer::on_minimap_nearest(int position)
{
    // The map's positions are photos of its own collection.
    if (collection(_map_collection))
        _active_collection = _map_collection;
    set_destination_camera(photo_of_map_position(position));
}

void scene_renderer::on_minimap_position_dragging(int position)
{
    if (collection(_map_collection))
        _active_collection = _map_collection;
    on_minimap_dragging(photo_of_map_position(position));
}

void scene_renderer::on_minimap_dragging(int current_id)
{
    emit setCursorPointingHand();
    ImageCollectionRenderer *c = active();
    if (!c)
        return;
    c->requestPreview(true);
    // -1 means no photo: the preview is requested but the highlight is kept.
    if (current_id != -1)
        c->setHighlighted(current_id);
}

// ---------------------------------------------------------------------------
// Per frame

bool scene_renderer::is_animating() const
{
    return _camera_controller && _camera_controller->is_animating();
}

void scene_renderer::update_camera()
{
    if (!_camera_controller)
        return;
    switch (_camera_action) {
    case FreeNavigationAction:
        // Applies and clears the motion gathered since the last frame, then announces the new
        // camera.
        consume_motion();
        emit currCameraChanged(_camera_controller->camera());
        break;
    case FlyAction:
        fly_to_destination();
        if (ImageCollectionRenderer *c = active()) {
            print_image_time(c->current());
            print_gps_data(c->current());
        }
        // A flight is started only once: the controller animates it afterwards.
        _camera_action = FreeNavigationAction;
        break;
    default: {
        keep_current_photo_resident();
        // The zoomed photo pans instead: with a 1000-pixel-wide view a 50-pixel drag adds 0.1 to
        // x. A move that would take either offset past 0.5 at zoom 2, or 0.75 at zoom 4, is
        // dropped whole.
        const float limit = _camera_action == PhotoZoom2 ? 0.5f : 0.75f;
        const float x = _photo_offset[0] + 2.0f * _key_motion[Yaw] / float(std::max(_width, 1));
        const float y = _photo_offset[1] + 2.0f * _key_motion[Pitch] / float(std::max(_height, 1));
        if (std::fabs(x) <= limit && std::fabs(y) <= limit) {
            _photo_offset[0] = x;
            _photo_offset[1] = y;
        }
        _key_motion[Yaw] = 0.0f;
        _key_motion[Pitch] = 0.0f;
        break;
    }
    }
}

void scene_renderer::keep_current_photo_resident()
{
    ImageCollectionRenderer *c = active();
    // Without a cache or a valid current photo there is nothing to keep.
    if (!_photo_cache || !c || c->current() < 0 || c->current() >= c->photoCount())
        return;
    if (_active_collection == 0) {
        // Asked every zoomed frame, so the full image stays loaded while it fills the view.
        _photo_cache->forceVisibleHiRes_A(c->current());
        _photo_cache->forceVisibleLoRes_A(c->current());
    } else {
        _photo_cache->forceVisibleHiRes_B(c->current());
        _photo_cache->forceVisibleLoRes_B(c->current());
    }
}

void scene_renderer::consume_motion()
{
    touch_camera_controller &controller = *_camera_controller;
    float *m = _key_motion;
    if (m[Forward] != 0.0f)
        controller.move(0, 0.0f, m[Forward], 0.0f);
    if (m[Backward] != 0.0f)
        controller.move(0, 0.0f, -m[Backward], 0.0f);
    if (m[Right] != 0.0f)
        controller.move(0, m[Right], 0.0f, 0.0f);
    if (m[Left] != 0.0f)
        controller.move(0, -m[Left], 0.0f, 0.0f);
    // The wheel's raw delta is scaled down: a notch of 120 moves 12.
    if (m[Vertical] != 0.0f)
        controller.move(0, 0.0f, 0.0f, m[Vertical] / 10.0f);
    if (m[Yaw] != 0.0f || m[Pitch] != 0.0f)
        controller.move(1, m[Yaw], m[Pitch], 0.0f);
    // Every motion is cleared, including ones that were zero.
    for (int i = 0; i < MotionCount; ++i)
        m[i] = 0.0f;
}

void scene_renderer::fly_to_destination()
{
    if (_flags[AnimatedFlights])
        _camera_controller->fly_to(_scene_camera, _scene_size);
    else
        _camera_controller->set_camera(_scene_camera);
}

void scene_renderer::take_delivered_pictures()
{
    // A note outliving its bar (refilled since) only delivers early what
    // the event loop would deliver anyway.
    for (const PictureDeliveries::Recipient &to : _deliveries.take()) {
        ThumbnailBar *bar = _bar[to.first];
        // Runs the thumbnail's queued setTex, setAspect and setAvailable calls now, in this frame,
        // instead of when the event loop reaches them. A note for a bar or index that is gone
        // finds no thumbnail.
        if (Thumbnail *thumbnail = bar ? bar->thumbnail(to.second) : nullptr)
            QCoreApplication::sendPostedEvents(thumbnail, QEvent::MetaCall);
    }
}

void scene_renderer::update_bar_animation()
{
    // Held across all bars' frame updates.
    const PCController::PublishingHeld oncePerFrame(_photo_cache);
    bool animating = false;
    for (ThumbnailBar *bar : _bar) {
        if (bar && bar->updateFrame())
            animating = true;
    }
    // needs_redraw() reads this to ask for another frame.
    _flags[BarsAnimating] = animating;
}

void scene_renderer::set_up_matrices()
{
    const ViewDepthRange range = viewDepthRange(scene_extent());
    _near = range.nearPlane;
    _far = range.farPlane;
    // Both matrices are pushed; restore_matrices() pops them in pairs, so the two calls must
    // match.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // A zero height falls back to an aspect of 1.
    gluPerspective(_fov, _height > 0 ? double(_width) / double(_height) : 1.0, _near, _far);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (_camera_controller) {
        // The controller advances any flight before its camera is read.
        _camera_controller->update();
        // glLoadMatrixf reads column-major order, so the transposed matrix's data is passed.
        glLoadMatrixf(_camera_controller->camera().viewMatrix().transposed().data());
    } else {
        glLoadIdentity();
    }
}

void scene_renderer::restore_matrices()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void scene_renderer::draw_scene()
{
    ImageCollectionRenderer *c = active();
    // The filter is handed to the active collection every frame, so a toggle takes effect at the
    // next draw.
    if (c)
        c->setFilter(_time_filter_active, filtered_photos());
    _fov = kFieldOfView;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // A zoomed photo fills the view: no matrices, background or model are drawn.
    if (c && (_camera_action == PhotoZoom2 || _camera_action == PhotoZoom4)) {
        c->drawFullView(c->current(), _photo_offset[0], _photo_offset[1], _camera_action == PhotoZoom2 ? 2.0f : 4.0f);
        glPopAttrib();
        return;
    }
    set_up_matrices();
    // Hidden surfaces of the model must stay hidden; the photos then lie
    // over it whatever their depth. The attributes pushed above restore the
    // caller's state afterwards.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    draw_background();
    if (_flags[ModelReady] && _model)
        _model->render();
    glDisable(GL_DEPTH_TEST);
    if (c) {
        if (_flags[NearImage])
            draw_near_images();
        // The highlighted photo at 0.7 and then the current one at full alpha on top of it.
        c->drawPhoto(c->highlighted(), 0.7f);
        c->drawPhoto(c->current(), 1.0f);
        if (_flags[ShowFrusta])
            draw_frusta(false, WindowRegion{0.0f, 0.0f, float(_width), float(_height)});
    }
    restore_matrices();
    glPopAttrib();
}

void scene_renderer::draw_near_images()
{
    ImageCollectionRenderer *c = active();
    // The list is rebuilt whenever the frusta are drawn (picking draws them
    // on every pointer move); until then it is built here.
    if (_near_list.empty())
        rebuild_near_list();
    const int n = int(_near_list.size());
    for (int i = 0; i < n; ++i) {
        // Alpha rises with distance in the list, and only alphas below 0.4 are drawn. For n = 10
        // that is i = 0..5; i = 0 is the current photo itself, so it is skipped.
        const float alpha = float(i) / float(n) * 0.7f;
        const int photo = _near_list[size_t(i)];
        if (alpha >= 0.4f || photo == c->current())
            continue;
        c->drawPhoto(photo, alpha);
    }
}

void scene_renderer::rebuild_near_list()
{
    ImageCollectionRenderer *c = active();
    // Asked for at every pointer move: made again only when what it
    // depends on changed.
    near_list_source source;
    source.collection = c;
    source.current = c ? c->current() : 0;
    source.count = c ? c->photoCount() : 0;
    source.by_range = _flags[FilterByRange];
    // Nothing changed: the list and its version stay as they are.
    if (source == _near_list_source)
        return;
    _near_list_source = source;
    // The version tells drawPickingOutlines that the list changed.
    ++_near_list_version;
    _near_list.clear();
    if (!c)
        return;
    // Photos by distance of their index from the current one, the lower
    // index first on a tie.
    const int current = c->current();
    const int n = c->photoCount();
    _near_list.reserve(size_t(n));
    // Example: current 2 of 5 gives 2, 1, 3, 0, 4. The bound on d ends the loop even when the
    // current photo is out of range, such as -1.
    for (int d = 0; int(_near_list.size()) < n && d <= n + std::abs(current); ++d) {
        if (current - d >= 0 && current - d < n)
            _near_list.push_back(current - d);
        if (d > 0 && current + d >= 0 && current + d < n)
            _near_list.push_back(current + d);
    }
    if (_flags[FilterByRange])
        _near_list.resize(size_t(double(_near_list.size()) / 1.5));
}

void scene_renderer::draw_frusta(bool picking, const WindowRegion &region)
{
    rebuild_near_list();
    // Room for the widest outline and its smoothing.
    const float margin = picking ? 1.0f : 5.0f;
    if (ImageCollectionRenderer *c = active())
        c->drawCameraOutlines(_near_list, !picking, picking, false, &region, margin);
}

int scene_renderer::pick(int x, int y)
{
    ImageCollectionRenderer *c = active();
    if (!c)
        return -1;
    const int photo = picked_photo(*c, x, y);
    // -2 marks the current photo as highlighted; a miss (-1) clears the highlight, and a failed
    // pick (NoView) leaves it as it is.
    if (photo != NoView)
        c->setHighlighted(photo != c->current() ? photo : -2);
    return photo < 0 ? -1 : photo;
}

// The highlight's signals go out once the driver lock is released.
int scene_renderer::picked_photo(ImageCollectionRenderer &c, int x, int y)
{
    const auto gl = gl_work();
    if (!gl)
        return NoView;
    // Event rows count from the top and GL rows from the bottom.
    const int yUp = _height - y;
    const int readX = std::max(x - 2, 0);
    const int readY = std::max(yUp - 2, 0);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Only the pixel read back matters: frames that cannot cover it are not
    // drawn, and those that may are filled there alone.
    glEnable(GL_SCISSOR_TEST);
    glScissor(readX, readY, 1, 1);
    // Depths left by the last frame (its model) must not hide any frame.
    glClear(GL_DEPTH_BUFFER_BIT);
    set_up_matrices();
    rebuild_near_list();
    // Room for the frame's edge pixels.
    const float margin = 1.0f;
    c.drawPickingOutlines(_near_list, _near_list_version,
                          WindowRegion{float(readX), float(readY), float(readX), float(readY)}, margin);
    restore_matrices();
    unsigned char pixel[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(readX, readY, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glPopAttrib();
    // The pixel's colour holds photo + 1 in 24 bits, red in the low byte, so a pixel with no
    // outline reads -1. Example: (5, 1, 0) is 261, which is photo 260.
    const quint32 value = quint32(pixel[0]) | quint32(pixel[1]) << 8 | quint32(pixel[2]) << 16;
    return int(value) - 1;
}

void scene_renderer::draw_bars()
{
    if (_time_filter_active) {
        for (int p = 0; p < 2; ++p) {
            // Each bar draws only its own filtered photos.
            if (_bar[p])
                _bar[p]->draw(filtered_photos(p));
        }
        return;
    }
    // The top bar is drawn too: it takes input, so it should be seen.
    for (ThumbnailBar *bar : _bar) {
        if (bar)
            bar->draw();
    }
}

void scene_renderer::draw_minimap()
{
    // The map shows the collection it was built for, whichever is active.
    ImageCollectionRenderer *c = collection(_map_collection);
    if (!_minimap->isVisible() || !c || !_camera_controller)
        return;
    // The marker is left out during a flight: no need to look for its photo.
    const bool marker = !is_animating();
    // Photos are mapped to the map's own positions; -1 draws no marked photo.
    const int photo = marker ? map_position_of_photo(c->nearestPhoto(_camera_controller->camera())) : -1;
    if (_time_filter_active) {
        std::vector<int> positions;
        for (int filtered : filtered_photos(_map_collection)) {
            const int position = map_position_of_photo(filtered);
            // Photos the map leaves out are skipped.
            if (position >= 0)
                positions.push_back(position);
        }
        _minimap->drawFiltered(photo, 1.0f, marker, positions);
    } else
        _minimap->draw(photo, 1.0f, marker);
}

void scene_renderer::draw_slider(float opacity)
{
    _slider->draw(opacity);
}

bool scene_renderer::needs_redraw()
{
    if (!_photo_cache)
        return false;
    bool fullResolution = false;
    if (ImageCollectionRenderer *c = active()) {
        const int current = c->current();
        // A photo that cannot be had completes the bar as well as one that arrived.
        fullResolution = current >= 0 && current < c->photoCount()
                         && (c->hiResToken(current)->onGPU() || c->hiResToken(current)->unavailable());
    }
    // The levels never look idle while frames push priorities, so the
    // arrival of the current photo's full image alone completes the bar.
    emit set_progress_bar(fullResolution ? 100 : 96);
    // More frames while a bar glides. What the caches deliver asks for its
    // own frame (redraw()) where it shows; a frame for each image that does
    // not would take the processors from the decoding.
    return _flags[BarsAnimating];
}

StripOnScreen scene_renderer::strip_on_screen(int position) const
{
    StripOnScreen strip;
    // Position must be 0 or 1, as it indexes the arrays directly.
    strip.photos = _collection[position];
    strip.bar = _bar[position];
    strip.active = position == _active_collection;
    strip.thumbnailsShown = _flags[ThumbnailsVisible];
    strip.nearImages = _flags[NearImage];
    return strip;
}

// ---------------------------------------------------------------------------
// Input

int scene_renderer::bar_of_target() const
{
    // BottomBar and TopBar double as bar positions, as _bar[_pointer_target] in mouse_release()
    // also relies on.
    return _pointer_target == BottomBar || _pointer_target == TopBar ? _pointer_target : -1;
}

void scene_renderer::mouse_press(QMouseEvent *event)
{
    const int x = event->x();
    // Flipped so that y counts from the bottom, as the bars and overlays expect.
    const int y = _height - event->y();
    const Qt::MouseButtons buttons = event->buttons();
    if (!press_overlay(x, y)) {
        // In the upper half the top bar is asked first, and the bottom bar otherwise or when the
        // top one declines.
        if (y > _height / 2 && _bar[1] && _bar[1]->mousePress(x, y, buttons)) {
            _pointer_target = TopBar;
        } else if (_bar[0] && _bar[0]->mousePress(x, y, buttons)) {
            _pointer_target = BottomBar;
        } else {
            _pointer_target = View3D;
            // A press in the 3D view keeps the free-navigation state: pressing while zoomed or
            // before a queued flight starts does not cancel it.
            _press_x = x;
            _press_y = y;
            return;
        }
    }
    _camera_action = FreeNavigationAction;
    // A click on the map flies to the photo nearest to the point at once.
    if (_pointer_target == MinimapTarget)
        _minimap->nearestPhoto(x, y);
}

// The pad and the minimap are drawn over the strips' corners, so they are
// asked first.
bool scene_renderer::press_overlay(int x, int y)
{
    if (_slider->mousePress(x, y))
        _pointer_target = SliderTarget;
    else if (_minimap->mousePress(x, y))
        _pointer_target = MinimapTarget;
    else
        return false;
    return true;
}

bool scene_renderer::move_overlay(int x, int y, Qt::MouseButtons buttons)
{
    // With the left button held, only the overlay under a press keeps the move.
    if (buttons & Qt::LeftButton) {
        // A drag stays with the overlay it started on.
        if (_pointer_target == SliderTarget)
            _slider->mouseMove(x, y);
        else if (_pointer_target == MinimapTarget)
            _minimap->mouseMove(x, y);
        else
            return false;
        return true;
    }
    int target = View3D;
    if (_slider->mouseMove(x, y))
        target = SliderTarget;
    else if (_minimap->mouseMove(x, y))
        target = MinimapTarget;
    else
        return false;
    // A hover that moves onto an overlay makes the bar drop its hover state first.
    leave_bars();
    _pointer_target = target;
    return true;
}

// A strip the pointer left for an overlay drops its hover state.
void scene_renderer::leave_bars()
{
    const int b = bar_of_target();
    if (b >= 0 && _bar[b])
        _bar[b]->mouseMove(-1, -1, Qt::NoButton);
}

bool scene_renderer::move_bar(int x, int y, Qt::MouseButtons buttons)
{
    // A hover (no button, or the right one alone) goes to the strip on the pointer's half; a drag
    // stays with the bar that had the target.
    const bool hovering = buttons == Qt::NoButton || buttons == Qt::RightButton;
    // The top bar is tried first.
    for (int p = 1; p >= 0; --p) {
        const bool side = p == 1 ? y > _height / 2 : y < _height / 2;
        if (!_bar[p] || !(_pointer_target == p || (side && hovering)))
            continue;
        const int heightBefore = _bar[p]->height();
        if (!_bar[p]->mouseMove(x, y, buttons))
            continue;
        // A strip the pointer moves onto becomes the active one, taking up its current photo.
        if (_pointer_target != p && _collection[p])
            _collection[p]->activateCurrent();
        _pointer_target = p;
        _active_collection = p;
        // Only a resize by the user is remembered.
        if (_bar[p]->height() != heightBefore && _height > 0) {
            ViewerSettings::global().barHeight[p] = float(_bar[p]->height()) / float(_height);
            layout_overlays();
        }
        return true;
    }
    return false;
}

void scene_renderer::mouse_release(QMouseEvent *event)
{
    // A release stops the drag motions; yaw and pitch are cleared by the next frame.
    _key_motion[Forward] = 0.0f;
    _key_motion[Backward] = 0.0f;
    _key_motion[Left] = 0.0f;
    _key_motion[Right] = 0.0f;
    const int x = event->x();
    const int y = _height - event->y();
    switch (_pointer_target) {
    case BottomBar:
    case TopBar:
        if (ThumbnailBar *bar = _bar[_pointer_target])
            bar->mouseRelease(x, y, event->button());
        break;
    case MinimapTarget:
        _minimap->mouseRelease(x, y);
        break;
    case SliderTarget:
        _slider->mouseRelease(x, y);
        break;
    default:
        // A click in the 3D view flies to the highlighted photo, where -1 and -2 mean the current
        // one.
        if (_flags[ClickToFly] && active())
            set_destination_camera(active()->highlighted());
        break;
    }
}

void scene_renderer::mouse_double_click(QMouseEvent *event)
{
    const int x = event->x();
    const int y = _height - event->y();
    if (_pointer_target == MinimapTarget) {
        _minimap->mouseDoubleClick(x, y);
        return;
    }
    ImageCollectionRenderer *c = active();
    if (_pointer_target != View3D || event->buttons() != Qt::LeftButton || !c)
        return;
    c->requestPreview(false);
    const int h = c->highlighted();
    // -2 is the current photo under the pointer: the double click steps the zoom.
    if (h == -2) {
        step_photo_zoom();
    } else if (h == -1) {
        c->activateCurrent();
        c->activateCurrent();
        set_destination_camera(c->active());
    } else {
        // Any other photo becomes current and active, and the view flies to it.
        c->setCurrent(h);
        c->setActive(h);
        set_destination_camera(h);
    }
}

void scene_renderer::step_photo_zoom()
{
    // Cycles from free navigation to zoom 2, then to zoom 4, then back, with the pan reset on
    // leaving.
    switch (_camera_action) {
    case PhotoZoom2:
        _camera_action = PhotoZoom4;
        break;
    case PhotoZoom4:
        _camera_action = FreeNavigationAction;
        _photo_offset[0] = 0.0f;
        _photo_offset[1] = 0.0f;
        break;
    default:
        // From free navigation, or from a flight to this same photo that the
        // click before the double click asked for and no frame has run yet.
        _camera_action = PhotoZoom2;
        break;
    }
}

void scene_renderer::mouse_move(QMouseEvent *event)
{
    const int x = event->x();
    const int y = _height - event->y();
    const Qt::MouseButtons buttons = event->buttons();
    // Overlays and bars take the move first; the 3D view gets only what they decline.
    if (move_overlay(x, y, buttons) || move_bar(x, y, buttons))
        return;
    if (_pointer_target != View3D)
        emit setCursorNormal();
    _pointer_target = View3D;
    if (_camera_action == PhotoZoom2 || _camera_action == PhotoZoom4) {
        // The zoomed photo fills the view: the pointer is always on it.
        if (active())
            active()->setHighlighted(-2);
    } else if (!is_animating() && active()) {
        // pick() takes the event's own top-down coordinates, as it flips them itself.
        pick(event->x(), event->y());
        // The bars' highlight follows the BarHighlight flag whenever a photo is highlighted.
        if (active()->highlighted() >= 0) {
            for (ThumbnailBar *bar : _bar) {
                if (bar)
                    bar->setHighlightEnabled(_flags[BarHighlight]);
            }
        }
    }
    const int dx = x - _last_x;
    const int dy = y - _last_y;
    // A left drag turns the camera, or pans the photo when zoomed.
    if (buttons & Qt::LeftButton) {
        _key_motion[Yaw] = float(dx);
        _key_motion[Pitch] = float(dy);
    }
    if ((buttons & Qt::RightButton) && _flags[FreeNavigation]) {
        _key_motion[Forward] = float(dy);
        _key_motion[Right] = float(dx);
    }
    // Clamped 15 pixels inside the view, so the next move's delta is measured from there.
    _last_x = qBound(15, x, qMax(15, _width - 15));
    _last_y = qBound(15, y, qMax(15, _height - 15));
}

void scene_renderer::wheel(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    const int b = bar_of_target();
    if (b >= 0) {
        if (_bar[b])
            _bar[b]->scroll(delta < 1 ? -1 : 1);
    } else if (_pointer_target == View3D && _flags[FreeNavigation]) {
        _key_motion[Vertical] = float(delta);
    }
}

void scene_renderer::key_press(QKeyEvent *event)
{
    const int b = bar_of_target();
    // The bar under the pointer takes its keys first.
    if (b >= 0 && _bar[b] && _bar[b]->keyPress(event->key()))
        return;
    if (!_flags[FreeNavigation])
        return;
    switch (event->key()) {
    case Qt::Key_W: _key_motion[Forward] = kKeyMotion; break;
    case Qt::Key_S: _key_motion[Backward] = kKeyMotion; break;
    case Qt::Key_A: _key_motion[Left] = kKeyMotion; break;
    case Qt::Key_D: _key_motion[Right] = kKeyMotion; break;
    case Qt::Key_P:
        // P pauses or resumes the photo cache, even though it is no motion key.
        if (_photo_cache)
            _photo_cache->setPaused(!_photo_cache->isPaused());
        break;
    default: break;
    }
}

void scene_renderer::neighbour_key(int key)
{
    ImageCollectionRenderer *c = active();
    // Neighbours are indexed by photo of the strip that was active at load, and a photo beyond
    // that list has none.
    if (!c || c->current() < 0 || c->current() >= int(_neighbours.size()))
        return;
    const neighbours &n = _neighbours[size_t(c->current())];
    int target = -1;
    switch (key) {
    case Qt::Key_Left: target = n.left; break;
    case Qt::Key_Up: target = n.up; break;
    case Qt::Key_Right: target = n.right; break;
    case Qt::Key_Down: target = n.down; break;
    default: break;
    }
    if (target < 0)
        return;
    set_destination_camera(target);
    // Announce where the flight goes, not where it starts: the collections
    // take their current photo from it, and the info lines, the map's wedge
    // and the strips then show the photo flown to.
    if (_camera_action == FlyAction)
        emit currCameraChanged(_scene_camera);
}

void scene_renderer::key_release(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space: toggle_flag(ShowFrusta); break;
    case Qt::Key_I: toggle_flag(AnimatedFlights); break;
    case Qt::Key_M: _minimap->setVisible(!_minimap->isVisible()); break;
    case Qt::Key_N: toggle_flag(NearImage); break;
    case Qt::Key_R: reload_images(false); break;
    case Qt::Key_T: toggle_flag(ThumbnailsVisible); break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: neighbour_key(event->key()); break;
    case Qt::Key_F1: toggle_flag(ClickToFly); break;
    case Qt::Key_F2:
        toggle_flag(FilterByRange);
        qDebug().nospace() << "filter by range " << _flags[FilterByRange];
        break;
    case Qt::Key_F3:
        _minimap->toggleMarkerStyle();
        // A full reload with the model, so the map is rebuilt in its new marker style.
        reload_images(true);
        break;
    case Qt::Key_F4:
        qDebug().nospace() << "current " << (active() ? active()->current() : -1);
        break;
    case Qt::Key_F5:
    case Qt::Key_F6: {
        // F6 places the map and pad in the large layout at the top and F5 in the small one;
        // resize() lays them out again.
        const bool large = event->key() == Qt::Key_F6;
        _minimap->setTopPlacement(large);
        _slider->setTopPlacement(large);
        resize(_width, _height);
        break;
    }
    case Qt::Key_F7: switch_time_filter(!_time_filter_active); break;
    case Qt::Key_F8: toggle_flag(FreeNavigation); break;
    case Qt::Key_F10: go_to(QStringLiteral("8.9366 38.96")); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Shutdown

void scene_renderer::release_at_exit()
{
    // Set before release(), so the scene's objects are not freed one by one at exit.
    _exiting = true;
    release();
}

void scene_renderer::release()
{
    // The loader and the build go first, so no step touches the cache released below.
    _index_loader.cancel();
    cancel_build();
    make_current();
    // The cache goes before the collections that own its tokens.
    release_photo_cache();
    // At exit the system takes the memory back at once: freeing the objects
    // of hundreds of thousands of photos one by one would hold CLOSE up.
    // They stay reachable from the scene.
    if (!_exiting)
        delete_bars_and_collections();
    delete _model;
    _model = nullptr;
    _flags[ModelReady] = false;
    delete _time_filter;
    _time_filter = nullptr;
    _slider->clear();
    // GL names are deleted only when a widget exists; they are zeroed either way.
    if (_gl_widget) {
        if (_placeholder_texture)
            glDeleteTextures(1, &_placeholder_texture);
        if (_filled_sphere && glIsList(_filled_sphere))
            glDeleteLists(_filled_sphere, 1);
    }
    _placeholder_texture = 0;
    _filled_sphere = 0;
    delete _source;
    _source = nullptr;
    // The minimap's network work is released along with the rest.
    _minimap->releaseNetwork();
}
