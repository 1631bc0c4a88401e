#include "bench/scene/bench_view.h"

#include <GL/glu.h>

#include <QElapsedTimer>
#include <QFont>

#include "base/viewer_settings.h"
#include "mesh/model3d.h"
#include "src/scene_renderer.h"
#include "src/thumbnail_bar.h"

namespace scenebench {

namespace {

// The scene's near plane, so both kinds of frame use the same projection.
const double kNearPlane = 0.00001;

void clearView(int width, int height)
{
    const float *clear = ViewerSettings::global().backgroundColor;
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, width, height);
}

} // namespace

BenchView::BenchView(scene_renderer &scene)
    : GLWidget(scene)
    , scene_(scene)
{
}

double BenchView::timedFrame()
{
    repaintRequested_ = false;
    QElapsedTimer timer;
    timer.start();
    updateGL();
    // llvmpipe rasterises in its own threads: the frame ends when they do.
    makeCurrent();
    glFinish();
    return double(timer.nsecsElapsed()) / 1e6;
}

void BenchView::showMeshAlone(Model3D *model, const qvx::Shotf &camera, float fieldOfView, float farPlane)
{
    meshAlone_ = model;
    camera_ = camera;
    fieldOfView_ = fieldOfView;
    farPlane_ = farPlane;
}

void BenchView::showScene()
{
    meshAlone_ = nullptr;
    timingSteps_ = false;
}

void BenchView::paintGL()
{
    if (meshAlone_)
        drawMeshAlone();
    else if (timingSteps_ && isRendering())
        drawSceneBySteps();
    else
        GLWidget::paintGL();
}

void BenchView::paintEvent(QPaintEvent *)
{
    repaintRequested_ = true;
}

// The view's clear and viewport, then the model under the scene's projection
// and camera, with the same attribute push the scene makes around it.
void BenchView::drawMeshAlone()
{
    clearView(width(), height());
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The scene draws its model with hidden surfaces removed: so does this.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(fieldOfView_, height() > 0 ? double(width()) / double(height()) : 1.0, kNearPlane, farPlane_);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(camera_.viewMatrix().transposed().data());
    meshAlone_->render();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// The view's scene frame, step by step, with the GL finished after each step
// so its rasterisation is counted where it was asked for.
void BenchView::drawSceneBySteps()
{
    QElapsedTimer timer;
    auto lap = [&timer](double &slot) {
        glFinish();
        slot = double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
    };
    timer.start();
    clearView(width(), height());
    // What the view's frame does before it draws, deliveries included.
    scene_.take_delivered_pictures();
    scene_.update_camera();
    scene_.update_bar_animation();
    lap(steps_[CameraAndBars]);
    scene_.draw_scene();
    lap(steps_[Model3DAndPhoto]);
    if (scene_.flag(scene_renderer::ThumbnailsVisible))
        scene_.draw_bars();
    lap(steps_[Bars]);
    barCounts_ = ThumbnailBar::DrawCounts();
    for (int p = 0; p < 2; ++p) {
        if (const ThumbnailBar *bar = scene_.bar(p)) {
            barCounts_.quads += bar->lastDrawCounts().quads;
            barCounts_.drawCalls += bar->lastDrawCounts().drawCalls;
            barCounts_.arrayLayers += bar->lastDrawCounts().arrayLayers;
        }
    }
    scene_.draw_minimap();
    lap(steps_[Minimap]);
    scene_.draw_slider(0.7f);
    lap(steps_[Pad]);
    // The view's three lines of photo information, as it writes them.
    const int top = height() / 4;
    glPushAttrib(0xFFFFF);
    glDisable(GL_DEPTH_TEST);
    glColor3f(0.0f, 0.0f, 1.0f);
    const QFont info(QStringLiteral("System"), 12, 75);
    renderText(4, top + 16, QStringLiteral("Current image info:"), info);
    renderText(4, top + 32, scene_.info_line(0), info);
    renderText(4, top + 48, scene_.info_line(1), info);
    glPopAttrib();
    scene_.needs_redraw();
    lap(steps_[InfoText]);
    drawPileTopsOnly();
    lap(steps_[BarTopsOnly]);
}

void BenchView::drawPileTopsOnly()
{
    for (int p = 0; p < 2; ++p) {
        ThumbnailBar *bar = scene_.bar(p);
        if (!bar)
            continue;
        const std::vector<float> visibility = bar->visibilities();
        std::vector<int> tops;
        for (int position = 0; position < int(visibility.size()); ++position) {
            if (visibility[size_t(position)] >= 1.0f)
                tops.push_back(position);
        }
        bar->draw(tops);
    }
}

} // namespace scenebench
