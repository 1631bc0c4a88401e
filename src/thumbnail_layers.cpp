#include <GL/glew.h>

#include "src/thumbnail_layers.h"

#include "src/thumbnail.h"

#include <QGLContext>

#include <algorithm>
#include <cmath>

namespace {

const int FirstLayers = 16;
const int MostLayers = 2048;
// A frame full of arriving thumbnails spreads its copies over a few frames.
const int MostCopiesPerFrame = 128;
// Layers of the last frames stay: the pictures of a gliding bar's buried
// thumbnails come back into view a frame later.
const std::uint64_t LatelyFrames = 2;
const size_t MostRememberedKinds = 1 << 16;

bool isMipmapped(GLint minFilter)
{
    return minFilter != GL_NEAREST && minFilter != GL_LINEAR;
}

// Unsized formats are stored as the upload chose; the arrays are made with
// the same request so that the driver picks the same texel layout.
bool isUnsized(GLint format)
{
    return format == GL_RGB || format == GL_RGBA || format == 3 || format == 4;
}

bool isCompressedDxt1(GLint format)
{
    return format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
}

bool isCopyable(GLint format)
{
    return isUnsized(format) || isCompressedDxt1(format) || format == GL_RGB8 || format == GL_RGBA8;
}

int levelSize(int size, int level)
{
    return std::max(1, size >> level);
}

int mostLayers()
{
    static const int most = [] {
        GLint layers = 0;
        glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &layers);
        return std::min(MostLayers, int(layers));
    }();
    return most;
}

bool arraysSupported()
{
    static const bool supported = GLEW_VERSION_3_0 && GLEW_ARB_copy_image && GLEW_ARB_texture_storage;
    return supported;
}

} // namespace

std::int64_t ThumbnailLayers::s_totalBytes = 0;

bool ThumbnailLayers::Kind::operator==(const Kind &o) const
{
    return width == o.width && height == o.height && internalFormat == o.internalFormat && levels == o.levels
           && minFilter == o.minFilter && magFilter == o.magFilter && wrapS == o.wrapS && wrapT == o.wrapT;
}

ThumbnailLayers::ThumbnailLayers(std::int64_t capBytes)
    : _capBytes(capBytes)
{
}

std::int64_t ThumbnailLayers::capForGpuBudget(int gpuMB)
{
    return std::max(DefaultCapBytes, (std::int64_t(std::max(gpuMB, 0)) << 20) / 4);
}

ThumbnailLayers::~ThumbnailLayers()
{
    // The bars are deleted with the view's context current; elsewhere the
    // names may mean other textures, and are left alone.
    if (_context && QGLContext::currentContext() == _context)
        release();
    else
        forget();
}

void ThumbnailLayers::release()
{
    for (const Chunk &chunk : _chunks)
        glDeleteTextures(1, &chunk.array);
    forget();
}

void ThumbnailLayers::forget()
{
    for (std::int64_t bytes : _chunkBytes)
        s_totalBytes -= bytes;
    _chunks.clear();
    _chunkBytes.clear();
    _kinds.clear();
    _placeOf.clear();
    _stampOf.clear();
    _kindOfStamp.clear();
}

void ThumbnailLayers::beginFrame()
{
    if (_context != QGLContext::currentContext()) {
        forget(); // another context's names
        _context = QGLContext::currentContext();
    }
    ++_frame;
}

// A thumbnail with a new picture frees the layer of its old one at once:
// thumbnails coming and going would otherwise fill the arrays with
// pictures no one shows.
void ThumbnailLayers::dropOldPicture(const Thumbnail &thumbnail)
{
    const auto old = _stampOf.find(&thumbnail);
    if (old == _stampOf.end())
        return;
    const auto place = _placeOf.find(old->second);
    if (place != _placeOf.end()) {
        _chunks[place->second.chunk].uses[size_t(place->second.layer)] = LayerUse();
        _placeOf.erase(place);
    }
    _stampOf.erase(old);
}

bool ThumbnailLayers::evictable(const LayerUse &use) const
{
    return use.lastFrame + LatelyFrames < _frame;
}

int ThumbnailLayers::layerCount() const
{
    int count = 0;
    for (const Chunk &chunk : _chunks)
        count += int(chunk.uses.size());
    return count;
}

void ThumbnailLayers::assign(const std::vector<const Thumbnail *> &thumbnails, std::vector<Layer> &layers)
{
    beginFrame();
    layers.assign(thumbnails.size(), Layer());
    if (!_context || !arraysSupported())
        return;
    std::vector<std::pair<size_t, int>> missing; // with their kinds
    for (size_t i = 0; i < thumbnails.size(); ++i) {
        const Thumbnail &t = *thumbnails[i];
        if (!t.hasOwnTexture()) {
            dropOldPicture(t);
            continue;
        }
        const auto known = _placeOf.find(t.pictureStamp());
        if (known != _placeOf.end()) {
            _chunks[known->second.chunk].uses[size_t(known->second.layer)].lastFrame = _frame;
            layers[i] = Layer{_chunks[known->second.chunk].array, known->second.layer};
        } else {
            dropOldPicture(t);
            const int kind = kindFor(t.pictureStamp(), t.texture());
            if (kind >= 0)
                missing.emplace_back(i, kind);
        }
    }
    std::vector<int> needed(_kinds.size(), 0);
    for (const auto &m : missing)
        ++needed[size_t(m.second)];
    for (size_t kind = 0; kind < needed.size(); ++kind)
        if (needed[kind] > 0)
            reserve(kind, needed[kind]);
    std::vector<bool> full(_kinds.size(), false);
    int copies = 0;
    for (const auto &m : missing) {
        const Thumbnail &t = *thumbnails[m.first];
        Place place;
        if (copies == MostCopiesPerFrame)
            break;
        if (full[size_t(m.second)] || !claim(size_t(m.second), place)) {
            full[size_t(m.second)] = true;
            continue;
        }
        ++copies;
        if (!copy(t.texture(), _kinds[size_t(m.second)], _chunks[place.chunk].array, place.layer)) {
            _kindOfStamp[t.pictureStamp()] = -1;
            continue;
        }
        _chunks[place.chunk].uses[size_t(place.layer)] = LayerUse{t.pictureStamp(), _frame};
        _placeOf[t.pictureStamp()] = place;
        _stampOf[&t] = t.pictureStamp();
        layers[m.first] = Layer{_chunks[place.chunk].array, place.layer};
    }
}

// The kind of the stamp's texture, asked of the GL once per stamp; -1 when
// it cannot go into an array.
int ThumbnailLayers::kindFor(unsigned long long stamp, unsigned texture)
{
    const auto known = _kindOfStamp.find(stamp);
    if (known != _kindOfStamp.end())
        return known->second;
    if (_kindOfStamp.size() >= MostRememberedKinds)
        _kindOfStamp.clear();
    Kind kind;
    const int index = kindOf(texture, kind) ? int(kindIndex(kind)) : -1;
    _kindOfStamp[stamp] = index;
    return index;
}

bool ThumbnailLayers::kindOf(unsigned texture, Kind &kind)
{
    // A name deleted before its notice arrived: nothing to copy.
    if (!glIsTexture(texture))
        return false;
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint baseLevel = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &baseLevel);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &kind.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &kind.height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &kind.internalFormat);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &kind.minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &kind.magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &kind.wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &kind.wrapT);
    if (baseLevel != 0 || kind.width <= 0 || kind.height <= 0 || !isCopyable(kind.internalFormat))
        return false;
    kind.levels = 1;
    if (!isMipmapped(kind.minFilter))
        return true;
    // A mipmapped texture samples every level down to 1x1; one missing
    // makes it incomplete, and it is left as it is drawn now.
    const int fullChain = 1 + int(std::log2(std::max(kind.width, kind.height)));
    for (; kind.levels < fullChain; ++kind.levels) {
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, kind.levels, GL_TEXTURE_WIDTH, &width);
        if (width != levelSize(kind.width, kind.levels))
            return false;
    }
    return true;
}

size_t ThumbnailLayers::kindIndex(const Kind &kind)
{
    const auto found = std::find(_kinds.begin(), _kinds.end(), kind);
    if (found != _kinds.end())
        return size_t(found - _kinds.begin());
    _kinds.push_back(kind);
    return _kinds.size() - 1;
}

std::int64_t ThumbnailLayers::layerBytes(const Kind &kind)
{
    std::int64_t bytes = 0;
    for (int level = 0; level < kind.levels; ++level) {
        const std::int64_t w = levelSize(kind.width, level), h = levelSize(kind.height, level);
        // Uncompressed texels take four bytes in the driver, with or without alpha.
        bytes += isCompressedDxt1(kind.internalFormat) ? (w + 3) / 4 * ((h + 3) / 4) * 8 : w * h * 4;
    }
    return bytes;
}

// A free layer first, then the layer drawn longest ago, if not lately.
bool ThumbnailLayers::claim(size_t kind, Place &place)
{
    bool found = false;
    std::uint64_t oldest = _frame;
    for (size_t c = 0; c < _chunks.size(); ++c) {
        if (_chunks[c].kind != kind)
            continue;
        const std::vector<LayerUse> &uses = _chunks[c].uses;
        for (size_t s = 0; s < uses.size(); ++s) {
            if (uses[s].stamp == 0) {
                place = Place{c, int(s)};
                return true;
            }
            if (evictable(uses[s]) && uses[s].lastFrame < oldest) {
                oldest = uses[s].lastFrame;
                place = Place{c, int(s)};
                found = true;
            }
        }
    }
    if (found) {
        LayerUse &use = _chunks[place.chunk].uses[size_t(place.layer)];
        _placeOf.erase(use.stamp);
        use.stamp = 0;
    }
    return found;
}

// A kind's arrays grow, at most once a frame, when the layers not drawn
// lately cannot take the new pictures: by another array at least as big as
// the kind's others, so that rare kinds cost little and a common one needs
// few arrays. Nothing is moved: copying a big array stalls a frame.
void ThumbnailLayers::reserve(size_t kind, int needed)
{
    int total = 0, available = 0;
    for (const Chunk &chunk : _chunks) {
        if (chunk.kind != kind)
            continue;
        total += int(chunk.uses.size());
        for (const LayerUse &use : chunk.uses)
            available += use.stamp == 0 || evictable(use) ? 1 : 0;
    }
    if (available >= needed)
        return;
    const std::int64_t perLayer = layerBytes(_kinds[kind]);
    const std::int64_t room = (_capBytes - s_totalBytes) / perLayer;
    const int more = std::max({FirstLayers, total, needed - available});
    const int layers = int(std::min<std::int64_t>({room, std::int64_t(mostLayers()), std::int64_t(more)}));
    const unsigned array = layers >= 1 ? makeArray(_kinds[kind], layers) : 0;
    if (array == 0)
        return;
    _chunks.push_back(Chunk{kind, array, std::vector<LayerUse>(size_t(layers))});
    _chunkBytes.push_back(perLayer * layers);
    s_totalBytes += perLayer * layers;
}

unsigned ThumbnailLayers::makeArray(const Kind &kind, int layers)
{
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint array = 0;
    glGenTextures(1, &array);
    glBindTexture(GL_TEXTURE_2D_ARRAY, array);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, kind.minFilter);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, kind.magFilter);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, kind.wrapS);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, kind.wrapT);
    if (isUnsized(kind.internalFormat)) {
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, kind.levels - 1);
        for (int level = 0; level < kind.levels; ++level)
            glTexImage3D(GL_TEXTURE_2D_ARRAY, level, kind.internalFormat, levelSize(kind.width, level),
                         levelSize(kind.height, level), layers, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    } else {
        glTexStorage3D(GL_TEXTURE_2D_ARRAY, kind.levels, GLenum(kind.internalFormat), kind.width, kind.height,
                       layers);
    }
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    // Out of memory: the thumbnails keep their own textures.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &array);
        return 0;
    }
    return array;
}

bool ThumbnailLayers::copy(unsigned texture, const Kind &kind, unsigned array, int layer)
{
    while (glGetError() != GL_NO_ERROR) {
    }
    for (int level = 0; level < kind.levels; ++level)
        glCopyImageSubData(texture, GL_TEXTURE_2D, level, 0, 0, 0, array, GL_TEXTURE_2D_ARRAY, level, 0, 0, layer,
                           levelSize(kind.width, level), levelSize(kind.height, level), 1);
    return glGetError() == GL_NO_ERROR;
}
