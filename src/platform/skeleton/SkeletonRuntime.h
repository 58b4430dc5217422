// Our skeletal-animation runtime: skeleton data read from our own JSON layout, texture atlases described by our
// own atlas text, skins of attachments (regions, meshes, bounding boxes, clipping polygons), posed skeletons of
// bones and slots, animation tracks with mixing and key events, bounding-box polygons with their rectangle, and
// clipping of triangles by a convex polygon. The sprites of the graphics area drive it; it knows nothing of
// textures beyond the ids its page hooks hand back.
//
// Coordinates: the data are y-up (x right, y up, angles counter-clockwise, in degrees). With y-down mode on, world
// positions are mirrored in y about the skeleton's position, so a skeleton stands upright in a y-down window and
// a positive root angle still turns it counter-clockwise on screen.
//
// Skeleton JSON (every member optional unless said):
//   {"bones": [{"name" (required), "parent", "length", "x", "y", "angle", "xscale", "yscale"}],   parents first
//    "slots": [{"name" (required), "bone" (required), "attachment", "colour": [r,g,b,a], "dark": [r,g,b],
//               "blend": "normal" | "additive" | "multiply" | "screen"}],
//    "skins": [{"name" (required), "attachments": [{"slot" (required), "name" (required), "kind": "region" |
//               "mesh" | "box" | "clip", "region" (atlas region, defaults to the name), "x", "y", "angle",
//               "xscale", "yscale", "width", "height", "colour": [r,g,b,a], "points": [x,y,...] (mesh, box, clip,
//               in the bone's space), "uvs": [u,v,...] (mesh, 0..1 inside the region), "triangles": [i,...]
//               (mesh), "until": slot name (clip: the last slot clipped)}]}],
//    "events": [{"name" (required), "integer", "float", "string"}],
//    "animations": [{"name" (required), "duration" (else the last key's time),
//                    "bones": [{"bone", "angle": [[t, degrees],...], "move": [[t, dx, dy],...],
//                               "scale": [[t, sx, sy],...]}],        angle and move add to, scale multiplies, setup
//                    "slots": [{"slot", "attachment": [[t, name or null],...], "colour": [[t, r,g,b,a],...]}],
//                    "events": [{"time", "name", "integer", "float", "string"}]}]}
// The skin named "default" is the data's default skin.
//
// Atlas text, one statement a line ('#' starts a comment):
//   page <file> <width> <height>             a page; later regions lie on it
//   region <name> <x> <y> <width> <height>   a region of the last page, in pixels
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::skeleton {

// y-down mode (off at start); the skeletons read it when they compute world transforms.
void SetYDown(bool on);
bool YDown();

struct Colour
{
    float r = 1, g = 1, b = 1, a = 1;
};

// ---------------------------------------------------------------- atlas

struct AtlasPage
{
    std::string name;
    int32_t width = 0, height = 0;
    int32_t texture = -1;
};

struct AtlasRegion
{
    std::string name;
    int32_t page = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 1, v2 = 1;
};

// The page hooks: create gives the page its texture (and may set its size) from the file name joined to the
// folder; dispose releases it. Either may be null.
struct AtlasPageHooks
{
    void (*create)(void* context, AtlasPage& page, const std::string& path) = nullptr;
    void (*dispose)(void* context, AtlasPage& page) = nullptr;
    void* context = nullptr;
};

class Atlas
{
public:
    // Parses atlas text; null with the reason in *error for a malformed statement or a region before any page.
    static std::unique_ptr<Atlas> FromText(const char* text, size_t length, const std::string& folder,
                                           const AtlasPageHooks& hooks, std::string* error);
    // An atlas made by hand (one page, its regions added with AddRegion); the hooks stay unset.
    Atlas() = default;
    ~Atlas();
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    void AddPage(const AtlasPage& page) { m_pages.push_back(page); }
    // A region on a page, with its UVs given.
    void AddRegion(const AtlasRegion& region) { m_regions.push_back(region); }
    const AtlasRegion* FindRegion(const std::string& name) const;
    const std::vector<AtlasPage>& Pages() const { return m_pages; }
    const std::vector<AtlasRegion>& Regions() const { return m_regions; }
    const AtlasPage* Page(int32_t index) const;

private:
    std::vector<AtlasPage> m_pages;
    std::vector<AtlasRegion> m_regions;
    AtlasPageHooks m_hooks;
};

// ---------------------------------------------------------------- attachments

enum class AttachmentKind
{
    Region,
    Mesh,
    BoundingBox,
    Clipping,
};

class Bone;

struct Attachment
{
    explicit Attachment(AttachmentKind k) : kind(k) {}
    virtual ~Attachment() = default;
    AttachmentKind kind;
    std::string name;
};

struct RegionAttachment : Attachment
{
    RegionAttachment() : Attachment(AttachmentKind::Region) {}
    float x = 0, y = 0, angle = 0, xscale = 1, yscale = 1, width = 0, height = 0;
    Colour colour;
    int32_t texture = -1; // the region's page texture
    float uvs[8] = {};    // corners in the order of the offsets
    float offsets[8] = {}; // corners in the bone's space: bottom left, top left, top right, bottom right
    // Sets the UVs from a region (u, v the top left corner in the page).
    void SetRegion(const AtlasRegion& region, int32_t pageTexture);
    // Recomputes the corners from position, angle, scales and size.
    void UpdateOffsets();
    void ComputeWorldVertices(const Bone& bone, float out[8]) const;
};

struct PolygonAttachment : Attachment
{
    explicit PolygonAttachment(AttachmentKind k) : Attachment(k) {}
    std::vector<float> points; // x, y pairs in the bone's space
    // points.size() floats.
    void ComputeWorldVertices(const Bone& bone, float* out) const;
};

struct MeshAttachment : PolygonAttachment
{
    MeshAttachment() : PolygonAttachment(AttachmentKind::Mesh) {}
    std::vector<float> uvs; // page UVs, one pair per point
    std::vector<uint16_t> triangles;
    Colour colour;
    int32_t texture = -1;
};

struct BoundingBoxAttachment : PolygonAttachment
{
    BoundingBoxAttachment() : PolygonAttachment(AttachmentKind::BoundingBox) {}
};

struct ClippingAttachment : PolygonAttachment
{
    ClippingAttachment() : PolygonAttachment(AttachmentKind::Clipping) {}
    int32_t endSlot = -1; // the last slot clipped (-1: to the end of the draw order)
};

// ---------------------------------------------------------------- skeleton data

struct BoneData
{
    int32_t index = 0;
    std::string name;
    int32_t parent = -1;
    float length = 0, x = 0, y = 0, angle = 0, xscale = 1, yscale = 1;
};

enum class BlendMode : int32_t
{
    Normal = 0,
    Additive = 1,
    Multiply = 2,
    Screen = 3,
};

struct SlotData
{
    int32_t index = 0;
    std::string name;
    int32_t bone = 0;
    Colour colour;
    bool hasDark = false;
    Colour dark{0, 0, 0, 1};
    std::string attachment; // the setup attachment (empty: none)
    BlendMode blend = BlendMode::Normal;
};

class Skin
{
public:
    explicit Skin(std::string name) : m_name(std::move(name)) {}
    const std::string& Name() const { return m_name; }
    // Adds (or replaces) the attachment of a name for a slot; the skin owns it.
    Attachment* Add(int32_t slot, std::unique_ptr<Attachment> attachment);
    Attachment* Find(int32_t slot, const std::string& name) const;

private:
    std::string m_name;
    std::map<std::pair<int32_t, std::string>, std::unique_ptr<Attachment>> m_attachments;
};

struct EventData
{
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct Event
{
    const EventData* data = nullptr;
    float time = 0;
    int32_t intValue = 0;
    float floatValue = 0;
    bool hasString = false;
    std::string stringValue;
};

enum class TimelineKind
{
    BoneAngle,   // values: degrees
    BoneMove,    // values: dx, dy
    BoneScale,   // values: sx, sy
    SlotAttachment,
    SlotColour,  // values: r, g, b, a
    Events,
};

struct Timeline
{
    TimelineKind kind = TimelineKind::BoneAngle;
    int32_t target = 0; // bone or slot index
    std::vector<float> times;
    std::vector<float> values;       // stride by kind
    std::vector<std::string> names;  // SlotAttachment: per key (empty: none)
    std::vector<bool> hasName;
    std::vector<Event> events;       // Events: per key
};

class Skeleton;

struct Animation
{
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;
    // Poses the skeleton at `time` (seconds, wrapped into the duration when looping), blended by alpha (1 sets the
    // keyed values, below moves the current values that part of the way).
    void Apply(Skeleton& skeleton, float time, bool loop, float alpha) const;
};

class SkeletonData
{
public:
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* defaultSkin = nullptr;
    std::vector<std::unique_ptr<EventData>> events;
    std::vector<std::unique_ptr<Animation>> animations;

    const BoneData* FindBone(const std::string& name) const;
    int32_t FindSlotIndex(const std::string& name) const;
    Skin* FindSkin(const std::string& name) const;
    Animation* FindAnimation(const std::string& name) const;
    const EventData* FindEvent(const std::string& name) const;
};

// Reads skeleton data from JSON text; region attachments and meshes take their UVs and textures from the atlas.
// Null with the reason in *error for text that is no JSON object, a missing name, an unknown parent, bone, slot,
// region or event, or a mesh whose triangles name points it has not.
std::unique_ptr<SkeletonData> ReadSkeletonJson(const char* text, size_t length, const Atlas& atlas,
                                               std::string* error);

// ---------------------------------------------------------------- posed skeleton

class Bone
{
public:
    const BoneData* data = nullptr;
    Bone* parent = nullptr;
    float x = 0, y = 0, angle = 0, xscale = 1, yscale = 1;
    // World transform: (lx, ly) -> (a lx + b ly + worldX, c lx + d ly + worldY).
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    float appliedAngle = 0;

    void SetToSetupPose();
    void LocalToWorld(float lx, float ly, float* wx, float* wy) const;
    // A world position in this bone's local space (the inverse of its world transform).
    void WorldToLocal(float wx, float wy, float* lx, float* ly) const;
    float WorldAngleX() const;
    float WorldAngleY() const;
    float WorldScaleX() const;
    float WorldScaleY() const;
};

class Slot
{
public:
    const SlotData* data = nullptr;
    Bone* bone = nullptr;
    Colour colour;
    bool hasDark = false;
    Colour dark{0, 0, 0, 1};
    Attachment* attachment = nullptr;
};

class Skeleton
{
public:
    explicit Skeleton(const SkeletonData& data);
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    const SkeletonData& Data() const { return *m_data; }
    std::vector<Bone>& Bones() { return m_bones; }
    std::vector<Slot>& Slots() { return m_slots; }
    // Slots in drawing order (back to front).
    const std::vector<Slot*>& DrawOrder() const { return m_drawOrder; }
    Bone* RootBone() { return m_bones.empty() ? nullptr : &m_bones[0]; }
    Bone* FindBone(const std::string& name);
    Slot* FindSlot(const std::string& name);
    int32_t FindSlotIndex(const std::string& name) const { return m_data->FindSlotIndex(name); }

    Skin* GetSkin() const { return m_skin; }
    void SetSkin(Skin* skin) { m_skin = skin; }
    // False (skin unchanged) when no skin has the name.
    bool SetSkinByName(const std::string& name);
    // The named attachment for a slot from the skin, else the default skin; null when neither has it.
    Attachment* GetAttachment(int32_t slot, const std::string& name) const;
    // Setup colours and setup attachments of every slot.
    void SetSlotsToSetupPose();
    void SetBonesToSetupPose();
    void UpdateWorldTransform();

    Colour colour;
    float x = 0, y = 0, xscale = 1, yscale = 1;

private:
    const SkeletonData* m_data;
    std::vector<Bone> m_bones;
    std::vector<Slot> m_slots;
    std::vector<Slot*> m_drawOrder;
    Skin* m_skin = nullptr;
};

// ---------------------------------------------------------------- animation state

class AnimationStateData
{
public:
    explicit AnimationStateData(const SkeletonData& data) : m_data(&data) {}
    const SkeletonData& Data() const { return *m_data; }
    // False when either name names no animation.
    bool SetMix(const std::string& from, const std::string& to, float seconds);
    void SetMix(const Animation* from, const Animation* to, float seconds);
    float GetMix(const Animation* from, const Animation* to) const;
    const std::map<std::pair<const Animation*, const Animation*>, float>& Mixes() const { return m_mixes; }

private:
    const SkeletonData* m_data;
    std::map<std::pair<const Animation*, const Animation*>, float> m_mixes;
};

struct TrackEntry
{
    int32_t trackIndex = 0;
    const Animation* animation = nullptr;
    bool loop = true;
    float trackTime = 0;
    float lastApplied = -1; // the track time of the last apply (-1: never applied)
    float mixTime = 0, mixDuration = 0;
    std::unique_ptr<TrackEntry> mixingFrom;
};

// Key events reach the listener with this event type.
constexpr int32_t kEventKey = 5;

class AnimationState
{
public:
    using Listener = void (*)(void* context, AnimationState& state, int32_t type, TrackEntry* entry,
                              const Event* event);

    explicit AnimationState(const AnimationStateData& data) : m_data(&data) {}
    void SetListener(Listener listener, void* context)
    {
        m_listener = listener;
        m_listenerContext = context;
    }
    // Starts an animation on a track; the previous one fades out over the mix duration set for the pair.
    TrackEntry* SetAnimation(int32_t track, const Animation* animation, bool loop);
    void ClearTrack(int32_t track);
    TrackEntry* GetCurrent(int32_t track) const;
    int32_t TrackCount() const { return static_cast<int32_t>(m_tracks.size()); }
    // Advances every track (a negative amount plays backwards).
    void Update(float seconds);
    // Poses the skeleton from the tracks in order (higher tracks over lower ones) and reports the key events passed
    // forwards since the last apply.
    void Apply(Skeleton& skeleton);
    const AnimationStateData& Data() const { return *m_data; }

private:
    const AnimationStateData* m_data;
    std::vector<std::unique_ptr<TrackEntry>> m_tracks;
    Listener m_listener = nullptr;
    void* m_listenerContext = nullptr;
    std::vector<const Event*> m_fired;
};

// ---------------------------------------------------------------- bounds and clipping

class SkeletonBounds
{
public:
    // The world polygons of the bounding boxes the slots show; with rectangle, also their rectangle.
    void Update(Skeleton& skeleton, bool rectangle);
    int32_t Count() const { return static_cast<int32_t>(m_polygons.size()); }
    const std::vector<float>& Polygon(int32_t index) const { return m_polygons[static_cast<size_t>(index)]; }
    const BoundingBoxAttachment* Box(int32_t index) const { return m_boxes[static_cast<size_t>(index)]; }
    // The first box whose polygon holds the point (even-odd rule); null for none.
    const BoundingBoxAttachment* ContainsPoint(float x, float y) const;
    // The first box whose outline the segment crosses; null for none.
    const BoundingBoxAttachment* IntersectsSegment(float x1, float y1, float x2, float y2) const;
    static bool PolygonContains(const std::vector<float>& polygon, float x, float y);
    static bool PolygonIntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);
    float minX = 0, minY = 0, maxX = 0, maxY = 0;

private:
    std::vector<std::vector<float>> m_polygons;
    std::vector<const BoundingBoxAttachment*> m_boxes;
};

// Clips triangles by the polygon of a clipping attachment (taken as convex) from its slot to its end slot.
class SkeletonClipping
{
public:
    void ClipStart(const Slot& slot, const ClippingAttachment& clip);
    // Ends clipping when the slot is the clip's end slot.
    void ClipEnd(const Slot& slot);
    void ClipEnd();
    bool IsClipping() const { return m_active; }
    // Triangles (x, y pairs, page UVs, indices) clipped into the outputs.
    void ClipTriangles(const float* vertices, const float* uvs, const uint16_t* indices, size_t indexCount);
    const std::vector<float>& ClippedVertices() const { return m_vertices; }
    const std::vector<float>& ClippedUVs() const { return m_uvs; }
    const std::vector<uint16_t>& ClippedTriangles() const { return m_triangles; }

private:
    bool m_active = false;
    int32_t m_endSlot = -1;
    std::vector<float> m_polygon; // counter-clockwise
    std::vector<float> m_vertices, m_uvs;
    std::vector<uint16_t> m_triangles;
    std::vector<float> m_work, m_work2;
};

} // namespace platform::skeleton
