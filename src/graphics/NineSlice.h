// Nine-slice settings of a sprite: four border widths that cut each frame into a 3 x 3 grid, drawn so that the
// corners keep their natural size while the edges and the centre stretch or tile. The settings are a script
// object ("NineSlice", object kind 20) that scripts read and change through six native properties; a sprite keeps
// its settings alive for the collector through a small proxy object held in the global container.
#pragma once

#include "core/ZBObjectBase.h"

#include <cstdint>
#include <vector>

class CSprite;

enum NineSliceTileMode : int32_t
{
    NINESLICE_STRETCH = 0,
    NINESLICE_REPEAT = 1,
    NINESLICE_MIRROR = 2,
    NINESLICE_BLANK = 3, // one copy at natural size, the rest of the region empty
    NINESLICE_HIDE = 4,  // the region is not drawn
};

// Regions of the tile modes, in the order of the modes array.
enum NineSliceRegion : int32_t
{
    NINESLICE_LEFT = 0,
    NINESLICE_TOP = 1,
    NINESLICE_RIGHT = 2,
    NINESLICE_BOTTOM = 3,
    NINESLICE_CENTRE = 4,
};

// The triangle list of the tiled drawing, built for one target size, frame and sprite.
struct NineSliceGeometry
{
    bool dirty = true;
    float width = 0, height = 0;
    int32_t sprite = -1;
    int32_t frame = -1;
    float originX = 0, originY = 0;
    int32_t texture = -1; // texture index of the page the coordinates refer to
    std::vector<float> positions;   // x, y pairs relative to the frame's top-left corner
    std::vector<float> coordinates; // u, v pairs

    int32_t Count() const { return static_cast<int32_t>(positions.size() / 2); }
    void AddVertex(float x, float y, float u, float v)
    {
        positions.push_back(x);
        positions.push_back(y);
        coordinates.push_back(u);
        coordinates.push_back(v);
    }
};

class CNineSliceData : public ZBObjectBase
{
public:
    // A registered script object with the default settings (all borders 0, disabled, every region stretched).
    CNineSliceData();
    ~CNineSliceData() override;

    void Free(bool recycle) override;
    void ThreadFree(bool recycle, GCReleaseRecord* record) override;

    // Copies the ten settings of another (sprite copies); the geometry is rebuilt on the next tiled draw.
    void CopySettings(const CNineSliceData& other);

    // Draws `frame` of `sprite` as a nine-slice of the target size (negative sizes mirror), the sprite's origin
    // scaled to that size landing on (x, y) and the angle (degrees) turning about it; with ignoreOrigin the
    // frame's top-left corner lands on (x, y).
    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int32_t frame,
              CSprite* sprite, bool ignoreOrigin);
    // The tiled path: rebuilds the cached triangle list, and draws it.
    void BuildGeometry(float width, float height, int32_t frame, CSprite* sprite);
    void DrawCached(float x, float y, float angle, uint32_t colour, float alpha, CSprite* sprite, bool ignoreOrigin);

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileModes[5] = {};
    NineSliceGeometry geometry;

private:
    void DrawStretch(float x, float y, float width, float height, float angle, uint32_t colour, float alpha,
                     int32_t frame, CSprite* sprite, bool ignoreOrigin);
};

// The collectable stand-in of a sprite: marking it marks the sprite's nine-slice data.
class Sprite_GCProxy : public ZBObjectBase
{
public:
    explicit Sprite_GCProxy(CSprite* sprite);
    ~Sprite_GCProxy() override;

    bool Mark(uint32_t* liveBits, int32_t bitCount) override;
    void Free(bool recycle) override;
    void ThreadFree(bool recycle, GCReleaseRecord* record) override;

    CSprite* m_sprite; // null once detached
};

// The NineSlice prototype is made on first use; a new game's heap needs a new one.
void NineSlice_ForgetPrototype();
