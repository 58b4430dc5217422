// The sprites of the game from game/assets/sprites.json. Three generators make the frames:
// - "glyphs": one frame per character, rendered with FreeType from a DejaVu face, white coverage on transparent,
//   every glyph's ink starting at the frame's left edge and standing on one baseline;
// - "vector": frames drawn from lines, circles and filled polygons by the anti-aliased rasteriser;
// - "mask": a collision box of a given size (an outlined, lightly filled rectangle) for objects whose picture is
//   drawn as a wire model and whose sprite only gives the bounding box.
#include "gameassets/GameAssets.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <set>

#include "gameassets/AssetJson.h"
#include "gameassets/Raster.h"

namespace gameassets {

namespace {

// The highest index also bounds the sprite table, which grows to the largest index used: at most
// 256 records.
constexpr int kMaxSpriteIndex = 255;
constexpr int kMaxSide = 1024;

// What a generator hands back to BuildOne. The size is read from the entry before the generator
// runs, and each image is made with exactly that size.
struct Frames
{
    int width = 0, height = 0;
    std::vector<datapack::Image> images;
};

// Turns a JSON list of [x, y] pairs into points, replacing what the vector held. An empty list
// succeeds, so each caller checks the number of points it needs; "what" only names the list in the
// error.
bool Points(const Fields& f, json_object* array, const char* what, std::vector<Point>* out)
{
    out->clear();
    const size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        std::vector<double> xy;
        json_object* e = json_object_array_get_idx(array, i);
        if (!json_object_is_type(e, json_type_array) || !NumbersOf(e, &xy) || xy.size() != 2)
            return f.Fail(std::string(what) + " point " + std::to_string(i) + " must be [x, y]");
        out->push_back(Point{xy[0], xy[1]});
    }
    return true;
}

// One shape of a vector frame, drawn into the image; with "mirror" also reflected about the vertical centre line.
bool DrawShape(const Fields& shape, datapack::Image& image)
{
    // The shape is first reduced to one list of points, then that list is mirrored, turned and
    // drawn as often as asked. The first key found decides the kind, in the order "lines", "fill",
    // "circle".
    double alpha = 1, width = 1;
    bool closed = false, mirror = false;
    if (!shape.Number("alpha", &alpha, 1.0) || !shape.Number("width", &width, 1.0) ||
        !shape.Bool("closed", &closed, false) || !shape.Bool("mirror", &mirror, false))
        return false;
    if (alpha < 0 || alpha > 1) return shape.Fail("\"alpha\" must lie in 0..1");
    if (width <= 0 || width > 16) return shape.Fail("\"width\" must lie in (0, 16]");
    std::vector<Point> points;
    enum { Lines, Fill } kind;
    if (shape.Has("lines")) {
        kind = Lines;
        json_object* a = shape.Array("lines");
        if (a == nullptr || !Points(shape, a, "lines", &points)) return false;
        if (points.empty()) return shape.Fail("\"lines\" holds no point");
    } else if (shape.Has("fill")) {
        kind = Fill;
        json_object* a = shape.Array("fill");
        if (a == nullptr || !Points(shape, a, "fill", &points)) return false;
        if (points.size() < 3) return shape.Fail("\"fill\" needs three points at least");
    } else if (shape.Has("circle")) {
        kind = Lines;
        // A circle becomes a closed polygon outline, so a "closed" value given with it has no
        // effect.
        closed = true;
        std::vector<double> c;
        int segments = 0;
        if (!shape.Numbers("circle", &c, true) || !shape.Int("segments", &segments, 24)) return false;
        if (c.size() != 3 || c[2] <= 0) return shape.Fail("\"circle\" must be [x, y, radius] with a radius above 0");
        if (segments < 3 || segments > 256) return shape.Fail("\"segments\" must lie in 3..256");
        double start = 0;
        if (!shape.Number("angle", &start, 0.0)) return false;
        for (int i = 0; i < segments; ++i) {
            // The angle starts at the right and grows counter-clockwise on the screen; the sine is
            // subtracted because y points down. With 4 segments, a start of 0 and a circle [10,
            // 10, 5], the points are (15, 10), (10, 5), (5, 10) and (10, 15).
            const double a = (start + 360.0 * i / segments) * M_PI / 180.0;
            points.push_back(Point{c[0] + c[2] * std::cos(a), c[1] - c[2] * std::sin(a)});
        }
    } else {
        return shape.Fail("a shape needs \"lines\", \"fill\" or \"circle\"");
    }
    // Copies turned about a centre (a ring of claws, spokes): copy k is turned by turn + 360 * k / copies degrees,
    // counter-clockwise on the screen.
    int copies = 1;
    double turn = 0;
    std::vector<double> centre;
    if (!shape.Int("copies", &copies, 1) || !shape.Number("turn", &turn, 0.0) || !shape.Numbers("centre", &centre, false))
        return false;
    if (copies < 1 || copies > 64) return shape.Fail("\"copies\" must lie in 1..64");
    // The default centre is that of the frame, not of the shape, so an off-centre shape travels
    // around the frame's middle when it is turned or copied.
    if (centre.empty()) centre = {image.width / 2.0, image.height / 2.0};
    if (centre.size() != 2) return shape.Fail("\"centre\" must be [x, y]");
    for (int k = 0; k < copies; ++k) {
        // With 3 copies and a turn of 30, the copies stand at 30, 150 and 270 degrees. A single
        // copy is turned by "turn" alone.
        const double a = (turn + 360.0 * k / copies) * M_PI / 180.0;
        const double c = std::cos(a), s = std::sin(a);
        for (int pass = 0; pass < (mirror ? 2 : 1); ++pass) {
            // Every copy starts from the untouched points, so neither rounding nor the mirroring
            // of an earlier pass carries over.
            std::vector<Point> p = points;
            for (Point& q : p) {
                // The reflection comes before the turn, so each mirrored half turns together with
                // its copy. In a frame 32 wide, x = 10 goes to 22.
                if (pass == 1) q.x = image.width - q.x;
                const double dx = q.x - centre[0], dy = q.y - centre[1];
                // A turn by the angle with y pointing down: at 90 degrees a point right of the
                // centre, (1, 0), moves to (0, -1), which is above it. The differences are taken
                // beforehand because both new coordinates need the old x and y.
                q = Point{centre[0] + dx * c + dy * s, centre[1] - dx * s + dy * c};
            }
            if (kind == Lines)
                DrawPolyline(image, p, closed, width, alpha);
            else
                FillPolygon(image, p, alpha);
        }
    }
    return true;
}

// Draws one image per entry of "frames", its shapes laid on in list order. A frame with an empty
// shape list is allowed and stays fully transparent, but a sprite without frames is refused.
bool VectorFrames(const Fields& e, Frames* out)
{
    json_object* frames = e.Array("frames");
    if (frames == nullptr) return false;
    const size_t n = json_object_array_length(frames);
    if (n == 0) return e.Fail("\"frames\" holds no frame");
    for (size_t i = 0; i < n; ++i) {
        json_object* shapes = json_object_array_get_idx(frames, i);
        const std::string where = e.Where() + ", frame " + std::to_string(i);
        if (!json_object_is_type(shapes, json_type_array)) return e.Fail("frame " + std::to_string(i) + " must be a list of shapes");
        datapack::Image image(out->width, out->height, 0);
        for (size_t s = 0; s < json_object_array_length(shapes); ++s) {
            json_object* shape = json_object_array_get_idx(shapes, s);
            if (!json_object_is_type(shape, json_type_object)) return e.Fail("frame " + std::to_string(i) + ": a shape must be an object");
            // The name built here goes into every message of the shape, so an error points at the
            // sprite, the frame and the shape.
            Fields checked(shape, where + ", shape " + std::to_string(s), e.ErrorSink());
            if (!DrawShape(checked, image)) return false;
        }
        out->images.push_back(std::move(image));
    }
    return true;
}

// Makes the single frame of a collision box. Every pixel has some alpha, so the whole rectangle
// counts as inked and not just its outline.
bool MaskFrames(Frames* out)
{
    datapack::Image image(out->width, out->height, 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const bool edge = x == 0 || y == 0 || x == image.width - 1 || y == image.height - 1;
            // Alpha sits in the top byte: 255 on the border and 64, about a quarter, inside. A
            // frame one or two pixels wide is all border.
            image.At(x, y) = (edge ? 0xFFu << 24 : 0x40u << 24) | 0xFFFFFFu;
        }
    out->images.push_back(std::move(image));
    return true;
}

struct GlyphBitmap
{
    int width = 0, rows = 0, left = 0, top = 0;
    std::vector<uint8_t> coverage;
};

// The faint marks that give a blank glyph its advance: a proportional sprite font measures each glyph by the
// inked box of its frame, so a blank frame carries two nearly transparent pixels `advance` apart.
void MarkAdvance(datapack::Image& image, int advance, int row)
{
    // Alpha 1 is hard to see but still not zero, which is all that InkedBox asks for. An advance
    // of 6 marks columns 0 and 5, giving a box 6 pixels wide; an advance of 1 marks one pixel
    // twice.
    image.At(0, row) = (1u << 24) | 0xFFFFFFu;
    image.At(std::max(0, advance - 1), row) = (1u << 24) | 0xFFFFFFu;
}

// Renders the characters "first" to "last", both included, into one frame each, so frame i belongs
// to character first + i. The range 32 to 126 gives 95 frames. After a failure the frames made so
// far remain in the output, and BuildOne drops them.
bool GlyphFrames(const Fields& e, Frames* out)
{
    std::string face;
    int pixelSize = 0, baseline = 0, first = 0, last = 0, blankWidth = 0;
    bool antialias = true;
    if (!e.Text("face", &face) || !e.Int("pixelSize", &pixelSize) || !e.Int("baseline", &baseline) ||
        !e.Int("first", &first) || !e.Int("last", &last) || !e.Int("blankWidth", &blankWidth) ||
        !e.Bool("antialias", &antialias, true))
        return false;
    // The face is joined to the font folder below, so a slash or ".." is refused to keep the path
    // inside that folder.
    if (face.empty() || face.find('/') != std::string::npos || face.find("..") != std::string::npos)
        return e.Fail("\"face\" must be the file name of a face in the font folder");
    if (pixelSize < 4 || pixelSize > 128) return e.Fail("\"pixelSize\" must lie in 4..128");
    if (first < 32 || last < first || last > 0xFFFF) return e.Fail("the characters must run from 32 or above upwards");
    // The baseline is at least 1 because the marks of a blank glyph go into the row above it,
    // baseline - 1, which has to exist.
    if (baseline < 1 || baseline > out->height) return e.Fail("\"baseline\" must lie inside the frame");
    // The second mark goes into column blankWidth - 1, so the width may not exceed the frame.
    if (blankWidth < 1 || blankWidth > out->width) return e.Fail("\"blankWidth\" must lie in 1..width");

    // From here on the failures only clear "ok" instead of returning, so that the face and the
    // library are released at the end on every path.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return e.Fail("FreeType does not start");
    FT_Face ftFace = nullptr;
    const std::string path = std::string(GAMEASSETS_FONT_DIR) + "/" + face;
    bool ok = FT_New_Face(library, path.c_str(), 0, &ftFace) == 0;
    if (!ok) e.Fail("the face " + path + " cannot be opened");
    // A width of 0 tells FreeType to use the height for both directions.
    if (ok && FT_Set_Pixel_Sizes(ftFace, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        ok = e.Fail("the face cannot be set to " + std::to_string(pixelSize) + " pixels");
    for (int code = first; ok && code <= last; ++code) {
        datapack::Image image(out->width, out->height, 0);
        // Index 0 means that the face has no glyph for the character. It is then treated like a
        // blank, so the frame is still added and the later characters keep their frame numbers.
        const FT_UInt index = FT_Get_Char_Index(ftFace, static_cast<FT_ULong>(code));
        const FT_Int32 flags = FT_LOAD_RENDER | (antialias ? FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_MONO);
        bool inked = false;
        if (index != 0 && FT_Load_Glyph(ftFace, index, flags) == 0) {
            const FT_Bitmap& b = ftFace->glyph->bitmap;
            // bitmap_top is the height of the bitmap's first row above the baseline. With a
            // baseline of 20 and a bitmap_top of 14 the glyph starts in row 6, and a 14-row glyph
            // without a descender ends in row 19.
            const int top = baseline - ftFace->glyph->bitmap_top;
            for (unsigned row = 0; row < b.rows; ++row)
                for (unsigned col = 0; col < b.width; ++col) {
                    const uint8_t* line = b.buffer + static_cast<ptrdiff_t>(row) * b.pitch;
                    // A monochrome bitmap packs eight pixels into a byte, leftmost in the highest
                    // bit: column 10 is bit 5 of byte 1. The bit is widened to 0 or 255 so that
                    // both formats share the code below.
                    const uint8_t v = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((line[col / 8] >> (7 - col % 8)) & 1) * 255
                                                                         : line[col];
                    // Empty pixels are skipped before the bounds check, so only real ink outside
                    // the frame is an error, not a blank margin of the bitmap.
                    if (v == 0) continue;
                    // The column is used without the glyph's left bearing, which is what puts the
                    // bitmap at the frame's left edge.
                    const int x = static_cast<int>(col), y = top + static_cast<int>(row);
                    if (x >= out->width || y < 0 || y >= out->height) {
                        ok = e.Fail("the glyph of character " + std::to_string(code) + " does not fit the " +
                                    std::to_string(out->width) + " x " + std::to_string(out->height) + " frame");
                        // This leaves only the current row. Later rows may report the same failure
                        // again, and the character loop then stops because "ok" is false.
                        break;
                    }
                    Cover(image, x, y, v / 255.0);
                    inked = true;
                }
        }
        // A space, a missing glyph and one that fails to load all end here, and get the same
        // advance.
        if (!inked) MarkAdvance(image, blankWidth, baseline - 1);
        out->images.push_back(std::move(image));
    }
    // The face belongs to the library, so it is released first. It is still null when opening
    // failed.
    if (ftFace != nullptr) FT_Done_Face(ftFace);
    FT_Done_FreeType(library);
    return ok;
}

// The box of every pixel with some coverage in any frame; the whole frame when nothing is inked.
void InkedBox(const Frames& frames, datapack::SpriteRecord* r)
{
    // The box starts inside out, so the first inked pixel sets all four sides. A right side still
    // at -1 afterwards means that no pixel had any alpha.
    int left = frames.width, top = frames.height, right = -1, bottom = -1;
    for (const datapack::Image& image : frames.images)
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (image.At(x, y) >> 24) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
    if (right < 0) {
        left = top = 0;
        right = frames.width - 1;
        bottom = frames.height - 1;
    }
    // The right and bottom sides are the last inked column and row, not one beyond: ink in columns
    // 3 to 7 gives 3 and 7.
    r->bboxLeft = left;
    r->bboxTop = top;
    r->bboxRight = right;
    r->bboxBottom = bottom;
}

// Runs the generator named by the entry, then derives the origin, the bounding box and the masks
// from its frames. The set is touched only after all checks have passed.
bool BuildOne(const Fields& e, int index, SpriteSet* out)
{
    std::string name, generator;
    Frames frames;
    if (!e.Text("name", &name) || !e.Text("generator", &generator) || !e.Int("width", &frames.width) ||
        !e.Int("height", &frames.height))
        return false;
    if (name.empty()) return e.Fail("\"name\" is empty");
    if (frames.width < 1 || frames.height < 1 || frames.width > kMaxSide || frames.height > kMaxSide)
        return e.Fail("the size must lie in 1.." + std::to_string(kMaxSide));
    bool built = false;
    if (generator == "glyphs")
        built = GlyphFrames(e, &frames);
    else if (generator == "vector")
        built = VectorFrames(e, &frames);
    else if (generator == "mask")
        built = MaskFrames(&frames);
    else
        return e.Fail("unknown generator \"" + generator + "\"");
    if (!built) return false;

    datapack::SpriteRecord r;
    r.name = name;
    r.width = frames.width;
    r.height = frames.height;
    std::vector<double> origin;
    if (!e.Numbers("origin", &origin, false)) return false;
    // Integer division puts the default origin on a whole pixel: a width of 33 gives 16. A given
    // origin loses its fraction in the casts below, so 7.9 becomes 7.
    if (origin.empty()) origin = {double(frames.width / 2), double(frames.height / 2)};
    if (origin.size() != 2) return e.Fail("\"origin\" must be [x, y]");
    r.originX = static_cast<int32_t>(origin[0]);
    r.originY = static_cast<int32_t>(origin[1]);
    std::vector<double> box;
    if (!e.Numbers("bbox", &box, false)) return false;
    // A mask covers its whole frame, so a "bbox" given with it is read but not used. For the other
    // generators a given box wins over the measured one.
    if (generator == "mask") {
        r.bboxMode = 1; // the full image
        r.bboxLeft = r.bboxTop = 0;
        r.bboxRight = frames.width - 1;
        r.bboxBottom = frames.height - 1;
    } else if (!box.empty()) {
        if (box.size() != 4 || box[0] > box[2] || box[1] > box[3])
            return e.Fail("\"bbox\" must be [left, top, right, bottom] with left <= right and top <= bottom");
        r.bboxMode = 2; // given by hand
        r.bboxLeft = static_cast<int32_t>(box[0]);
        r.bboxTop = static_cast<int32_t>(box[1]);
        r.bboxRight = static_cast<int32_t>(box[2]);
        r.bboxBottom = static_cast<int32_t>(box[3]);
    } else {
        // One box is measured over all frames together, so it does not change size while the
        // sprite animates.
        InkedBox(frames, &r);
    }
    std::string collision;
    if (!e.Text("collision", &collision, "rectangle")) return false;
    if (collision == "rectangle")
        r.collisionKind = 0;
    else if (collision == "precise")
        r.collisionKind = 1;
    else
        return e.Fail("\"collision\" must be \"rectangle\" or \"precise\"");
    for (datapack::Image& image : frames.images) {
        // Each frame's number is its place in the image list shared by all sprites, so it must be
        // taken before the push. With 10 images already stored, a sprite of three frames gets 10,
        // 11 and 12.
        r.frames.push_back(static_cast<int32_t>(out->images.size()));
        r.masks.push_back(datapack::PackMask(image));
        out->images.push_back(std::move(image));
    }
    // The table grows on demand, since the entries may come in any order and may leave gaps. Slots
    // without an entry keep a default record and an empty name, and both lists stay equally long.
    if (static_cast<size_t>(index) >= out->sprites.size()) {
        out->sprites.resize(static_cast<size_t>(index) + 1);
        out->names.resize(static_cast<size_t>(index) + 1);
    }
    out->sprites[static_cast<size_t>(index)] = std::move(r);
    out->names[static_cast<size_t>(index)] = name;
    return true;
}

} // namespace

// Builds into a local set and moves it out only at the end, so a failure leaves the caller with an
// empty set.
bool BuildSprites(const std::string& assetsDir, SpriteSet* out, std::string* error)
{
    *out = SpriteSet{};
    JsonFile file;
    if (!file.Load(assetsDir + "/sprites.json", error)) return false;
    Fields root(file.Root(), "sprites.json", error);
    json_object* list = root.Array("sprites");
    if (list == nullptr) return false;
    SpriteSet built;
    std::set<int> seen;
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* entry = json_object_array_get_idx(list, i);
        Fields e(entry, "sprites.json: entry " + std::to_string(i), error);
        if (!json_object_is_type(entry, json_type_object)) return e.Fail("must be an object");
        int index = -1;
        if (!e.Int("index", &index)) return false;
        if (index < 0 || index > kMaxSpriteIndex) return e.Fail("\"index\" must lie in 0.." + std::to_string(kMaxSpriteIndex));
        if (!seen.insert(index).second) return e.Fail("sprite " + std::to_string(index) + " is given twice");
        if (!BuildOne(Fields(entry, "sprites.json: sprite " + std::to_string(index), error), index, &built)) return false;
    }
    *out = std::move(built);
    return true;
}

} // namespace gameassets
