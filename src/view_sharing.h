#pragma once
// Sharing the place the view shows: a text that reopens it (for a person, a
// command line; for a host, the command-channel line) and a picture of it.
#include <QString>

class GLWidget;
class scene_renderer;

namespace view_sharing {

// Photos are numbered across both strips: the bottom strip's first, the top
// strip's after them, so a dataset's first collection keeps its own numbers.
int photoNumber(const scene_renderer &scene, int collection, int photo);
// Flies to the photo of that number (once the load in progress has ended),
// making its collection the active one.
void goToPhotoNumber(scene_renderer &scene, int number);

// "veduta-viewer --photo N DATASET" and, when the photo has a geographic
// position, "GO_TO_GEO_POSITION lon lat" on a second line; empty without a
// loaded scene.
QString placeText(const scene_renderer &scene);
// Puts placeText on the clipboard; returns it.
QString copyPlace(const scene_renderer &scene);

// Asks for a file name and writes the view there as PNG; false when the
// user cancels or the file cannot be written (the user is told).
bool saveViewAs(GLWidget &view);

} // namespace view_sharing
