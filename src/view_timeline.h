#pragma once
// Moments of a dataset's first view written to standard error, for the
// first-view benchmark: "timeline: EVENT SECONDS", seconds since the
// process started. Off unless the environment sets VEDUTA_TIMELINE=1; while
// off, each frame costs one flag test.
//   window-shown       the main window first exposed on the screen
//   first-frame        the view's first frame (the splash or the scene)
//   model-shown        the first frame with the model drawn
//   thumbnails-shown   the first frame in which every thumbnail with a visible
//                      part shows its own picture
//   photo-full         the first frame that drew the current photo at full resolution
//   at-rest            a frame that asked for no other (each time: the last
//                      one is when the view settled)
class QWidget;
class scene_renderer;

class ViewTimeline
{
public:
    ViewTimeline();

    static bool enabled();
    // Tells when `window` is first exposed.
    static void watchWindow(QWidget *window);
    // After each painted frame; `rendering` is false while the splash shows,
    // `more` whether another frame was asked.
    void frameDrawn(const scene_renderer &scene, bool rendering, bool more);

    // Seconds since the process started.
    static double secondsSinceStart();

    // Writes the event's line unless `done`, and sets `done`.
    static void mark(const char *event, bool &done);

private:
    static bool visibleThumbnailsShown(const scene_renderer &scene);
    static bool currentPhotoFull(const scene_renderer &scene);

    bool _firstFrame = false;
    bool _modelShown = false;
    bool _thumbnailsShown = false;
    bool _photoFull = false;
};
