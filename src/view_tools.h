#pragma once
// The view's tools beyond navigation: the help panel (H, ?), measuring and
// geographic positions (Shift+click), the photos that see a spot
// (Ctrl+click, Enter), copying the place (Ctrl+C), saving a picture of it
// (Ctrl+S) and the status figures (F9). The view hands every input event here first; what is not one of
// these goes on to the scene controller.
#include <QObject>
#include <QStringList>

#include <array>
#include <memory>

#include "src/help_overlay.h"
#include "src/status_panel.h"
#include "src/view_measure.h"

class GLWidget;
class QKeyEvent;
class QMouseEvent;
class scene_renderer;
class spot_photos;
struct MapPoint;

class view_tools : public QObject
{
    Q_OBJECT

public:
    view_tools(scene_renderer &scene, GLWidget &view);
    ~view_tools() override;

    // True when the event was taken (the scene must not see it).
    bool mousePress(QMouseEvent *event);
    bool mouseRelease(QMouseEvent *event);
    bool mouseMove(QMouseEvent *event);
    bool keyPress(QKeyEvent *event);
    bool keyRelease(QKeyEvent *event);

    // After the scene's own drawing.
    void draw();

    const help_overlay &help() const { return _help; }
    const view_measure &measure() const { return _measure; }
    status_panel &status() { return _status; }
    spot_photos &spots() { return *_spots; }
    // The copied place, for the clipboard-less.
    const QString &lastCopied() const { return _copied; }

private:
    void sceneLoaded();
    bool handleKey(QKeyEvent *event);
    // The surface under a map point (the ground the photos look at where
    // the model has none), with its normal (zero when unknown).
    std::array<double, 3> groundOfMap(const MapPoint &at, std::array<double, 3> *normal);
    void querySpot(const std::array<double, 3> &point, const std::array<double, 3> &normal);
    void markSpotPhotos();
    bool flyToBestSpotPhoto();
    // A text panel at the right, below the ones drawn before in this frame.
    void drawPanel(const QStringList &lines);

    scene_renderer &_scene;
    GLWidget &_view;
    help_overlay _help;
    view_measure _measure;
    status_panel _status;
    std::unique_ptr<spot_photos> _spots;
    QString _copied;
    // A press taken here: its moves and its release are not the scene's.
    bool _pressTaken = false;
    bool _spotAsked = false;
    int _panelTop = 0;
};
