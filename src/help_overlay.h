#pragma once
// A translucent panel over the view listing every key and mouse action
// (H or ?), drawn from the one key guide.
class QGLWidget;

class help_overlay
{
public:
    bool isVisible() const { return _visible; }
    void toggle() { _visible = !_visible; }
    void hide() { _visible = false; }
    // Number of text lines the panel shows.
    static int lineCount();
    void draw(QGLWidget &view) const;

private:
    bool _visible = false;
};
