#pragma once
// The OpenGL view inside the main window. It holds no scene data: it runs the
// per-frame order of work of the scene controller, forwards input to it while
// a scene is rendered, and shows the splash picture otherwise.
#include <GL/glew.h>

#include <QElapsedTimer>
#include <QImage>
#include <QGLWidget>
#include <QSize>
#include <QTimer>

#include "src/view_timeline.h"

class scene_renderer;
class view_tools;

class GLWidget : public QGLWidget
{
    Q_OBJECT

public:
    // The view drives the process-wide scene controller; tests may hand it
    // one of their own.
    GLWidget();
    explicit GLWidget(scene_renderer &scene);
    ~GLWidget() override;

    // Stops rendering, clears the scene and lets the scene controller open
    // the dataset at name.
    void open(QString name);
    void go_to(QString dec_long_lat);
    void go_to_id(int idx);
    void reload_images();

    bool isRendering() const { return rendering_; }
    view_tools &tools() { return *tools_; }
    // The frame the view shows, drawn afresh and read back.
    QImage grabFreshFrame();
    // Where the info lines start, in pixels from the top.
    int infoTextTop() const;

    // Size of the splash picture in a view of width x height pixels: its
    // height is 0.7 of the smaller side (truncated, at most 640) and its width
    // 0.9015625 of that height.
    static QSizeF splashSize(int width, int height);

signals:
    void setStatusBar(QString);
    void error(QString, QString);

public slots:
    void setCursorNormal();
    void setCursorVResize();
    void setCursorPreDrag();
    void setCursorDrag();
    void setCursorPointingHand();
    void startRender();
    void stopRender();
    void clear_data();
    void thumbs_clicked();
    void near_img_clicked();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void glDraw() override;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void connectScene();
    void loadSplashTexture();
    void buildSplashQuad();
    void drawSplash();
    // Whether another frame was asked for.
    bool drawScene();
    void drawInfoText();
    // A translucent panel of the given grey under a block of text.
    void drawTextBacking(const QRect &area, float grey);
    void throttleStatus();
    // A frame for what the caches deliver: while nothing moves, frames leave
    // the processors as much time as they take, for the decoding they show.
    void requestDeliveryFrame();

    // Longest pause kept between delivery frames.
    static const int kMaxDeliveryPauseMs = 100;

    scene_renderer &scene_;
    view_tools *tools_ = nullptr;
    QElapsedTimer statusTimer_;
    QString budgetNotice_; // shown under the info text while not empty
    QTimer deliveryTimer_;
    QElapsedTimer sinceFrameEnd_;
    qint64 lastFrameMs_ = 0;
    bool moving_ = false; // the last frame showed a flight or a gliding bar
    bool rendering_ = false;
    ViewTimeline timeline_;
    GLuint splashTexture_ = 0;
    GLuint splashQuad_ = 0;
};
