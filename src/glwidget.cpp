/*
 * Drives the OpenGL view. Each paint either runs the scene controller's frame steps or draws the
 * centred splash picture, depending on rendering_, which the scene's loaded and stop signals
 * switch. Input goes to the tools first and reaches the scene only when no tool takes it, and only
 * while a scene is rendered. Repaints are paced: while nothing moves, a frame asked for by the
 * caches waits about as long as the last frame took, up to a cap. The status line and the budget
 * notice are refreshed at most once per interval.
 */
#include "src/glwidget.h"

#include <GL/glu.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

#include "base/viewer_settings.h"
#include "memory/gl_driver_lock.h"
#include "memory/gl_driver_turns.h"
#include "src/minimap.h"
#include "src/scene_renderer.h"
#include "src/status_panel.h"
#include "src/view_tools.h"
#include "src/viewer_resources.h"

namespace {

const char *const kSplashResource = ":/images/sightline_splash.png";
const double kSplashAspect = 0.9015625;
const int kSplashMaxSide = 640;
// The status and the budget notice refresh only when more than this many milliseconds have passed
// since the last refresh.
const qint64 kStatusIntervalMs = 500;

// Mipmaps are generated only where the GL offers the entry point.
bool canGenerateMipmaps()
{
    return glGenerateMipmap != nullptr;
}

} // namespace

GLWidget::GLWidget()
    : GLWidget(scene_renderer::instance())
{
}

GLWidget::GLWidget(scene_renderer &scene)
    : QGLWidget(static_cast<QWidget *>(nullptr))
    , scene_(scene)
{
    initViewerResources();
    // Pointer moves arrive even with no button pressed, so the tools and the scene see the pointer
    // between clicks.
    setMouseTracking(true);
    tools_ = new view_tools(scene_, *this);
    // Single-shot: each pause ends in one update, and requestDeliveryFrame starts the timer only
    // while it is idle.
    deliveryTimer_.setSingleShot(true);
    connect(&deliveryTimer_, &QTimer::timeout, this, [this] { update(); });
    connectScene();
}

GLWidget::~GLWidget()
{
    // The scene's photo textures live in contexts shared with this one.
    if (scene_.gl_widget() == this)
        scene_.release();
    // With neither GL object made, for example when initializeGL never ran, the context is not
    // made current at all.
    if (splashTexture_ == 0 && splashQuad_ == 0)
        return;
    makeCurrent();
    if (splashTexture_)
        glDeleteTextures(1, &splashTexture_);
    if (splashQuad_)
        glDeleteLists(splashQuad_, 1);
    doneCurrent();
}

void GLWidget::connectScene()
{
    connect(&scene_, &scene_renderer::redraw, this, &GLWidget::requestDeliveryFrame);
    connect(&scene_, &scene_renderer::loaded, this, &GLWidget::startRender);
    connect(&scene_, &scene_renderer::stop, this, &GLWidget::stopRender);
    connect(&scene_, &scene_renderer::error, this, &GLWidget::error);
    connect(&scene_, &scene_renderer::setCursorNormal, this, &GLWidget::setCursorNormal);
    connect(&scene_, &scene_renderer::setCursorPreDrag, this, &GLWidget::setCursorPreDrag);
    connect(&scene_, &scene_renderer::setCursorVResize, this, &GLWidget::setCursorVResize);
    connect(&scene_, &scene_renderer::setCursorDrag, this, &GLWidget::setCursorDrag);
    connect(&scene_, &scene_renderer::setCursorPointingHand, this, &GLWidget::setCursorPointingHand);
}

QSizeF GLWidget::splashSize(int width, int height)
{
    // Example: in a 1000 x 800 view, 800 * 0.7 gives 560, which is under 640, so the size is
    // 504.875 x 560.
    const int side = std::min(int(std::min(width, height) * 0.7), kSplashMaxSide);
    return QSizeF(side * kSplashAspect, side);
}

void GLWidget::open(QString name)
{
    // Shows the splash and drops input until the scene's loaded signal calls startRender.
    rendering_ = false;
    scene_.clear();
    scene_.open_source(name);
}

void GLWidget::go_to(QString dec_long_lat)
{
    scene_.go_to(dec_long_lat);
}

void GLWidget::go_to_id(int idx)
{
    scene_.go_to_id(idx);
}

void GLWidget::reload_images()
{
    scene_.reload_images(false);
}

void GLWidget::setCursorNormal() { setCursor(Qt::ArrowCursor); }
void GLWidget::setCursorVResize() { setCursor(Qt::SizeVerCursor); }
void GLWidget::setCursorPreDrag() { setCursor(Qt::OpenHandCursor); }
void GLWidget::setCursorDrag() { setCursor(Qt::ClosedHandCursor); }
void GLWidget::setCursorPointingHand() { setCursor(Qt::PointingHandCursor); }

void GLWidget::startRender()
{
    rendering_ = true;
    update(); // the scene shows at once, whether or not anything else asks for a frame
}
void GLWidget::stopRender() { rendering_ = false; }

void GLWidget::clear_data()
{
    rendering_ = false;
    scene_.clear();
}

// The view may be at rest: the frame that shows the change is asked for.
void GLWidget::thumbs_clicked()
{
    scene_.toggle_flag(scene_renderer::ThumbnailsVisible);
    update();
}

void GLWidget::near_img_clicked()
{
    scene_.toggle_flag(scene_renderer::NearImage);
    update();
}

void GLWidget::initializeGL()
{
    // Entry points of buffer objects, mipmap generation and compressed
    // textures; without them the splash simply has no mipmaps.
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK)
        qWarning("GLEW could not be initialised; GL extensions are unavailable");

    const float *clear = ViewerSettings::global().backgroundColor;
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClearDepth(1.0);

    // The enable bit is saved and restored, so GL_TEXTURE_2D, turned on for the upload, is not
    // left on.
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_TEXTURE_2D);
    loadSplashTexture();
    glPopAttrib();

    buildSplashQuad();
    glDisable(GL_LIGHTING);

    // The scene sets up its view at the widget's first size and is handed this widget.
    scene_.init_view(width(), height(), this);
    // statusTimer_ becomes valid only here, so throttleStatus does nothing until GL is set up.
    statusTimer_.start();
}

void GLWidget::loadSplashTexture()
{
    const QImage picture(QString::fromLatin1(kSplashResource));
    // Without the picture, splashTexture_ stays 0 and the destructor deletes no texture.
    if (picture.isNull()) {
        qWarning("splash picture %s is missing", kSplashResource);
        return;
    }
    const QImage texels = QGLWidget::convertToGLFormat(picture);
    const bool mipmaps = canGenerateMipmaps();
    glGenTextures(1, &splashTexture_);
    glBindTexture(GL_TEXTURE_2D, splashTexture_);
    // A mipmap minifying filter with no generated levels would leave the texture incomplete, so
    // plain linear filtering is used when mipmaps cannot be made.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texels.width(), texels.height(), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, texels.constBits());
    if (mipmaps)
        glGenerateMipmap(GL_TEXTURE_2D);
}

void GLWidget::buildSplashQuad()
{
    // A unit square from (0,0) to (1,1) with matching texture coordinates; drawSplash scales it
    // and centres it.
    splashQuad_ = glGenLists(1);
    glNewList(splashQuad_, GL_COMPILE);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, 1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glEnd();
    glEndList();
}

void GLWidget::resizeGL(int w, int h)
{
    scene_.resize(w, h);
}

void GLWidget::paintGL()
{
    // A frame can come before the resize that gave the widget its size (a
    // window resized while its first frames are queued): the whole frame, the
    // clear included, follows the widget's size as it is now.
    if (scene_.viewport_width() != width() || scene_.viewport_height() != height())
        scene_.resize(width(), height());
    glViewport(0, 0, width(), height());
    const float *clear = ViewerSettings::global().backgroundColor;
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Tells the timeline whether the scene asked for another frame; a splash frame never does.
    bool more = false;
    if (rendering_)
        more = drawScene();
    else
        drawSplash();
    timeline_.frameDrawn(scene_, rendering_, more);
    throttleStatus();
}

void GLWidget::glDraw()
{
    // Timed with the buffer swap: a software GL draws most of a frame there.
    QElapsedTimer frame;
    frame.start();
    {
        // The driver turn is held around QGLWidget::glDraw, which runs paintGL and the swap. The
        // time measured also includes any wait for the turn.
        const GLDriverTurns::FrameTurn driver = GLDriverTurns::instance().lockForFrame();
        QGLWidget::glDraw();
    }
    lastFrameMs_ = frame.elapsed();
    // Counts from the end of this frame, so requestDeliveryFrame can tell how much of the pause
    // has already passed.
    sinceFrameEnd_.start();
}

void GLWidget::requestDeliveryFrame()
{
    // Example: if the last frame took 250 ms, the pause is 100. If 30 ms have passed since it
    // ended and nothing moves, the timer fires in 70 ms. Before any frame has been drawn, waited
    // equals pause, so the update happens at once.
    const qint64 pause = std::min<qint64>(lastFrameMs_, kMaxDeliveryPauseMs);
    const qint64 waited = sinceFrameEnd_.isValid() ? sinceFrameEnd_.elapsed() : pause;
    if (moving_ || waited >= pause) {
        update();
        return;
    }
    // Requests made during a running pause all fold into the one frame its timeout asks for.
    if (!deliveryTimer_.isActive())
        deliveryTimer_.start(int(pause - waited));
}

bool GLWidget::drawScene()
{
    // Pictures the caches have delivered are taken first, so this frame already shows them.
    scene_.take_delivered_pictures();
    scene_.update_camera();
    scene_.update_bar_animation();
    scene_.draw_scene();
    if (scene_.flag(scene_renderer::ThumbnailsVisible))
        scene_.draw_bars();
    scene_.draw_minimap();
    scene_.draw_slider(0.7f);
    // The help panel covers the view; the info text would show through it.
    if (!tools_->help().isVisible())
        drawInfoText();
    tools_->draw();
    // A running flight, an animating bar or busy photo caches need more frames.
    moving_ = scene_.is_animating() || scene_.flag(scene_renderer::BarsAnimating);
    const bool more = scene_.needs_redraw() || moving_;
    if (more)
        requestDeliveryFrame();
    return more;
}

QImage GLWidget::grabFreshFrame()
{
    // Drawn without the swap, the back buffer still holds this very frame.
    const bool swap = autoBufferSwap();
    setAutoBufferSwap(false);
    // updateGL draws at once through glDraw, which takes the driver turn.
    updateGL();
    QImage image;
    {
        const std::lock_guard<std::recursive_mutex> driver(glDriverLock());
        image = grabFrameBuffer();
    }
    setAutoBufferSwap(swap);
    // Asks for a normal, swapped frame, so the screen also gets what was just drawn without a
    // swap.
    update();
    return image;
}

void GLWidget::drawSplash()
{
    const int w = width();
    const int h = height();
    const QSizeF size = splashSize(w, h);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // y runs down from the top, as widget pixels do.
    glOrtho(0.0, w, h, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, splashTexture_);
    // Integer halves: a width of 801 centres the picture at x 400.
    glTranslatef(float(w / 2), float(h / 2), 0.0f);
    // The negative y scale turns the quad upright in this y-down projection, and the -0.5 shift
    // puts the quad's middle at the centre.
    glScalef(float(size.width()), -float(size.height()), 1.0f);
    glTranslatef(-0.5f, -0.5f, 0.0f);
    glCallList(splashQuad_);
    glPopAttrib();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

int GLWidget::infoTextTop() const
{
    // Below the minimap when it stands in the top-left corner, so that the
    // text never hides the map's dots and the current photo's wedge.
    const minimap *map = scene_.map_overlay();
    // Example: a map 150 pixels high in an 800-pixel view gives min(154, 400), so 154. Without
    // such a map the text starts at 800 / 4, so 200.
    if (map && map->isVisible() && map->topPlacement())
        return std::min(map->rectangle().height() + 4, height() / 2);
    return height() / 4;
}

void GLWidget::drawInfoText()
{
    const int top = infoTextTop();
    glPushAttrib(0xFFFFF);
    glDisable(GL_DEPTH_TEST);
    const QFont info(QStringLiteral("System"), 12, 75);
    const QStringList lines = {tr("Current image info:"), scene_.info_line(0), scene_.info_line(1)};
    // A light backing keeps the blue text readable over any photo or model.
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, QFontMetrics(info).horizontalAdvance(line));
    // The three lines have baselines at top+16, top+32 and top+48. The backing starts at top+2, is
    // 52 pixels high and is 12 pixels wider than the widest line.
    drawTextBacking(QRect(0, top + 2, widest + 12, 52), 1.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    for (int i = 0; i < lines.size(); ++i)
        renderText(4, top + 16 * (i + 1), lines[i], info);
    if (scene_.time_filter_active()) {
        const QFont filter(QStringLiteral("System"), 16, 75);
        const QString text = tr("Collection time: ") + scene_.info_line(2);
        drawTextBacking(QRect(0, top + 50, QFontMetrics(filter).horizontalAdvance(text) + 12, 20), 0.0f);
        glColor3f(1.0f, 1.0f, 0.0f);
        renderText(4, top + 64, text, filter);
    }
    if (!budgetNotice_.isEmpty()) {
        // The notice goes under the collection-time line when that line is shown (at top+72), and
        // right under the info block otherwise (at top+54).
        const int y = top + (scene_.time_filter_active() ? 72 : 54);
        drawTextBacking(QRect(0, y, QFontMetrics(info).horizontalAdvance(budgetNotice_) + 12, 20), 0.0f);
        glColor3f(1.0f, 0.6f, 0.0f);
        renderText(4, y + 15, budgetNotice_, info);
    }
    glPopAttrib();
}

void GLWidget::drawTextBacking(const QRect &area, float grey)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, width(), height(), 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // These changes are not undone here; drawInfoText's attribute push around the call restores
    // them.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(grey, grey, grey, 0.6f);
    glBegin(GL_QUADS);
    glVertex2i(area.left(), area.top());
    // QRect's right() and bottom() are the last pixels inside the rectangle, so adding 1 makes the
    // quad cover the full width and height.
    glVertex2i(area.right() + 1, area.top());
    glVertex2i(area.right() + 1, area.bottom() + 1);
    glVertex2i(area.left(), area.bottom() + 1);
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void GLWidget::throttleStatus()
{
    // Nothing happens before initializeGL starts the timer, or until more than 500 ms have passed
    // since the last refresh.
    if (!statusTimer_.isValid() || statusTimer_.elapsed() <= kStatusIntervalMs)
        return;
    emit setStatusBar(QStringLiteral(" "));
    // Looked at as seldom as the status: it counts every photo. A change
    // shows in the next frame, asked for here: the view may be at rest.
    const QString notice =
        scene_.flag(scene_renderer::ThumbnailsVisible) ? status_panel::budgetNotice(scene_) : QString();
    // std::exchange stores the new notice and returns the old one; only a change asks for a frame.
    if (notice != std::exchange(budgetNotice_, notice))
        update();
    statusTimer_.restart();
}

void GLWidget::mousePressEvent(QMouseEvent *event)
{
    // Input is dropped until a scene is loaded, and a tool that takes the event keeps it from the
    // scene.
    if (!rendering_)
        return;
    if (tools_->mousePress(event))
        return;
    // Taking the focus here makes later keys reach keyPressEvent.
    setFocus(Qt::OtherFocusReason);
    scene_.mouse_press(event);
    update();
}

void GLWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!rendering_)
        return;
    if (tools_->mouseRelease(event))
        return;
    scene_.mouse_release(event);
    update();
}

void GLWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!rendering_)
        return;
    scene_.mouse_double_click(event);
    // updateGL draws at once, instead of waiting for the event loop as update() does.
    updateGL();
}

void GLWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!rendering_)
        return;
    if (tools_->mouseMove(event))
        return;
    scene_.mouse_move(event);
    // Pointer moves also redraw at once, like double clicks.
    updateGL();
}

void GLWidget::wheelEvent(QWheelEvent *event)
{
    if (!rendering_)
        return;
    scene_.wheel(event);
    update();
}

void GLWidget::keyPressEvent(QKeyEvent *event)
{
    // The main window's own keys (full screen, options) go on to it: the
    // view holds the keyboard focus.
    if ((event->key() == Qt::Key_F || event->key() == Qt::Key_O) && event->modifiers() == Qt::NoModifier) {
        event->ignore();
        return;
    }
    if (!rendering_)
        return;
    if (tools_->keyPress(event))
        return;
    scene_.key_press(event);
    update();
}

void GLWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (!rendering_)
        return;
    if (tools_->keyRelease(event))
        return;
    scene_.key_release(event);
    update();
}
