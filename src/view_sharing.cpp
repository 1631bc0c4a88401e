/*
 * Turns the viewer's current place into shareable text and saves the view as a picture. Photo
 * numbers run across both collections: those of collection 1 follow those of collection 0.
 * photoNumber maps a collection-local photo to that shared number, and goToPhotoNumber maps it
 * back. placeText builds a shell command that reopens the dataset at the current photo, adding a
 * geographic line when the photo has coordinates. copyPlace puts that text on the clipboard.
 */
#include "src/glwidget.h"
#include "src/view_sharing.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "base/index_texts.h"
#include "src/imagecollection_renderer.h"
#include "src/scene_renderer.h"

namespace view_sharing {

namespace {

// A word the shell keeps whole.
QString shellWord(const QString &word)
{
    static const QRegExp plain(QStringLiteral("[A-Za-z0-9_./:@%+=,-]+"));
    // Words of plain characters stay bare.
    if (plain.exactMatch(word))
        return word;
    QString quoted = word;
    // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString datasetLocation(const QString &location)
{
    if (location.startsWith(QLatin1String("http://")))
        return location;
    // A relative path is made absolute, so the command also works from another directory.
    return QFileInfo(location).absoluteFilePath();
}

} // namespace

int photoNumber(const scene_renderer &scene, int collection, int photo)
{
    const ImageCollectionRenderer *first = scene.collection(0);
    // With 120 photos in collection 0, photo 5 of collection 1 becomes 125.
    return collection == 1 && first ? first->photoCount() + photo : photo;
}

void goToPhotoNumber(scene_renderer &scene, int number)
{
    // The jump waits until the scene is loaded; the scene is captured by reference and must still
    // exist then.
    scene.when_loaded([&scene, number] {
        const ImageCollectionRenderer *first = scene.collection(0);
        const int firstCount = first ? first->photoCount() : 0;
        // Number 125 with 120 photos in collection 0 gives collection 1, photo 5.
        const int collection = number < firstCount ? 0 : 1;
        scene.activate_collection(collection);
        scene.go_to_id(collection == 0 ? number : number - firstCount);
    });
}

QString placeText(const scene_renderer &scene)
{
    const ImageCollectionRenderer *c = scene.active();
    if (!c || scene.source_location().isEmpty())
        return QString();
    const int photo = c->current();
    QString text = QStringLiteral("veduta-viewer --photo %1 %2")
                       .arg(photoNumber(scene, scene.active_collection(), photo))
                       .arg(shellWord(datasetLocation(scene.source_location())));
    // A current photo out of range yields the command alone.
    if (photo < 0 || photo >= c->photoCount())
        return text;
    const QStringList texts = c->texts(photo);
    // The second and third texts are read as longitude and latitude; if either is blank, the
    // geographic line is left out.
    if (texts.value(1).trimmed().isEmpty() || texts.value(2).trimmed().isEmpty())
        return text;
    const double lon = sli::geoCoordinateDegrees(texts.value(1));
    const double lat = sli::geoCoordinateDegrees(texts.value(2));
    return text + QStringLiteral("\nGO_TO_GEO_POSITION %1 %2").arg(lon, 0, 'f', 7).arg(lat, 0, 'f', 7);
}

QString copyPlace(const scene_renderer &scene)
{
    const QString text = placeText(scene);
    // An empty text leaves the clipboard unchanged; the text is returned either way.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
    return text;
}

bool saveViewAs(GLWidget &view)
{
    const QString name = QFileDialog::getSaveFileName(&view, QObject::tr("Save view"),
                                                      QStringLiteral("veduta-view.png"),
                                                      QObject::tr("PNG picture (*.png)"));
    if (name.isEmpty())
        return false;
    // Names already ending in .png in any letter case are kept as they are.
    const QString path = name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".png");
    if (view.grabFreshFrame().save(path, "PNG"))
        return true;
    QMessageBox::warning(&view, QObject::tr("Save view"), QObject::tr("Could not write %1").arg(path));
    return false;
}

} // namespace view_sharing
