#pragma once
// The viewer's GL view as the benchmark drives it: frames are painted only
// when the benchmark asks (one per event-loop turn, as a busy event loop
// would), each timed up to the end of the GL work. Two other modes serve the
// analysis: the scene's mesh alone through a recorded camera (the baseline),
// and the scene's frame split into its steps, each finished and timed.
#include <GL/glew.h>

#include <array>

#include "math/shot.h"
#include "src/glwidget.h"
#include "src/thumbnail_bar.h"

class Model3D;

namespace scenebench {

class BenchView : public GLWidget
{
public:
    // The steps of a scene frame, in drawing order, and a last one that is
    // no part of the view's frame: the bars drawn again with their pile tops
    // only, to tell what the thumbnails buried in piles cost.
    enum Step { CameraAndBars, Model3DAndPhoto, Bars, Minimap, Pad, InfoText, BarTopsOnly, StepCount };
    using StepTimes = std::array<double, StepCount>;

    explicit BenchView(scene_renderer &scene);

    // Paints one frame and waits for the GL to finish it; milliseconds.
    double timedFrame();
    // Whether anything asked for a repaint since the last frame.
    bool repaintRequested() const { return repaintRequested_; }

    // Baseline mode: frames draw only model, seen from camera.
    void showMeshAlone(Model3D *model, const qvx::Shotf &camera, float fieldOfView, float farPlane);
    // Step mode: frames draw the scene as the view does, timing each step.
    void timeSteps(bool enabled) { timingSteps_ = enabled; }
    void showScene();
    // Step times of the last frame painted in step mode.
    const StepTimes &lastSteps() const { return steps_; }
    // What the bars sent to the GL in the last frame painted in step mode.
    const ThumbnailBar::DrawCounts &lastBarCounts() const { return barCounts_; }

protected:
    void paintGL() override;
    // Repaints the event loop would run are noted, not painted: the
    // benchmark paints every frame itself so each one is timed once.
    void paintEvent(QPaintEvent *event) override;

private:
    void drawMeshAlone();
    void drawSceneBySteps();
    void drawPileTopsOnly();

    scene_renderer &scene_;
    bool repaintRequested_ = false;
    bool timingSteps_ = false;
    StepTimes steps_{};
    ThumbnailBar::DrawCounts barCounts_;
    Model3D *meshAlone_ = nullptr;
    qvx::Shotf camera_;
    float fieldOfView_ = 48.0f;
    float farPlane_ = 1.0f;
};

} // namespace scenebench
