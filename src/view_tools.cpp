/*
 * Every mouse and key event passes through here before the scene controller, and a true result
 * keeps it from the scene. A left press with exactly one of Shift or Ctrl is taken: Shift adds a
 * measuring point, and Ctrl asks which photos see a spot, on the model or through the minimap.
 * Keys toggle the help and status panels, fly to the best spot photo, clear the tools, copy the
 * place or save a picture. sceneLoaded re-primes the measurer, the spot query and the strips'
 * marks after every load. draw runs after the scene's own drawing and stacks text panels downward,
 * using _panelTop, which it resets every frame.
 */
#include <GL/glew.h>

#include "src/view_tools.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "src/glwidget.h"
#include "src/imagecollection_renderer.h"
#include "src/map_ground.h"
#include "src/minimap.h"
#include "src/overlay_panel.h"
#include "src/scene_renderer.h"
#include "src/spot_query.h"
#include "src/thumbnail_bar.h"
#include "src/view_sharing.h"

// The view is the QObject parent, so the tools are destroyed with it. The status panel's callback
// only asks the view to repaint.
view_tools::view_tools(scene_renderer &scene, GLWidget &view)
    : QObject(&view)
    , _scene(scene)
    , _view(view)
    , _status(scene, [this] { _view.update(); })
    , _spots(new spot_photos)
{
    // Cameras, model and frame exist only after a load, so all per-scene state is rebuilt from
    // this signal.
    connect(&scene, &scene_renderer::loaded, this, &view_tools::sceneLoaded);
}

// Defined here rather than in the header because spot_photos is only forward-declared there, and
// unique_ptr needs the complete type to delete it.
view_tools::~view_tools() = default;

void view_tools::sceneLoaded()
{
    _measure.setFrame(_scene.frame_transform(), _scene.metric_offset());
    // Cameras are indexed by strip (0 and 1) and by photo order, so a hit's collection and photo
    // numbers lead back to the strip and thumbnail that show it.
    std::vector<qvx::Shotf> cameras[2];
    for (int c = 0; c < 2; ++c)
        if (ImageCollectionRenderer *collection = _scene.collection(c))
            for (int i = 0; i < collection->photoCount(); ++i)
                cameras[c].push_back(collection->camera(i));
    // A model that is not yet ModelReady is withheld, so spot queries then use only the cameras.
    _spots->setScene(_scene.flag(scene_renderer::ModelReady) ? _scene.model() : nullptr, cameras);
    // An empty list drops the marks of the previous scene's query.
    for (int c = 0; c < 2; ++c)
        if (ThumbnailBar *bar = _scene.bar(c))
            bar->setMarked({});
    _spotAsked = false;
}

bool view_tools::mousePress(QMouseEvent *event)
{
    // Only Shift and Control count, so Alt or Meta held as well changes nothing. Shift and Ctrl
    // together make mods equal to both bits, which is neither accepted value, so the press goes on
    // to the scene.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    if (event->button() != Qt::LeftButton || (mods != Qt::ShiftModifier && mods != Qt::ControlModifier))
        return false;
    std::array<double, 3> point;
    std::array<double, 3> normal;
    // Over a strip or the minimap the press stays theirs, the minimap
    // first, as it lies over the strips' outer columns.
    const int x = event->pos().x();
    // The y axis is flipped to count from the bottom, the origin the minimap and strip rectangles
    // use. For example, a viewport height of 600 and a widget y of 100 give y = 500.
    const int y = _scene.viewport_height() - event->pos().y();
    const minimap *map = _scene.map_overlay();
    // The minimap is tested before the strips because it covers part of them.
    if (map->isVisible() && map->rectangle().contains(x, y)) {
        // Shift over the minimap, or a map that is not ready, leaves the press to the minimap.
        if (mods != Qt::ControlModifier || !map->isReady())
            return false;
        _pressTaken = true;
        _view.setFocus(Qt::MouseFocusReason);
        // groundOfMap also fills the normal, which is zero when it cannot be known.
        point = groundOfMap(map->mapPointAt(x, y), &normal);
        querySpot(point, normal);
        return true;
    }
    // A strip claims the press only while thumbnails are shown. A hidden strip's rectangle falls
    // through to the model.
    for (int c = 0; c < 2; ++c)
        if (ThumbnailBar *bar = _scene.bar(c))
            if (_scene.flag(scene_renderer::ThumbnailsVisible) && bar->contains(x, y))
                return false;
    // A modified click on empty space is no plain click either (that one
    // would fly back to the current photo).
    _pressTaken = true;
    // Focus follows the click, so Enter and Escape reach this view afterwards.
    _view.setFocus(Qt::MouseFocusReason);
    // surface_point takes unflipped widget coordinates. When nothing lies under the cursor, the
    // press is still taken and does nothing.
    if (!_scene.surface_point(event->pos().x(), event->pos().y(), point, &normal))
        return true;
    if (mods == Qt::ShiftModifier) {
        _measure.addPoint(point);
        _view.update();
    } else {
        querySpot(point, normal);
    }
    return true;
}

std::array<double, 3> view_tools::groundOfMap(const MapPoint &at, std::array<double, 3> *normal)
{
    const double *frame = _scene.frame_transform();
    // The model is searched only once it is ready. Otherwise the fallback height below is used.
    Model3D *model = _scene.flag(scene_renderer::ModelReady) ? _scene.model() : nullptr;
    std::array<double, 3> surface;
    const auto gl = _scene.gl_work();
    // Returns early with the model's hit point and normal when the vertical line through the map
    // point meets the model.
    if (model && map_ground::surfaceBelow(*model, frame, at.x, at.y, surface, *normal))
        return surface;
    // No model there: the ground the map's photos look at, on average.
    *normal = {0.0, 0.0, 0.0};
    // The fallback height is the mean z of the map's photo targets, summed as z/n. For example, z
    // values 10 and 20 give 5 + 10 = 15. With no targets the height stays 0.
    const QVector<MapPoint> &targets = _scene.map_overlay()->photoTargets();
    double height = 0.0;
    for (const MapPoint &target : targets)
        height += target.z / double(targets.size());
    // modelPoint maps the map coordinates at that height through the frame transform.
    return map_ground::modelPoint(frame, at.x, at.y, height);
}

void view_tools::querySpot(const std::array<double, 3> &point, const std::array<double, 3> &normal)
{
    const auto gl = _scene.gl_work(); // the photos' depth maps are drawn now
    // The doubles are narrowed to float for the query.
    _spots->query(qvx::Point3f(float(point[0]), float(point[1]), float(point[2])),
                  qvx::Point3f(float(normal[0]), float(normal[1]), float(normal[2])));
    // The marker and the count panel show from now on, even when no photo sees the spot.
    _spotAsked = true;
    markSpotPhotos();
    _view.update();
}

// Each hit's photo number goes into the list of its collection. Both strips get a list, so an
// empty list clears old marks.
void view_tools::markSpotPhotos()
{
    std::vector<int> marked[2];
    for (const spot_hit &hit : _spots->hits())
        marked[hit.collection].push_back(hit.photo);
    for (int c = 0; c < 2; ++c)
        if (ThumbnailBar *bar = _scene.bar(c))
            bar->setMarked(marked[c]);
}

// Uses the first hit whose strip exists, skipping any other hit. Returns false when there is none.
bool view_tools::flyToBestSpotPhoto()
{
    // The best photo of either strip, through its collection as a click on
    // that strip would.
    for (const spot_hit &hit : _spots->hits()) {
        ThumbnailBar *bar = _scene.bar(hit.collection);
        if (!bar)
            continue;
        // The collection is activated before the strip's currentChanged is emitted, so the photo
        // change applies to that collection.
        _scene.activate_collection(hit.collection);
        emit bar->currentChanged(hit.photo);
        return true;
    }
    return false;
}

bool view_tools::mouseRelease(QMouseEvent *)
{
    // Clearing the flag here means a later unmodified press is not swallowed.
    const bool taken = _pressTaken;
    _pressTaken = false;
    return taken;
}

bool view_tools::mouseMove(QMouseEvent *) { return _pressTaken; }

bool view_tools::keyPress(QKeyEvent *event)
{
    if (!handleKey(event))
        return false;
    // Repaints only when a key was handled, since these keys change overlays the scene does not
    // redraw by itself.
    _view.update();
    return true;
}

// The keys handled at their press are not the scene's at their release.
bool view_tools::keyRelease(QKeyEvent *event)
{
    // This list must match handleKey's keys. C and S count only with Control, exactly as handleKey
    // accepts them.
    switch (event->key()) {
    case Qt::Key_H:
    case Qt::Key_Question:
    case Qt::Key_F9:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: return true;
    case Qt::Key_C:
    case Qt::Key_S: return (event->modifiers() & Qt::ControlModifier) != 0;
    default: return false;
    }
}

bool view_tools::handleKey(QKeyEvent *event)
{
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    switch (event->key()) {
    case Qt::Key_H:
    case Qt::Key_Question: _help.toggle(); return true;
    case Qt::Key_F9: _status.toggle(); return true;
    case Qt::Key_Return:
    // Enter is taken even when there is no hit to fly to, so the scene never receives it.
    case Qt::Key_Enter: flyToBestSpotPhoto(); return true;
    case Qt::Key_Escape:
        _help.hide();
        _measure.clear();
        _spots->clear();
        _spotAsked = false;
        // Called after the clear, so the strips take their marks from the emptied query.
        markSpotPhotos();
        return true;
    case Qt::Key_C:
        // A plain C or S is left to the scene.
        if (!control)
            return false;
        // Kept for lastCopied, for use where there is no clipboard.
        _copied = view_sharing::copyPlace(_scene);
        return true;
    case Qt::Key_S:
        if (!control)
            return false;
        // The result is not needed: saveViewAs already tells the user about a failure.
        view_sharing::saveViewAs(_view);
        return true;
    default: return false;
    }
}

void view_tools::draw()
{
    // Panels are stacked anew each frame, starting just below the info text.
    _panelTop = 0;
    _status.frameDrawn();
    // The help panel is translucent: text panels under it would show through.
    const bool panels = !_help.isVisible();
    // The drawing order sets the stacking: status first, then measurement, then the spot count.
    if (panels && _status.isVisible())
        drawPanel(_status.lines());
    if (!_measure.isEmpty()) {
        _scene.in_view([this] { _measure.drawMarkers(); });
        if (panels)
            drawPanel(_measure.lines());
    }
    if (_spotAsked) {
        const qvx::Point3f spot = _spots->spot();
        _scene.in_view([spot] {
            // Attributes are pushed and popped so the marker's state changes do not leak into the
            // help panel or the next frame.
            glPushAttrib(GL_ALL_ATTRIB_BITS);
            // Depth test is off so the marker shows even when model surfaces hide the spot.
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_LIGHTING);
            glDisable(GL_TEXTURE_2D);
            glPointSize(11.0f);
            glColor3f(1.0f, 0.55f, 0.0f);
            glBegin(GL_POINTS);
            glVertex3f(spot.x(), spot.y(), spot.z());
            glEnd();
            glPopAttrib();
        });
        if (panels)
            drawPanel({tr("%n photo(s) see this spot (Enter flies to the best)", "", int(_spots->hits().size()))});
    }
    // Drawn last, so the translucent help lies over everything else.
    _help.draw(_view);
}

void view_tools::drawPanel(const QStringList &lines)
{
    const int width = 420;
    // Right-aligned with an 8-pixel margin. For example, a view 1280 wide gives x = 1280 − 420 − 8
    // = 852.
    const int x = _view.width() - width - 8;
    // Below the info text (its lines and the time filter's).
    const int y = _view.infoTextTop() + 90 + _panelTop;
    // One extra line of height pads the box. For example, three lines give 4 × kLineHeight.
    const int height = (lines.size() + 1) * overlay_panel::kLineHeight;
    overlay_panel::drawBox(_view, x, y, width, height, 0.55f);
    overlay_panel::drawLines(_view, x + 8, y + overlay_panel::kLineHeight / 2, lines);
    // The next panel starts 6 pixels below this one.
    _panelTop += height + 6;
}
