#include "src/scene_renderer.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "src/touch_camera_controller.h"

namespace {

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

const float kKeyMotion = 5.0f;

} // namespace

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
    for (int i = 0; i < 16; ++i)
        _frame_transform[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

scene_renderer::~scene_renderer()
{
    delete _camera_controller;
}

void scene_renderer::init_view(int width, int height, QGLWidget *widget)
{
    _width = width;
    _height = height;
    _near = 0.0f;
    _far = 0.0f;
    _gl_widget = widget;
}

void scene_renderer::resize(int width, int height)
{
    _width = width;
    _height = height;
    // The overlays and the thumbnail bars take their share of the new size
    // once they exist.
}

const QString &scene_renderer::info_line(int index) const
{
    assert(index >= 0 && index < 3);
    return _info[index];
}

void scene_renderer::open_source(const QString &location)
{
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
    clear();
    const bool remote = _source_location.startsWith(QLatin1String("http://"));
    if (!remote) {
        // A dataset's relative paths resolve against the current directory;
        // for an index file path this simply fails and changes nothing.
        QDir::setCurrent(_source_location);
        if (!QFileInfo::exists(_source_location)) {
            emit error(tr("Source not found"), tr("The selected source does not exist!"));
            return;
        }
    }
    _flags[LoadModel] = load_3d_model;
    // Reading dataset indexes is not part of this program yet: say so rather
    // than leave the user waiting for a scene that never comes.
    emit error(tr("Dataset not opened"),
               tr("This version of the viewer cannot read dataset indexes yet:\n%1").arg(_source_location));
}

void scene_renderer::clear()
{
    // The time filter, the slider and the photo cache arrive with the
    // dataset loading; until then there is nothing of theirs to drop.
    _filtered_photos.clear();
}

void scene_renderer::load(char *xmlData, int xmlDataSize)
{
    // The buffer belongs to whoever handles the document.
    delete[] xmlData;
    emit stop();
    emit set_progress_bar(0);
    emit error(tr("Dataset not opened"),
               tr("This version of the viewer cannot read dataset indexes yet (%1 bytes received).").arg(xmlDataSize));
}

void scene_renderer::prepare_background()
{
    // The background sphere needs the active collection's scene bound.
}

void scene_renderer::setRAMcapacity(int sizeMB)
{
    // Applied when the photo cache is created at the next load.
    Q_UNUSED(sizeMB);
}

void scene_renderer::setGPUcapacity(int sizeMB)
{
    Q_UNUSED(sizeMB);
}

void scene_renderer::print_image_time(int id)
{
    // Photo texts come from the active collection; none exists before a load.
    Q_UNUSED(id);
}

void scene_renderer::print_gps_data(int id)
{
    Q_UNUSED(id);
}

void scene_renderer::go_to(QString dec_long_lat)
{
    // Needs the photos of the active collection.
    Q_UNUSED(dec_long_lat);
}

void scene_renderer::go_to_id(int idx)
{
    Q_UNUSED(idx);
}

void scene_renderer::set_time_filter_steps(int st)
{
    _time_filter_steps = st;
}

void scene_renderer::set_time_filter(int value)
{
    _time_filter_active = (value != kUnfilteredPosition);
    emit redraw();
}

void scene_renderer::move_slider(int delta)
{
    Q_UNUSED(delta);
}

void scene_renderer::on_minimap_dragging(int current_id)
{
    Q_UNUSED(current_id);
    emit setCursorPointingHand();
}

void scene_renderer::set_destination_camera(int id)
{
    // The destination is a photo's camera; photos arrive with the collections.
    Q_UNUSED(id);
}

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
        consume_motion();
        emit currCameraChanged(_camera_controller->camera());
        break;
    case FlyAction:
        fly_to_destination();
        _camera_action = FreeNavigationAction;
        break;
    default:
        _key_motion[Yaw] = 0.0f;
        _key_motion[Pitch] = 0.0f;
        break;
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
    if (m[Vertical] != 0.0f)
        controller.move(0, 0.0f, 0.0f, m[Vertical] / 10.0f);
    if (m[Yaw] != 0.0f || m[Pitch] != 0.0f)
        controller.move(1, m[Yaw], m[Pitch], 0.0f);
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

void scene_renderer::update_bar_animation()
{
    _flags[BarsAnimating] = false;
}

void scene_renderer::draw_scene()
{
    // The 3D scene is drawn from the active collection and the model, which
    // a load creates.
}

void scene_renderer::draw_bars()
{
}

void scene_renderer::draw_minimap()
{
}

void scene_renderer::draw_slider(float opacity)
{
    Q_UNUSED(opacity);
}

bool scene_renderer::needs_redraw()
{
    // Only a working photo cache or an animating bar asks for more frames.
    return false;
}

void scene_renderer::mouse_press(QMouseEvent *event)
{
    _pointer_target = View3D;
    _press_x = event->x();
    _press_y = _height - event->y();
}

void scene_renderer::mouse_release(QMouseEvent *event)
{
    Q_UNUSED(event);
    _key_motion[Forward] = 0.0f;
    _key_motion[Backward] = 0.0f;
    _key_motion[Left] = 0.0f;
    _key_motion[Right] = 0.0f;
}

void scene_renderer::mouse_double_click(QMouseEvent *event)
{
    Q_UNUSED(event);
}

void scene_renderer::mouse_move(QMouseEvent *event)
{
    const int x = event->x();
    const int y = _height - event->y();
    const int dx = x - _last_x;
    const int dy = y - _last_y;
    if (event->buttons() & Qt::LeftButton) {
        _key_motion[Yaw] = float(dx);
        _key_motion[Pitch] = float(dy);
    }
    if ((event->buttons() & Qt::RightButton) && _flags[FreeNavigation]) {
        _key_motion[Forward] = float(dy);
        _key_motion[Right] = float(dx);
    }
    _last_x = qBound(15, x, qMax(15, _width - 15));
    _last_y = qBound(15, y, qMax(15, _height - 15));
}

void scene_renderer::wheel(QWheelEvent *event)
{
    if (_pointer_target == View3D && _flags[FreeNavigation])
        _key_motion[Vertical] = float(event->angleDelta().y());
}

void scene_renderer::key_press(QKeyEvent *event)
{
    if (!_flags[FreeNavigation])
        return;
    switch (event->key()) {
    case Qt::Key_W: _key_motion[Forward] = kKeyMotion; break;
    case Qt::Key_S: _key_motion[Backward] = kKeyMotion; break;
    case Qt::Key_A: _key_motion[Left] = kKeyMotion; break;
    case Qt::Key_D: _key_motion[Right] = kKeyMotion; break;
    default: break;
    }
}

void scene_renderer::key_release(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space: toggle_flag(ShowFrusta); break;
    case Qt::Key_I: toggle_flag(AnimatedFlights); break;
    case Qt::Key_N: toggle_flag(NearImage); break;
    case Qt::Key_T: toggle_flag(ThumbnailsVisible); break;
    case Qt::Key_F1: toggle_flag(ClickToFly); break;
    case Qt::Key_F2:
        toggle_flag(FilterByRange);
        qDebug().nospace() << "filter by range " << _flags[FilterByRange];
        break;
    case Qt::Key_F7:
        _time_filter_active = !_time_filter_active;
        if (!_time_filter_active)
            emit restore_time_filter_slider(kUnfilteredPosition);
        break;
    case Qt::Key_F8: toggle_flag(FreeNavigation); break;
    default: break;
    }
}
