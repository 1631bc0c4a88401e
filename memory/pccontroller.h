#pragma once
// Decides which photos are held in RAM and on the GPU, and at which
// resolution: every photo has a low-resolution (thumbnail) and a
// full-resolution token; the bars' visibilities, the photo under the pointer
// and the photo being looked at become the tokens' priorities, which the two
// cache levels (RAM, then GPU) follow on their own threads.
//
// Two collections share one photo list: set A's photos first, set B's after
// them from offset B on. Everything here runs on the GUI thread.
#include "cache/controller.h"
#include "memory/base_token.h"

#include <QObject>
#include <QVector>

#include <vector>

class ImageGpu;
class ImageRam;
class QGLWidget;

class PCController : public QObject
{
    Q_OBJECT
public:
    explicit PCController(QObject *parent = nullptr);
    // Stops the cache threads (when finish has not) and frees the levels and
    // the hidden GL context; the tokens must still exist until finish ran.
    ~PCController() override;

    // Creates and starts the two levels with the given budgets in megabytes;
    // the GPU level's textures are shared with `share`.
    void init(int ramMB, int gpuMB, const QGLWidget *share);
    // Each level keeps half of its budget (the levels settle just above their capacity).
    void setRAMcapacity(int sizeMB);
    void setGPUcapacity(int sizeMB);
    // Level capacity in bytes for a budget in megabytes.
    static quint64 capacityForBudget(int sizeMB);

    // Registers one photo's pair of tokens (not owned).
    void addImages(BaseToken *LRimage, BaseToken *HRimage);
    void setOffsetB(int n);

    // The thumbnails in view (a bar shows some of them; those whose files
    // cannot be read left out) against the low-resolution images on the
    // GPU, of any photo. The budget is short when the GPU level is full and
    // holds fewer of them than are in view: they cannot all be shown at once.
    struct ThumbnailFit
    {
        int inView = 0;
        int inViewOnGpu = 0;
        int onGpu = 0;
        bool gpuFull = false;
        bool budgetShort() const { return gpuFull && onGpu < inView; }
    };
    ThumbnailFit thumbnailFit() const;

    bool isPaused() const;
    void setPaused(bool flag);
    // Whether the levels went idle since the previous poll (closes their
    // doors: update() or a changed priority opens them again).
    bool isWaiting();
    // Stops the threads and returns every token's data; the tokens may be deleted afterwards.
    void finish();

    Controller<BaseToken> *controller() const { return _controller; }
    ImageRam *ramLevel() const { return _ram; }
    ImageGpu *gpuLevel() const { return _gpu; }
    int photoCount() const { return _priority.size(); }

    // While one is held, changed priorities wait and are published together
    // when the last one goes: a frame's two bars then wake the levels once,
    // each wake costing a pass over every token.
    class PublishingHeld
    {
    public:
        explicit PublishingHeld(PCController *controller);
        ~PublishingHeld();
        PublishingHeld(const PublishingHeld &) = delete;
        PublishingHeld &operator=(const PublishingHeld &) = delete;

    private:
        PCController *_controller;
    };

public slots:
    void forceVisibleHiRes_A(int id);
    void forceVisibleHiRes_B(int id);
    void forceVisibleLoRes_A(int id);
    void forceVisibleLoRes_B(int id);
    void setImagesPriorities_A(std::vector<float> p);
    void setImagesPriorities_B(std::vector<float> p);
    // Publishes every photo's priority and wakes the levels.
    void update();

private:
    void boundPhotoSize();
    // Takes photo i's priority; a change marks it for the next push.
    void setPriority(int i, float priority);
    void markChanged(int i);
    void setEmphasized(int &current, int photo);
    void publish(int i);
    // The reports of the bars and the pointer: only what changed.
    void publishChanges();
    Controller<BaseToken> *_controller = nullptr;
    ImageRam *_ram = nullptr;
    ImageGpu *_gpu = nullptr;
    int _currHR = -1;
    int _currLR = -1;
    QVector<BaseToken *> _lresImages;
    QVector<BaseToken *> _hresImages;
    QVector<float> _priority;
    // Photos whose tokens' priorities changed since the last push: the
    // bars report every visibility at every frame, of which few change.
    std::vector<int> _changed;
    std::vector<bool> _isChanged;
    int _publishingHeld = 0;
    int _offset_A = 0;
    int _offset_B = 0;
};
