#pragma once
// One photo collection as the 3D view shows it: per photo its camera, depth,
// semantic value, two image tokens (thumbnail and full image) and its texts.
// Draws the photos as textured rectangles where their cameras saw them, as
// camera outlines (also in the flat picking colours) and full-view, and keeps
// the current, active and highlighted photo that the rest of the viewer
// follows. Two collections may be linked: choosing a photo in one moves the
// other's current photo to its nearest one.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <memory>
#include <vector>

#include "math/shot.h"
#include "src/frame_footprint.h"
#include "src/frame_pick_grid.h"

class BaseToken;
class PhotoCollection;
class nearest_centres;

class ImageCollectionRenderer : public QObject
{
    Q_OBJECT

public:
    // Axis-aligned box of camera centres; empty while min exceeds max.
    struct Bound
    {
        qvx::Point3f min{1, 1, 1};
        qvx::Point3f max{-1, -1, -1};

        bool isEmpty() const;
        void add(const qvx::Point3f &p);
        // Longest edge; 0 for an empty box.
        float largestExtent() const;
        // Half the diagonal; 0 for an empty box.
        float radius() const;
    };

    explicit ImageCollectionRenderer(QObject *parent = nullptr);
    ~ImageCollectionRenderer() override;

    void setShotColor(const std::array<float, 4> &color);
    const std::array<float, 4> &shotColor() const { return _shotColor; }
    void setFrameletsScale(float scale);
    float frameletsScale() const { return _frameletsScale; }
    void setProjectionReliability(float value);
    float projectionReliability() const;

    // Creates the photo's full-image token (level 0) and thumbnail token (level 4);
    // their changes are relayed as imageChanged.
    void addPhoto(const QString &fullImage, const QString &thumbnail, const qvx::Shotf &camera, float depth,
                  int sem);
    // Photo i's texts come from shot position shotPositions[i] when the list is
    // given (shots that cannot be projected have no photo here), else from
    // position i. True when the collection has at least one photo.
    bool readTexts(const PhotoCollection &record, const QVector<int> &shotPositions = {});
    // Photo i's texts from records[i] at shot position shotPositions[i]: the
    // photos of one bar may come from several index records.
    bool readTexts(const QVector<const PhotoCollection *> &records, const QVector<int> &shotPositions);

    // Maps every photo of `other` to this collection's nearest photo and
    // forwards this collection's activeChanged to the other's setCurrentFromIC.
    void link(ImageCollectionRenderer *other);
    ImageCollectionRenderer *linked() const { return _other; }
    const QVector<int> &nearestMap() const { return _nearestMap; }

    // Per-frame time filter state: when enabled, photos outside `photos` are drawn pale.
    void setFilter(bool enabled, const std::vector<int> &photos);
    bool filterActive() const { return _filterActive; }

    // Creates the display lists shared by every renderer unless they already
    // exist in the current context; needs a current GL context.
    static void createSharedLists();

    int photoCount() const { return _cameras.size(); }
    int current() const { return _current; }
    int active() const { return _active; }
    int highlighted() const { return _highlighted; }
    const qvx::Shotf &camera(int i) const;
    float depth(int i) const;
    int sem(int i) const;
    BaseToken *hiResToken(int i) const;
    BaseToken *loResToken(int i) const;
    // Time, longitude, latitude, altitude; empty when the photo has none.
    QStringList texts(int i) const;
    // Covers this collection's camera centres.
    const Bound &cameraBound() const { return _cameraBound; }

    // The photo whose centre is closest to the camera's (ties: the lower
    // index); the current photo when there are no photos.
    int nearestPhoto(const qvx::Shotf &camera) const;

    // Photo i's rectangle (corners (±1, ±1, -1)) to world, as drawn.
    qvx::Matrix44f photoFrame(int i) const;
    // GL drawing on the view's context; indices outside the collection draw nothing.
    void drawPhoto(int i, float alpha, bool forceLowRes = false);
    void drawFullView(int i, float x, float y, float zoom);
    // Outlines of `photos`, grey falling with list position (or in picking
    // colours). With `onlyOver`, frames that cannot reach that window region
    // (grown by `margin` pixels) are left out: the pixels of the region come
    // out as if every frame had been drawn.
    void drawCameraOutlines(const std::vector<int> &photos, bool wireframe, bool picking, bool cullByDepth,
                            const WindowRegion *onlyOver = nullptr, float margin = 0.0f);

    // drawCameraOutlines of `photos` in picking colours at the window
    // region, with the same pixels there; `photosVersion` changes whenever
    // the list does, so that where the frames land is worked out once for
    // a view and a list, not at every pick.
    void drawPickingOutlines(const std::vector<int> &photos, unsigned photosVersion, const WindowRegion &region,
                             float margin);

    void requestPreview(bool enable);

signals:
    void currentChanged(int id);
    void activeChanged(int id);
    void highlightedChanged(int id);
    void previewRequested(bool enable);
    // A photo's full image (or its thumbnail) reached or left the GPU, or
    // the thumbnail became (un)available.
    void imageChanged(int photo, bool fullImage);

public slots:
    void setCurrent(int id);
    void setCurrent(qvx::Shotf camera);
    void setCurrentFromIC(int id);
    void setActive(int id);
    void setHighlighted(int id);
    void activateCurrent();
    void activateHighlighted();

private:
    bool isPhoto(int i) const { return i >= 0 && i < photoCount(); }
    bool passesFilter(int i) const;
    // The full image's texture once on the GPU (unless low resolution is forced), else the thumbnail's.
    unsigned photoTexture(int i, bool forceLowRes) const;
    // Multiplies the modelview matrix by photo i's pose and the scale of its rectangle.
    void applyPhotoFrame(int i) const;
    // Whether photo i lies closer to the current photo's centre than the current photo's depth.
    bool withinCurrentDepth(int i) const;
    void drawOutline(int i, int k, int n, bool picking, bool cullByDepth) const;
    void notifyLinked();

    QVector<qvx::Shotf> _cameras;
    QVector<QStringList> _texts;
    QVector<BaseToken *> _loResTokens;
    QVector<BaseToken *> _hiResTokens;
    QVector<float> _depths;
    QVector<int> _sems;

    std::array<float, 4> _shotColor{{1.0f, 1.0f, 1.0f, 1.0f}};
    float _frameletsScale = 1.0f;
    float _projectionReliability = 0.5f;
    int _current = -1;
    int _active = -1;
    int _highlighted = -1;
    // Not owned; cleared by Qt if the other collection goes first.
    QPointer<ImageCollectionRenderer> _other;
    QVector<int> _nearestMap;
    Bound _cameraBound;
    bool _filterActive = false;
    std::vector<int> _filteredPhotos;
    // The camera centres indexed for nearestPhoto, made at its first call
    // after a change of the photos.
    mutable std::shared_ptr<const nearest_centres> _centreIndex;
    FramePickGrid _pickGrid;
    // Changes with anything that moves the frames: photos, their scale.
    unsigned _framesVersion = 0;
};
