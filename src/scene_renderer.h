#pragma once
// The scene controller: one process-wide object that owns everything the view
// shows (dataset source, model, photo collections with their thumbnail bars,
// photo cache, camera controller, overlays, time filter) and runs the
// per-frame work and the input handling the view forwards to it.
#include <QGLWidget>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

#include "math/shot.h"
#include "src/frame_footprint.h"
#include "src/neighbour_graph.h"
#include "src/picture_deliveries.h"
#include "src/scene_index_loader.h"
#include "src/visible_photo_change.h"

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

class MDataSource;
class PCController;
class Model3D;
class ThumbnailBar;
class ImageCollectionRenderer;
class touch_camera_controller;
class minimap;
class slider;
class scene_time_filter;
class sightlineIndex;
class PhotoCollection;

class scene_renderer : public QObject
{
    Q_OBJECT

public:
    // Boolean switches of the scene, in declaration order.
    enum Flag {
        ShowFrusta,        // Space
        BarHighlight,
        LoadModel,         // whether the next load also loads the 3D model
        ModelReady,
        ThumbnailsVisible, // T, the Thumbs button
        BarsAnimating,
        NearImage,         // N, the Near img button
        ClickToFly,        // F1
        AnimatedFlights,   // I
        FilterByRange,     // F2
        FreeNavigation,    // F8
        FlagCount
    };

    // Which overlay the last press hit.
    enum PointerTarget { BottomBar = 0, TopBar = 1, View3D = 2, MinimapTarget = 3, SliderTarget = 4 };

    // What the next camera step does.
    enum CameraAction { FreeNavigationAction = 0, FlyAction = 1, PhotoZoom2 = 2, PhotoZoom4 = 3 };

    // Motions of held keys and drags, consumed by the next camera step.
    enum Motion { Forward, Backward, Left, Right, Vertical, Yaw, Pitch, MotionCount };

    // Photo neighbours of one photo of the active collection; -1 where none.
    using neighbours = photo_neighbours;

    // The single scene controller of the process.
    static scene_renderer &instance();

    scene_renderer();
    ~scene_renderer() override;

    // View set-up: called once from the view's GL initialisation, then on
    // every resize.
    void init_view(int width, int height, QGLWidget *widget);
    void resize(int width, int height);
    int viewport_width() const { return _width; }
    int viewport_height() const { return _height; }

    // Opens an index from a file path or an "http://" location.
    void open_source(const QString &location);
    // Drops the time filter, the slider's state and the photo cache's work;
    // the source, bars, collections and model stay.
    void clear();
    // The main window's time slider moved to value.
    void set_time_filter(int value);

    // Per-frame work, in the order the view calls it.
    void update_camera();
    void update_bar_animation();
    // Delivers to the thumbnails the pictures the photo caches uploaded
    // while the frame waited for its turn at the driver, so that this frame
    // shows them rather than the next.
    void take_delivered_pictures();
    void draw_scene();
    void draw_bars();
    void draw_minimap();
    void draw_slider(float opacity);
    // Whether the frame asks for another (a bar glides); sets the progress bar.
    bool needs_redraw();
    // Whether a camera flight runs.
    bool is_animating() const;

    // Input forwarded by the view while it renders.
    void mouse_press(QMouseEvent *event);
    void mouse_release(QMouseEvent *event);
    void mouse_double_click(QMouseEvent *event);
    void mouse_move(QMouseEvent *event);
    void wheel(QWheelEvent *event);
    void key_press(QKeyEvent *event);
    void key_release(QKeyEvent *event);

    bool flag(Flag which) const { return _flags[which]; }
    void set_flag(Flag which, bool value) { _flags[which] = value; }
    void toggle_flag(Flag which) { _flags[which] = !_flags[which]; }
    bool time_filter_active() const { return _time_filter_active; }
    int time_filter_steps() const { return _time_filter_steps; }
    // Lines 0..2: the current photo's time, its geographic position and the
    // time filter's date.
    const QString &info_line(int index) const;
    float scene_size() const { return _scene_size; }
    int camera_action() const { return _camera_action; }
    float motion(Motion which) const { return _key_motion[which]; }
    const QString &source_location() const { return _source_location; }
    // An index is on its way: being delivered by the source or read.
    bool loading() const { return _loading; }
    touch_camera_controller *camera_controller() const { return _camera_controller; }

    // The scene a load built (null before the first load).
    ThumbnailBar *bar(int position) const;
    ImageCollectionRenderer *collection(int position) const;
    int active_collection() const { return _active_collection; }
    // Makes the collection at position the one flights go through, as
    // pointing at its strip does.
    void activate_collection(int position);
    // Runs step at once, or at the end of the load in progress (in place of
    // any step waiting for it; dropped when the load fails).
    void when_loaded(std::function<void()> step);
    ImageCollectionRenderer *active() const;
    Model3D *model() const { return _model; }
    PCController *photo_cache() const { return _photo_cache; }
    minimap *map_overlay() const { return _minimap; }
    slider *pad_overlay() const { return _slider; }
    int pointer_target() const { return _pointer_target; }
    const qvx::Shotf &destination_camera() const { return _scene_camera; }
    float photo_offset(int axis) const { return _photo_offset[axis]; }
    float far_plane() const { return _far; }
    // Photos of the active collection / of a collection that pass the time
    // filter at the slider's position.
    const std::vector<int> &filtered_photos() const { return filtered_photos(_active_collection); }
    const std::vector<int> &filtered_photos(int collection) const;
    // The collection whose photos the minimap shows (-1 before a load).
    int map_collection() const { return _map_collection; }
    const std::vector<neighbours> &neighbour_graph() const { return _neighbours; }
    // Photo under the view position (x, y from the top-left, as Qt gives it)
    // by the picking pass; -1 over the background.
    int pick(int x, int y);
    // For GL work outside frames (picking, depth reads, what loading makes):
    // the view's context current and the driver lock held, as the photo
    // cache holds it for its uploads in a shared context; empty without a
    // view. Nothing that waits for the cache's threads may run under it.
    std::unique_lock<std::recursive_mutex> gl_work();
    // Model surface under the view position (x, y from the top-left), from
    // the depth the model leaves; false over the background.
    // With normal, also the surface's normal there, turned towards the viewer.
    bool surface_point(int x, int y, std::array<double, 3> &point, std::array<double, 3> *normal = nullptr);
    // Runs draw with the view's projection and camera set up.
    void in_view(const std::function<void()> &draw);
    // The open dataset's frame transform (row-major) and metric offset.
    const double *frame_transform() const { return _frame_transform; }
    const double *metric_offset() const { return _geo_origin; }

    // Frees the whole scene: photo cache, bars, collections, model, GL
    // objects. Called when the application quits or the view goes, while
    // the view's GL context still exists.
    void release();
    // The same when the application quits.
    void release_at_exit();
    QGLWidget *gl_widget() const { return _gl_widget; }

signals:
    void redraw();
    void loaded();
    void stop();
    void currCameraChanged(qvx::Shotf);
    void setCursorNormal();
    void setCursorVResize();
    void setCursorPreDrag();
    void setCursorDrag();
    void setCursorPointingHand();
    void set_progress_bar(int);
    void error(QString, QString);
    void restore_time_filter_slider(int);
    // A load's index read is over (the scene built, or the read failed).
    void load_ended();

public slots:
    void setRAMcapacity(int sizeMB);
    void setGPUcapacity(int sizeMB);
    void print_image_time(int id);
    void print_gps_data(int id);
    void reload_images(bool load_3d_model);
    void reload_images() { reload_images(false); }
    void go_to(QString dec_long_lat);
    void go_to_id(int idx);
    void set_time_filter_steps(int st);

protected slots:
    void load(char *xmlData, int xmlDataSize);
    void prepare_background();
    void move_slider(int delta);
    void on_minimap_dragging(int current_id);
    void set_destination_camera(int id);
    // The minimap's signals carry positions in its own photo list.
    void on_minimap_nearest(int position);
    void on_minimap_position_dragging(int position);

private:
    // Steps shared by open_source and reload_images once the location is set.
    void start_source(bool load_3d_model);
    void consume_motion();
    void fly_to_destination();
    void keep_current_photo_resident();

    // Loading steps.
    void release_photo_cache();
    void delete_bars_and_collections();
    void create_bars_and_collections(const sightlineIndex &index);
    // The rest of a load, once the index is read, in steps that let the
    // event loop run: the photos go in a bounded number at a time.
    void build_scene(const std::shared_ptr<prepared_index> &prepared);
    void continue_fill();
    void finish_build();
    void post_build_step(void (scene_renderer::*step)());
    void cancel_build();
    void load_model(const QString &location);
    void report_model_failure(const QString &location, const QString &reason);
    // Where the next photo of a load comes from: bar, index record, camera.
    struct fill_cursor
    {
        int bar = 0;
        int record = 0;
        int camera = 0;
    };
    void begin_fill(const sightlineIndex &index);
    // Adds up to budget photos from at on; true while some are left.
    bool add_photos(const sightlineIndex &index, fill_cursor &at, int budget);
    void take_record_style(ImageCollectionRenderer *c, const PhotoCollection &record);
    void add_photo(int position, int record, const PhotoCollection &photos, int camera);
    void end_fill();
    void wire_bar(int position);
    void build_placeholder_texture();
    void read_collection_texts(const sightlineIndex &index);
    void take_time_filter(prepared_index &index);
    void update_scene_size();
    // The first index record shown in the bar at position, or -1.
    int first_record(const sightlineIndex &index, int position) const;
    bool make_current();
    // The photo under the view position, -1 over the background, NoView
    // without a view.
    static constexpr int NoView = -3;
    int picked_photo(ImageCollectionRenderer &collection, int x, int y);

    // Drawing steps.
    void set_up_matrices();
    void restore_matrices();
    void draw_background();
    void draw_ortho_plane();
    void draw_near_images();
    void rebuild_near_list();
    StripOnScreen strip_on_screen(int position) const;
    // Outlines of the near list that may reach `region` (window pixels).
    void draw_frusta(bool picking, const WindowRegion &region);
    void step_photo_zoom();
    // The scene's reach: the active collection's camera bound, or the
    // model's own extent where the cameras span (almost) nothing.
    float scene_extent() const;
    int nearest_photo(double lon, double lat) const;
    void neighbour_key(int key);
    int bar_of_target() const;
    int photo_of_map_position(int position) const;
    // Places the minimap and the pad for the view's size and the strips.
    void layout_overlays();
    // The input handlers' order of hit tests: the overlays drawn on top
    // first, then the strips.
    bool press_overlay(int x, int y);
    bool move_overlay(int x, int y, Qt::MouseButtons buttons);
    bool move_bar(int x, int y, Qt::MouseButtons buttons);
    void leave_bars();
    void switch_time_filter(bool on);
    int map_position_of_photo(int photo) const;
    void index_map_positions();

    int _width = 0;
    int _height = 0;
    float _near = 0.0f;
    float _far = 0.0f;
    // The view may go before the scene (a test, or a closed window).
    QPointer<QGLWidget> _gl_widget;
    MDataSource *_source = nullptr;
    PCController *_photo_cache = nullptr;
    Model3D *_model = nullptr;
    ThumbnailBar *_bar[2] = {nullptr, nullptr};
    PictureDeliveries _deliveries;
    ImageCollectionRenderer *_collection[2] = {nullptr, nullptr};
    int _active_collection = -1;
    int _pointer_target = View3D;
    int _press_x = 0;
    int _press_y = 0;
    touch_camera_controller *_camera_controller = nullptr;
    qvx::Shotf _scene_camera;
    QString _info[3];
    float _key_motion[MotionCount] = {};
    minimap *_minimap = nullptr;
    slider *_slider = nullptr;
    unsigned int _filled_sphere = 0;
    float _fov = 48.0f;
    float _scene_size = 10.0f;
    bool _flags[FlagCount];
    int _time_filter_steps = 10;
    bool _time_filter_active = false;
    double _frame_transform[16];
    QString _map_file;
    double _geo_origin[6] = {};
    QString _source_location;
    std::vector<neighbours> _neighbours;
    scene_time_filter *_time_filter = nullptr;
    // The time slider's position, applied whenever the filter is switched on.
    int _time_filter_position = 9;
    int _map_collection = -1;

    // Navigation state.
    int _camera_action = FreeNavigationAction;
    float _photo_offset[2] = {0.0f, 0.0f};
    unsigned int _placeholder_texture = 0;
    // A source is delivering an index; a flight asked for meanwhile (a host
    // command right after LOAD of a remote dataset) waits for its end.
    bool _loading = false;
    scene_index_loader _index_loader;
    // The index whose scene is being built, between build steps.
    std::shared_ptr<prepared_index> _build;
    fill_cursor _fill_cursor;
    bool _exiting = false;
    // Tells a posted build step whether its build is still the current one.
    unsigned _build_generation = 0;
    std::function<void()> _after_load;
    // Per collection: the index record and the shot position of each photo.
    QVector<int> _photo_record[2];
    QVector<int> _photo_shot[2];
    // For each photo of the active collection, its position in the map's list.
    std::vector<int> _map_position;
    std::vector<int> _near_list;
    // What the near list was made from, and a count of its changes.
    struct near_list_source
    {
        const ImageCollectionRenderer *collection = nullptr;
        int current = 0;
        int count = 0;
        bool by_range = false;
        bool operator==(const near_list_source &o) const
        {
            return collection == o.collection && current == o.current && count == o.count && by_range == o.by_range;
        }
    };
    near_list_source _near_list_source;
    unsigned _near_list_version = 0;
    int _last_x = 0;
    int _last_y = 0;
};
