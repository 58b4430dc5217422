// Atlases, attachments' geometry, skins, skeleton data look-ups and the posed skeleton's world transforms.
#include "platform/skeleton/SkeletonRuntime.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace platform::skeleton {

namespace {

// Builds atlases from text, keeps skins and look-ups by name, and turns a Skeleton's local bone
// values into world matrices. A Skeleton points into a SkeletonData, which must outlive it, and
// starts in the setup pose. After local values change, UpdateWorldTransform has to run before
// world positions, angles or attachment vertices are asked for, since those read the stored
// matrices. The y direction set here is shared by every skeleton in the process.
bool g_skeletonYDown = false;
constexpr float kSkeletonDegToRad = 3.14159265358979f / 180.0f;
constexpr float kSkeletonRadToDeg = 180.0f / 3.14159265358979f;

} // namespace

// Affects no matrix by itself; each skeleton picks the new direction up at its next
// UpdateWorldTransform.
void SetYDown(bool on)
{
    g_skeletonYDown = on;
}

bool YDown()
{
    return g_skeletonYDown;
}

// ---------------------------------------------------------------- atlas

std::unique_ptr<Atlas> Atlas::FromText(const char* text, size_t length, const std::string& folder,
                                       const AtlasPageHooks& hooks, std::string* error)
{
    auto atlas = std::make_unique<Atlas>();
    // Stored before any page is created, so that when a later line fails, destroying the
    // half-built atlas still disposes of the pages made so far.
    atlas->m_hooks = hooks;
    std::istringstream in(std::string(text, length));
    std::string line;
    int32_t lineNumber = 0;
    auto fail = [&](const char* why) {
        if (error) *error = "atlas line " + std::to_string(lineNumber) + ": " + why;
        return nullptr;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        const size_t hash = line.find('#');
        // Cuts the line at the first '#', wherever it stands, so a name cannot contain one. Names
        // cannot contain spaces either, as they are read word by word.
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string statement;
        if (!(words >> statement)) continue;
        if (statement == "page") {
            AtlasPage page;
            if (!(words >> page.name >> page.width >> page.height) || page.width < 0 || page.height < 0)
                return fail("a page needs a file name, a width and a height");
            atlas->m_pages.push_back(page);
            if (hooks.create != nullptr) hooks.create(hooks.context, atlas->m_pages.back(), folder + page.name);
        } else if (statement == "region") {
            if (atlas->m_pages.empty()) return fail("a region comes before any page");
            AtlasRegion r;
            if (!(words >> r.name >> r.x >> r.y >> r.width >> r.height) || r.width < 0 || r.height < 0)
                return fail("a region needs a name, x, y, width and height");
            // A region belongs to the page stated most recently, which is why page lines must come
            // first.
            r.page = static_cast<int32_t>(atlas->m_pages.size()) - 1;
            const AtlasPage& p = atlas->m_pages.back();
            // Dividing by 1 instead of 0 keeps the UVs finite for a page of no size. On a page 256
            // wide, a region at x 64 with width 32 gets u = 0.25 and u2 = 0.375.
            const float pw = p.width > 0 ? float(p.width) : 1.0f, ph = p.height > 0 ? float(p.height) : 1.0f;
            r.u = float(r.x) / pw;
            r.v = float(r.y) / ph;
            r.u2 = float(r.x + r.width) / pw;
            r.v2 = float(r.y + r.height) / ph;
            atlas->m_regions.push_back(r);
        } else {
            return fail("unknown statement");
        }
    }
    return atlas;
}

Atlas::~Atlas()
{
    if (m_hooks.dispose != nullptr)
        for (AtlasPage& p : m_pages)
            m_hooks.dispose(m_hooks.context, p);
}

const AtlasRegion* Atlas::FindRegion(const std::string& name) const
{
    for (const AtlasRegion& r : m_regions)
        if (r.name == name) return &r;
    return nullptr;
}

// The index may come from a region or elsewhere; outside the page list it gives nullptr.
const AtlasPage* Atlas::Page(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(m_pages.size())) return nullptr;
    return &m_pages[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- attachments

void RegionAttachment::SetRegion(const AtlasRegion& region, int32_t pageTexture)
{
    texture = pageTexture;
    // Bottom left, top left, top right, bottom right; v grows downwards in the page.
    const float u[8] = {region.u, region.v2, region.u, region.v, region.u2, region.v, region.u2, region.v2};
    std::memcpy(uvs, u, sizeof uvs);
}

// Scales and rotates the corners about the attachment's centre, then moves them by x and y. At 90
// degrees and position 0, the corner (-5, -2) lands at (2, -5). The corners run in the same order
// as the UVs in SetRegion. Call it again after changing the position, angle, scale or size.
void RegionAttachment::UpdateOffsets()
{
    const float hw = width * 0.5f * xscale, hh = height * 0.5f * yscale;
    const float r = angle * kSkeletonDegToRad, cs = std::cos(r), sn = std::sin(r);
    const float corners[8] = {-hw, -hh, -hw, hh, hw, hh, hw, -hh};
    for (int i = 0; i < 4; ++i) {
        const float cx = corners[i * 2], cy = corners[i * 2 + 1];
        offsets[i * 2] = x + cx * cs - cy * sn;
        offsets[i * 2 + 1] = y + cx * sn + cy * cs;
    }
}

void RegionAttachment::ComputeWorldVertices(const Bone& bone, float out[8]) const
{
    for (int i = 0; i < 4; ++i)
        bone.LocalToWorld(offsets[i * 2], offsets[i * 2 + 1], &out[i * 2], &out[i * 2 + 1]);
}

// `out` needs room for as many floats as `points` holds. The result is only as current as the
// bone's last world transform.
void PolygonAttachment::ComputeWorldVertices(const Bone& bone, float* out) const
{
    for (size_t i = 0; i + 1 < points.size(); i += 2)
        bone.LocalToWorld(points[i], points[i + 1], &out[i], &out[i + 1]);
}

// ---------------------------------------------------------------- skins and data

Attachment* Skin::Add(int32_t slot, std::unique_ptr<Attachment> attachment)
{
    Attachment* raw = attachment.get();
    // An attachment with the same slot and name is replaced and destroyed, so earlier pointers to
    // it become invalid. The name is taken as the key before ownership moves into the map.
    m_attachments[{slot, attachment->name}] = std::move(attachment);
    return raw;
}

Attachment* Skin::Find(int32_t slot, const std::string& name) const
{
    auto it = m_attachments.find({slot, name});
    return it == m_attachments.end() ? nullptr : it->second.get();
}

// With duplicate names the first one wins. The pointer refers to an element of `bones`, so adding
// bones can invalidate it.
const BoneData* SkeletonData::FindBone(const std::string& name) const
{
    for (const BoneData& b : bones)
        if (b.name == name) return &b;
    return nullptr;
}

int32_t SkeletonData::FindSlotIndex(const std::string& name) const
{
    for (const SlotData& s : slots)
        if (s.name == name) return s.index;
    return -1;
}

Skin* SkeletonData::FindSkin(const std::string& name) const
{
    for (const auto& s : skins)
        if (s->Name() == name) return s.get();
    return nullptr;
}

Animation* SkeletonData::FindAnimation(const std::string& name) const
{
    for (const auto& a : animations)
        if (a->name == name) return a.get();
    return nullptr;
}

const EventData* SkeletonData::FindEvent(const std::string& name) const
{
    for (const auto& e : events)
        if (e->name == name) return e.get();
    return nullptr;
}

// ---------------------------------------------------------------- bones

void Bone::SetToSetupPose()
{
    x = data->x;
    y = data->y;
    angle = data->angle;
    xscale = data->xscale;
    yscale = data->yscale;
}

void Bone::LocalToWorld(float lx, float ly, float* wx, float* wy) const
{
    *wx = a * lx + b * ly + worldX;
    *wy = c * lx + d * ly + worldY;
}

// Inverts the 2 by 2 matrix through its determinant. With a = 2, d = 4, b = c = 0 and the origin
// at (10, 0), the world point (14, 8) gives (2, 2). A bone flattened by a zero scale has no
// inverse, and the result is then (0, 0).
void Bone::WorldToLocal(float wx, float wy, float* lx, float* ly) const
{
    const float det = a * d - b * c;
    const float inv = det == 0 ? 0 : 1 / det;
    const float dx = wx - worldX, dy = wy - worldY;
    *lx = (dx * d - dy * b) * inv;
    *ly = (dy * a - dx * c) * inv;
}

// The local x axis maps to the world vector (a, c), whose direction is returned in degrees from
// -180 to 180.
float Bone::WorldAngleX() const
{
    return std::atan2(c, a) * kSkeletonRadToDeg;
}

// Measures the direction of the y axis, so an unrotated, unflipped bone gives 90 and not 0.
float Bone::WorldAngleY() const
{
    return std::atan2(d, b) * kSkeletonRadToDeg;
}

// The length of the transformed x axis, so it includes the parents' scales and is never negative,
// even for a mirrored bone.
float Bone::WorldScaleX() const
{
    return std::sqrt(a * a + c * c);
}

float Bone::WorldScaleY() const
{
    return std::sqrt(b * b + d * d);
}

// ---------------------------------------------------------------- skeleton

Skeleton::Skeleton(const SkeletonData& data) : m_data(&data)
{
    // Sized once before any address is taken, because the bones and slots keep pointers into these
    // arrays and growing them later would break those pointers.
    m_bones.resize(data.bones.size());
    for (size_t i = 0; i < data.bones.size(); ++i) {
        Bone& b = m_bones[i];
        b.data = &data.bones[i];
        b.parent = data.bones[i].parent >= 0 ? &m_bones[static_cast<size_t>(data.bones[i].parent)] : nullptr;
        b.SetToSetupPose();
    }
    m_slots.resize(data.slots.size());
    m_drawOrder.reserve(data.slots.size());
    for (size_t i = 0; i < data.slots.size(); ++i) {
        m_slots[i].data = &data.slots[i];
        m_slots[i].bone = &m_bones[static_cast<size_t>(data.slots[i].bone)];
        // The draw order starts out as the order of the slots in the data.
        m_drawOrder.push_back(&m_slots[i]);
    }
    SetSlotsToSetupPose();
}

Bone* Skeleton::FindBone(const std::string& name)
{
    for (Bone& b : m_bones)
        if (b.data->name == name) return &b;
    return nullptr;
}

Slot* Skeleton::FindSlot(const std::string& name)
{
    for (Slot& s : m_slots)
        if (s.data->name == name) return &s;
    return nullptr;
}

// An unknown name leaves the current skin in place. Slots keep the attachments they already have
// until they are set again, for instance by SetSlotsToSetupPose.
bool Skeleton::SetSkinByName(const std::string& name)
{
    Skin* skin = m_data->FindSkin(name);
    if (skin == nullptr) return false;
    m_skin = skin;
    return true;
}

// The current skin comes first and the default skin fills the gaps, so a skin needs to hold only
// the attachments that differ.
Attachment* Skeleton::GetAttachment(int32_t slot, const std::string& name) const
{
    if (m_skin != nullptr)
        if (Attachment* a = m_skin->Find(slot, name)) return a;
    if (m_data->defaultSkin != nullptr) return m_data->defaultSkin->Find(slot, name);
    return nullptr;
}

// Resolves attachments through the skin in use at the time of the call, so choose the skin first.
void Skeleton::SetSlotsToSetupPose()
{
    for (Slot& s : m_slots) {
        s.colour = s.data->colour;
        s.hasDark = s.data->hasDark;
        s.dark = s.data->dark;
        s.attachment = s.data->attachment.empty() ? nullptr : GetAttachment(s.data->index, s.data->attachment);
    }
}

void Skeleton::SetBonesToSetupPose()
{
    for (Bone& b : m_bones)
        b.SetToSetupPose();
}

void Skeleton::UpdateWorldTransform()
{
    // Applied only to bones without a parent; the others inherit the flip through their parent's
    // matrix. The skeleton's own y is not flipped: with y = 50 and scale 1, a root bone at y = 10
    // ends at 40 when y points down.
    const float flip = g_skeletonYDown ? -1.0f : 1.0f;
    // One pass is enough because parents come before their children in the array, so a parent's
    // matrix is already up to date here.
    for (Bone& bone : m_bones) {
        const float r = bone.angle * kSkeletonDegToRad, cs = std::cos(r), sn = std::sin(r);
        // The local matrix is a rotation times a scale. An angle of 90 with xscale 2 gives la = 0
        // and lc = 2, so the x axis points along y at double length.
        const float la = cs * bone.xscale, lb = -sn * bone.yscale, lc = sn * bone.xscale, ld = cs * bone.yscale;
        float pa, pb, pc, pd, px, py;
        if (bone.parent != nullptr) {
            const Bone& p = *bone.parent;
            pa = p.a, pb = p.b, pc = p.c, pd = p.d, px = p.worldX, py = p.worldY;
        } else {
            pa = xscale, pb = 0, pc = 0, pd = yscale * flip, px = x, py = y;
        }
        // Multiplies the parent's matrix by the local one, in that order, so the parent's rotation
        // and scale act on the child. Below, a child at x = 5 under a parent with a = 2 and b = 0
        // sits 10 units from the parent's origin in world x.
        bone.a = pa * la + pb * lc;
        bone.b = pa * lb + pb * ld;
        bone.c = pc * la + pd * lc;
        bone.d = pc * lb + pd * ld;
        bone.worldX = pa * bone.x + pb * bone.y + px;
        bone.worldY = pc * bone.x + pd * bone.y + py;
        bone.appliedAngle = bone.angle;
    }
}

} // namespace platform::skeleton
