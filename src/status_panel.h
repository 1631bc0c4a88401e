#pragma once
// A small panel of figures that tell why a site is slow (F9): the frame
// rate, the model's target error and triangles drawn, the patch and photo
// caches' RAM and GPU use against their budgets, and the network traffic.
//
// The figures are gathered on frames that are drawn anyway, at most a few
// times a second; while the panel shows, a slow timer looks again and asks
// for a frame only when a figure changed, so a view at rest stays at rest.
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class scene_renderer;

class status_panel : public QObject
{
    Q_OBJECT

public:
    // requestFrame asks the view for one more frame (without drawing it now).
    status_panel(const scene_renderer &scene, std::function<void()> requestFrame, QObject *parent = nullptr);

    bool isVisible() const { return _visible; }
    void toggle();
    // Every frame the view draws, before the panel's lines are read.
    void frameDrawn();
    // The figures as last gathered.
    const QStringList &lines() const { return _lines; }
    // Gathers the figures again; asks for a frame when they changed.
    // Returns whether it did.
    bool refresh();

    // Frames drawn over the last second, the panel's own refreshes left out.
    int framesPerSecond();

    // Under the info text: what to do while the photo cache's GPU budget
    // cannot hold the thumbnails in view; empty otherwise.
    static QString budgetNotice(const scene_renderer &scene);

private:
    QStringList gather();
    QString modelLine() const;
    QString patchLine() const;
    QString photoLine() const;
    static QString networkLine();

    const scene_renderer &_scene;
    std::function<void()> _requestFrame;
    bool _visible = false;
    // The next frame is the one the panel asked for: it measures nothing.
    bool _ownFrame = false;
    QStringList _lines;
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _gatheredAt = -1;
    std::deque<qint64> _frameTimes;
};
