#pragma once
// The direction pad drawn over the 3D view: dragging its knob reports the
// directions under the pointer as key codes, which move the camera in steps.
// Also the two GL helpers the pad shares with the minimap: making an overlay
// texture from a picture and drawing a round dot.
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QString>

class QImage;

namespace overlay {

// Uploads the picture as an RGBA texture with linear filters (mipmapped when
// the GL offers generation) and returns its name; 0 for an empty picture or
// when no GL context is current.
unsigned int makeTexture(const QImage &picture);
// Deletes the texture when a GL context is current; without one the name is
// left to the context's own end.
void deleteTexture(unsigned int &name);
bool hasCurrentContext();
// A smoothed round point of the given pixel size and colour at (x, y) in the
// current projection; z is the plane every overlay draws in.
void drawRoundPoint(double x, double y, float size, float r, float g, float b, float a);
// Starts points of one size and colour drawn as drawRoundPoint draws them;
// end them with glEnd(). Thousands of points then cost one batch.
void beginRoundPoints(float size, float r, float g, float b, float a);
// The plane overlays draw in: inside their depth range 0.00001 .. 1000000.
constexpr double kPlaneZ = -1.0;
constexpr double kNear = 0.00001;
constexpr double kFar = 1000000.0;
// A view coordinate inside `rect` mapped to [-1, 1] (x, or y when vertical).
QPointF normalizedPointer(const QRect &rect, int x, int y);

} // namespace overlay

class slider : public QObject
{
    Q_OBJECT

public:
    // Key codes reported while dragging.
    enum Direction { Stop = 0, Forward = 1, Backward = 2, Left = 3, Right = 4 };

    explicit slider(bool topPlacement, QObject *parent = nullptr);
    ~slider() override;

    // A square at the right edge (top or bottom), as wide as the smaller of
    // a quarter of the view's width and a quarter of its height; at the
    // bottom it stands bottomMargin pixels up, clear of the strip.
    // Re-centres the knob.
    void resize(int width, int height, int bottomMargin = 0);
    void setTopPlacement(bool top) { _topPlacement = top; }
    bool topPlacement() const { return _topPlacement; }

    // At every load: makes the pad texture (needs a current GL context),
    // centres the knob and shows the pad.
    void reset();
    // Hides the pad and deletes its texture.
    void clear();
    void draw(float opacity);

    // Positions are view coordinates (x from the left, y from the bottom);
    // the answer says whether the pad took the event.
    bool mousePress(int x, int y);
    bool mouseMove(int x, int y);
    bool mouseRelease(int x, int y);

    bool isShown() const { return _shown; }
    bool isDragging() const { return _dragging; }
    QRect rectangle() const { return _rectangle; }
    QPointF knob() const { return _knob; }
    unsigned int texture() const { return _texture; }

signals:
    void delta_y(int);
    void key_pressed(int);

private:
    bool contains(int x, int y) const;
    void emitDirections(int x, int y);

    QRect _rectangle{0, 0, 64, 64};
    QPointF _knob{0.0, 0.0};
    QString _imagePath{QStringLiteral(":/images/slider.png")};
    unsigned int _texture = 0;
    bool _shown = false;
    bool _dragging = false;
    bool _topPlacement;
};
