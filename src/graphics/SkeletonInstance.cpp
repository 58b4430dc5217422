// Skeleton instances: building the skeleton and its animation state, frame-driven posing, animation tracks and
// frames, key events reported to the instance, and the skin, attachment, bone and slot operations.
#include "graphics/SkeletonSprite.h"

#include "core/CInstance.h"
#include "core/Console.h"
#include "core/FrameTimer.h"
#include "core/RValue.h"
#include "datafile/GeneralInfo.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "library/DsList.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "render/TextureTable.h"
#include "room/EventDispatch.h"
#include "room/InstanceVariables.h"
#include "room/LayerDrawing.h"
#include "room/Room.h"

#include <algorithm>
#include <cmath>

namespace sk = platform::skeleton;

namespace {

// While set, this instance receives the skeleton events. When it is null, Skeleton_CurrentInstance
// falls back to the instance being drawn.
CInstance* g_skeletonCurrent = nullptr;

// Drops the fraction, so a rate of 29.97 gives 29. GetFrame and SetFrame both convert through this
// whole rate and so stay inverse to each other.
int32_t SkeletonFPSInt()
{
    return static_cast<int32_t>(Skeleton_FPS());
}

// A number of a map under a text key; false when the key is absent.
bool SkeletonMapNumber(CDS_Map* map, const char* key, float* out)
{
    RValue k = RValue_MakeUndefined();
    RValue_SetString(&k, key);
    DsMapEntry* e = map->Find(&k);
    // The key is a temporary string value, freed before the result is tested so that both ways out
    // release it.
    RValue_Free(&k);
    // On a missing key *out keeps its old value. The bone setters rely on this: a script can pass
    // a map with just the keys it wants to change.
    if (e == nullptr) return false;
    *out = static_cast<float>(RValue_ToReal(&e->value));
    return true;
}

float Clamp01(float v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// The animation update (58) and the animation event (59) run as Other events of the instance, the event with
// event_data naming the event's map for its length (-1: event_data left alone).
void RunSkeletonEvent(CInstance* instance, int32_t eventNumber, int32_t eventDataMap)
{
    if (eventDataMap >= 0) InstanceVariables_SetEventData(eventDataMap);
    PerformEventSafe(instance, instance, EVENT_OTHER, eventNumber);
    if (eventDataMap >= 0) InstanceVariables_SetEventData(-1);
}

} // namespace

// The rate that turns animation seconds into frames: the frame timer's for the newer tool,
// otherwise the running room's speed, or 30 before a room exists.
double Skeleton_FPS()
{
    if (GeneralInfo_Get().newerTool) return g_FrameTimer.GetFPS();
    return Run_Room != nullptr ? static_cast<double>(Run_Room->m_speed) : 30.0;
}

CInstance* Skeleton_CurrentInstance()
{
    return g_skeletonCurrent != nullptr ? g_skeletonCurrent : Draw_CurrentInstance();
}

// Returns the instance that was set before, so that a caller can put it back afterwards and nested
// uses do not lose the outer one.
CInstance* Skeleton_SetCurrentInstance(CInstance* instance)
{
    CInstance* before = g_skeletonCurrent;
    g_skeletonCurrent = instance;
    return before;
}

// Builds the skeleton instance on first use and keeps it while the sprite's skeleton has the same
// serial. A changed serial, or a sprite without a valid skeleton, deletes the old object, so a
// pointer obtained earlier must not be kept across such a change.
CSkeletonInstance* Skeleton_InstanceOf(CInstance* instance)
{
    if (instance == nullptr) return nullptr;
    CSprite* sprite = Sprite_Get(instance->m_spriteIndex);
    if (sprite == nullptr || sprite->m_kind != SPRITE_SKELETON || sprite->m_skeleton == nullptr ||
        !sprite->m_skeleton->IsValid()) {
        Skeleton_FreeInstance(instance);
        return nullptr;
    }
    auto* existing = static_cast<CSkeletonInstance*>(instance->m_skeleton);
    if (existing != nullptr && existing->SpriteSerial() == sprite->m_skeleton->Serial()) return existing;
    Skeleton_FreeInstance(instance);
    auto* made = new CSkeletonInstance(*sprite->m_skeleton);
    instance->m_skeleton = made;
    return made;
}

void Skeleton_FreeInstance(CInstance* instance)
{
    if (instance == nullptr || instance->m_skeleton == nullptr) return;
    delete static_cast<CSkeletonInstance*>(instance->m_skeleton);
    instance->m_skeleton = nullptr;
}

void Skeleton_CopyInstance(CInstance* instance, CInstance* source)
{
    if (instance == nullptr || source == nullptr || instance == source) return;
    // The old skeleton goes first, so the target ends up with none when the source turns out to
    // have nothing to copy.
    Skeleton_FreeInstance(instance);
    // Through the check of the source's sprite: a skeleton instance of a sprite since replaced is not copied.
    CSkeletonInstance* theirs = Skeleton_InstanceOf(source);
    if (theirs == nullptr || !theirs->HasSkeleton()) return;
    // The y direction is a setting shared by all skeletons and has to be in place before CopyFrom,
    // which poses the copy at its end.
    sk::SetYDown(true);
    auto* made = new CSkeletonInstance(*theirs->SpriteOf());
    made->CopyFrom(*theirs);
    instance->m_skeleton = made;
}

// ---------------------------------------------------------------- building

CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite& sprite)
    : m_sprite(&sprite), m_spriteSerial(sprite.Serial()), m_data(sprite.Data())
{
    Build();
}

CSkeletonInstance::~CSkeletonInstance() = default;

// Makes everything anew from m_data and is used by both the constructor and CopyFrom. Without data
// it leaves the pointers null, which is why the other methods test m_skeleton, m_state or
// m_stateData before use.
void CSkeletonInstance::Build()
{
    // Released from user to used: the animation state was made from the state data, so it has to
    // go before it.
    m_state.reset();
    m_stateData.reset();
    m_skeleton.reset();
    m_current = nullptr;
    if (m_data == nullptr) return;
    m_skeleton = std::make_unique<sk::Skeleton>(*m_data);
    const sk::Bone* root = m_skeleton->RootBone();
    // The root's setup scale is remembered because Pose overwrites the root bone's scale and must
    // multiply the setup scale back in each time.
    m_baseXScale = root != nullptr ? root->data->xscale : 1.0f;
    m_baseYScale = root != nullptr ? root->data->yscale : 1.0f;
    m_stateData = std::make_unique<sk::AnimationStateData>(*m_data);
    m_state = std::make_unique<sk::AnimationState>(*m_stateData);
    m_state->SetListener(OnAnimationEvent, this);
    // A null name picks the first animation, so track 0 is filled from the start whenever the data
    // have an animation.
    if (!m_data->animations.empty()) SetAnimation(nullptr);
    if (m_data->defaultSkin != nullptr &&
        (m_skeleton->GetSkin() == nullptr || m_skeleton->GetSkin()->Name() != m_data->defaultSkin->Name())) {
        m_skeleton->SetSkin(m_data->defaultSkin);
        // Slots take their attachments through the skin, so they are set up again once the skin is
        // in place.
        m_skeleton->SetSlotsToSetupPose();
    }
    m_bounds = sk::SkeletonBounds();
}

// ---------------------------------------------------------------- animation

bool CSkeletonInstance::SetAnimation(const char* name)
{
    // The result tells whether the new animation blends in from the previous one, not whether it
    // was found: an unknown name and a start without a blend both give false.
    if (m_skeleton == nullptr) return false;
    const sk::Animation* a = name != nullptr ? m_data->FindAnimation(name)
                                             : (m_data->animations.empty() ? nullptr : m_data->animations[0].get());
    if (a == nullptr) return false;
    sk::TrackEntry* entry = m_state->SetAnimation(0, a, true);
    m_current = a;
    // Without a blend the frame count restarts, so the next Pose measures its step from frame 0.
    // With a blend m_lastFrame stays, and the step continues from the frame last shown.
    if (entry->mixDuration == 0) {
        m_lastFrame = 0;
        return false;
    }
    return true;
}

// Track 0 goes through SetAnimation because that also keeps m_current and m_lastFrame, which Pose
// uses for timing. Higher tracks loop on top, need a name, and give false even when the animation
// was started.
bool CSkeletonInstance::SetAnimationExt(const char* name, int32_t track)
{
    if (track == 0) return SetAnimation(name);
    if (m_skeleton == nullptr || name == nullptr || track < 0) return false;
    const sk::Animation* a = m_data->FindAnimation(name);
    if (a != nullptr) m_state->SetAnimation(track, a, true);
    return false;
}

// An empty string stands for a track with nothing playing; CopyFrom relies on that to skip the
// animation.
std::string CSkeletonInstance::GetAnimationName(int32_t track) const
{
    const sk::TrackEntry* e = m_state != nullptr ? m_state->GetCurrent(track) : nullptr;
    return e != nullptr ? e->animation->name : std::string();
}

void CSkeletonInstance::ClearTrack(int32_t track)
{
    if (m_state != nullptr) m_state->ClearTrack(track);
}

bool CSkeletonInstance::SetMix(const char* from, const char* to, float seconds)
{
    return m_stateData != nullptr && from != nullptr && to != nullptr && m_stateData->SetMix(from, to, seconds);
}

// Track time keeps growing while the animation loops, so it is wrapped to the animation's length.
// At 30 frames a second, 2.5 seconds into a 1 second animation is frame 75, reported as 15.
float CSkeletonInstance::GetFrame(int32_t track) const
{
    const int32_t fps = SkeletonFPSInt();
    const sk::TrackEntry* e = m_state != nullptr ? m_state->GetCurrent(track) : nullptr;
    if (fps <= 0 || e == nullptr) return 0;
    return FloatWrap(float(fps) * e->trackTime, float(fps) * e->animation->duration);
}

void CSkeletonInstance::SetFrame(int32_t track, float frame)
{
    const int32_t fps = SkeletonFPSInt();
    sk::TrackEntry* e = m_state != nullptr ? m_state->GetCurrent(track) : nullptr;
    if (fps <= 0 || e == nullptr) return;
    // The reverse of GetFrame: at 30 frames a second, frame 45 of a 1 second animation wraps to 15
    // and is stored as 0.5 seconds.
    e->trackTime = FloatWrap(frame, float(fps) * e->animation->duration) / float(fps);
    // Forces the next Pose to apply the animation again even when the frame, position, scale and
    // angle it gets are unchanged.
    m_dirty = true;
}

// The length may have a fraction: 1.25 seconds at 30 frames a second is 37.5 frames. Pose uses it
// as the wrap length, so rounding here would make the loop point drift from the animation's real
// end.
float CSkeletonInstance::GetAnimationFrames(const CSprite* sprite, int32_t track) const
{
    const sk::TrackEntry* e = m_state != nullptr ? m_state->GetCurrent(track) : nullptr;
    if (e == nullptr) return 0;
    double fps = Skeleton_FPS();
    // With the newer tool, a sprite of playback speed type 0 gives its own frames per second,
    // which replaces the general rate.
    if (GeneralInfo_Get().newerTool && sprite != nullptr && sprite->m_playbackSpeedType == 0)
        fps = sprite->m_playbackSpeed;
    return static_cast<float>(fps * e->animation->duration);
}

// Counts in whole frames at the general rate, without looking at a sprite's playback speed. Adding
// 0.5 before the cast rounds to the nearest frame: 37.5 becomes 38, while 37.4 stays 37.
int32_t CSkeletonInstance::GetAnimationFrameCount(const char* name) const
{
    const sk::Animation* a = (m_data != nullptr && name != nullptr) ? m_data->FindAnimation(name) : nullptr;
    if (a == nullptr) {
        OutputConsole.Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    return static_cast<int32_t>(float(SkeletonFPSInt()) * a->duration + 0.5f);
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const sk::Animation* a = (m_data != nullptr && name != nullptr) ? m_data->FindAnimation(name) : nullptr;
    if (a == nullptr) {
        OutputConsole.Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    return a->duration;
}

bool CSkeletonInstance::GetEventFrames(const char* animation, const char* event, std::vector<double>* frames) const
{
    const char* an = animation != nullptr ? animation : "";
    const char* en = event != nullptr ? event : "";
    const sk::Animation* a = m_data != nullptr ? m_data->FindAnimation(an) : nullptr;
    if (a == nullptr) {
        OutputConsole.Output("WARNING: Could not find animation \"%s\"\n", an);
        return false;
    }
    if (a->timelines.empty()) {
        OutputConsole.Output("WARNING: Animation \"%s\" has no timelines\n", an);
        return false;
    }
    const sk::Timeline* events = nullptr;
    // The search stops at the first events timeline; the keys are read from that one alone.
    for (const sk::Timeline& t : a->timelines)
        if (t.kind == sk::TimelineKind::Events) {
            events = &t;
            break;
        }
    if (events == nullptr) {
        OutputConsole.Output("WARNING: Could not find any events in animation \"%s\"\n", an);
        return false;
    }
    const double fps = Skeleton_FPS();
    frames->clear();
    for (const sk::Event& e : events->events)
        if (e.data->name == en) frames->push_back(fps * double(e.time));
    if (frames->empty()) {
        OutputConsole.Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", en, an);
        return false;
    }
    return true;
}

// The listener's own pointer is ignored: the event goes to the instance current at that moment, so
// whoever advances or applies the animation must have set it. Notices other than event keys are
// dropped, as are keys that come while no instance is current.
void CSkeletonInstance::OnAnimationEvent(void*, sk::AnimationState&, int32_t type, sk::TrackEntry* entry,
                                         const sk::Event* event)
{
    CInstance* instance = Skeleton_CurrentInstance();
    if (type != sk::kEventKey || event == nullptr || instance == nullptr) return;
    // A string set on the key itself wins over the default in the event's setup data.
    const std::string& text = event->hasString ? event->stringValue : event->data->stringValue;
    // The five entries are triples of key, number and text; where the text is null, the number is
    // the value.
    const int32_t map = DsMap_CreateWithPairs(
        5, "name", 0.0, event->data->name.c_str(), "track", static_cast<double>(entry->trackIndex), nullptr,
        "integer", static_cast<double>(event->intValue), nullptr, "float", static_cast<double>(event->floatValue),
        nullptr, "string", 0.0, text.c_str());
    RunSkeletonEvent(instance, 59, map);
    {
        // The map lives just for the event, so a script has to copy what it wants to keep. The
        // lock covers the destruction alone and is not held while the event's code runs.
        DS_Lock lock;
        DsMap_Destroy(map);
    }
}

// ---------------------------------------------------------------- posing

void CSkeletonInstance::Pose(float frame, float x, float y, float xscale, float yscale, float angle,
                             CInstance* instance, const CSprite* sprite, float frameCount)
{
    if (m_skeleton == nullptr) return;
    // The drawing scale is multiplied by the root's setup scale, then split: the sign goes to the
    // skeleton as a mirror, the size to the root bone. With an xscale of -2 and a setup scale of
    // 0.5, sx is -1, giving a skeleton xscale of -1 and a root xscale of 1.
    const float sx = xscale * m_baseXScale, sy = yscale * m_baseYScale;
    const float ax = std::fabs(sx), ay = std::fabs(sy);
    const float signX = sx < 0 ? -1.0f : 1.0f, signY = sy < 0 ? -1.0f : 1.0f;
    sk::Bone* root = m_skeleton->RootBone();
    const bool same = !m_dirty && m_posed && frame == m_lastFrame && x == m_poseX && y == m_poseY &&
                      ax == std::fabs(m_poseSX) && ay == std::fabs(m_poseSY) &&
                      signX == (m_poseSX < 0 ? -1.0f : 1.0f) && signY == (m_poseSY < 0 ? -1.0f : 1.0f) &&
                      angle == m_poseAngle;
    // An unchanged pose is kept as it stands when there is no instance. With an instance the
    // method goes on, because the update event must still run and may move bones.
    if (same && instance == nullptr) return;
    if (!same) {
        const CSprite* owner = sprite;
        if (owner == nullptr && instance != nullptr) owner = Sprite_Get(instance->m_spriteIndex);
        // A positive frameCount from the caller decides the wrap length; otherwise it comes from
        // the animation on track 0, using the sprite's playback speed where that applies.
        const float n = frameCount > 0 ? frameCount : GetAnimationFrames(owner, 0);
        if (n > 0) {
            // Here f is the wanted frame and g the last one shown, both brought into one loop so
            // that their difference is the step to advance.
            float f = FloatWrap(frame, n), g = FloatWrap(m_lastFrame, n);
            if (m_dirty || f != g) {
                int32_t direction = 0;
                // A step shorter than half the loop shows which way playback runs; a longer one is
                // ambiguous and counts as no direction. The three tests below still use the
                // direction of the previous call.
                if (std::fabs(f - g) < n / 2) direction = f > g ? 1 : (f < g ? -1 : 0);
                // Playing forward, a smaller frame means the loop was passed. With n = 30, last
                // frame 29 and new frame 1, f becomes 31 and the step is 2 rather than -28.
                if (m_direction > 0 && g > f) f += n;
                // The mirror case for playing backward: from frame 1 to frame 29, g becomes 31 and
                // the step is -2.
                if (m_direction < 0 && f > g) g += n;
                // Catches the loop point when no direction is known: from 29.5 to 0 with n = 30,
                // the drop of 29.5 is at least 29, so f becomes 30 and the step is 0.5.
                if (g - f >= n - 1) f += n;
                m_direction = direction;
                const float duration = m_current != nullptr ? m_current->duration : 0.0f;
                // The step is turned into seconds as a share of the current animation's duration:
                // 2 of 30 frames in a 1.5 second animation advance the state by 0.1 seconds.
                m_state->Update((f - g) / n * duration);
            }
        }
        // Must come before the root is written below: the root's scale and angle are those of the
        // drawing call and replace what the animation put there.
        m_state->Apply(*m_skeleton);
        m_lastFrame = frame;
        m_skeleton->x = x;
        m_skeleton->y = y;
        m_skeleton->xscale = signX;
        m_skeleton->yscale = signY;
        if (root != nullptr) {
            root->xscale = ax;
            root->yscale = ay;
            root->angle = angle;
        }
        // The scales are stored with their signs and the setup scale included, in the form the
        // comparison at the top expects.
        m_poseX = x, m_poseY = y, m_poseSX = sx, m_poseSY = sy, m_poseAngle = angle;
        m_posed = true;
        m_dirty = false;
    }
    // The update event runs after the animation has set the bones and before their world positions
    // are worked out, so bone changes made by the script show in this same pose.
    if (instance != nullptr) RunSkeletonEvent(instance, 58, -1);
    m_skeleton->UpdateWorldTransform();
    // Needs the finished world transforms, so it stays last.
    m_bounds.Update(*m_skeleton, true);
}

// ---------------------------------------------------------------- skins and attachments

void CSkeletonInstance::SetSkin(const char* name)
{
    if (m_skeleton == nullptr) return;
    std::string wanted;
    // A null name asks for the default skin; without one the current skin stays.
    if (name == nullptr) {
        if (m_data->defaultSkin == nullptr) return;
        wanted = m_data->defaultSkin->Name();
    } else {
        wanted = name;
    }
    // Setting the skin already worn must do nothing, since the slot reset below would throw away
    // attachments chosen through SetAttachment.
    if (m_skeleton->GetSkin() != nullptr && m_skeleton->GetSkin()->Name() == wanted) return;
    m_skeleton->SetSkinByName(wanted);
    m_skeleton->SetSlotsToSetupPose();
}

std::string CSkeletonInstance::GetSkinName() const
{
    return (m_skeleton != nullptr && m_skeleton->GetSkin() != nullptr) ? m_skeleton->GetSkin()->Name()
                                                                        : std::string();
}

// Searches the attachments made for this instance in the order they were added, so of two with the
// same name the earlier one is found.
sk::RegionAttachment* CSkeletonInstance::FindOwn(const std::string& name) const
{
    for (const OwnAttachment& o : m_own)
        if (o.attachment->name == name) return o.attachment.get();
    return nullptr;
}

// Looks for the attachment in the worn skin, then in the other skins, then among the instance's
// own; ownOnly skips the skins. A null attachment empties the slot, while an unknown name or slot
// leaves things as they were.
void CSkeletonInstance::SetAttachment(const char* slot, const char* attachment, bool ownOnly)
{
    const char* a = attachment != nullptr ? attachment : "";
    const char* s = slot != nullptr ? slot : "";
    if (m_skeleton == nullptr) {
        OutputConsole.Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n", a, s);
        return;
    }
    if (m_skeleton->GetSkin() == nullptr) {
        OutputConsole.Output("Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n", a,
                             s);
        return;
    }
    sk::Slot* target = m_skeleton->FindSlot(s);
    if (target == nullptr) return;
    if (attachment == nullptr) {
        target->attachment = nullptr;
        return;
    }
    // Skins file their attachments under slot index and name together, so the same name may mean
    // different pictures on different slots.
    const int32_t index = target->data->index;
    if (!ownOnly) {
        if (sk::Attachment* found = m_skeleton->GetSkin()->Find(index, attachment)) {
            target->attachment = found;
            return;
        }
        for (const auto& skin : m_data->skins)
            if (skin.get() != m_skeleton->GetSkin())
                if (sk::Attachment* found = skin->Find(index, attachment)) {
                    target->attachment = found;
                    return;
                }
    }
    if (sk::RegionAttachment* own = FindOwn(attachment)) target->attachment = own;
}

std::string CSkeletonInstance::GetAttachment(const char* slot) const
{
    if (m_skeleton == nullptr || slot == nullptr) return std::string();
    sk::Slot* s = m_skeleton->FindSlot(slot);
    return (s != nullptr && s->attachment != nullptr) ? s->attachment->name : std::string();
}

// Skins are asked for this slot, but the instance's own attachments belong to no slot and match by
// name alone. A null slot is looked up as index -1.
bool CSkeletonInstance::HasAttachment(const char* slot, const char* name) const
{
    if (m_data == nullptr || name == nullptr) return false;
    const int32_t index = slot != nullptr ? m_data->FindSlotIndex(slot) : -1;
    for (const auto& skin : m_data->skins)
        if (skin->Find(index, name) != nullptr) return true;
    return FindOwn(name) != nullptr;
}

// Wraps a texture area in a private atlas of one page and one region. The atlas is stored beside
// the attachment so that both live equally long, and CopyFrom relies on finding exactly that first
// page and first region.
sk::RegionAttachment* CSkeletonInstance::AddRegionAttachment(const std::string& name, int32_t texture,
                                                             int32_t textureWidth, int32_t textureHeight,
                                                             const float uv[4], int32_t width, int32_t height, float x,
                                                             float y, float xscale, float yscale, float angle,
                                                             sk::Colour colour)
{
    OwnAttachment own;
    own.atlas = std::make_unique<sk::Atlas>();
    sk::AtlasPage page;
    page.name = name;
    page.width = textureWidth;
    page.height = textureHeight;
    page.texture = texture;
    own.atlas->AddPage(page);
    sk::AtlasRegion region;
    region.name = name;
    region.width = width;
    region.height = height;
    region.u = uv[0], region.v = uv[1], region.u2 = uv[2], region.v2 = uv[3];
    own.atlas->AddRegion(region);
    own.attachment = std::make_unique<sk::RegionAttachment>();
    sk::RegionAttachment* a = own.attachment.get();
    a->name = name;
    // Takes the atlas's own copy of the region, as the local one ends with this function.
    a->SetRegion(*own.atlas->FindRegion(name), texture);
    a->x = x, a->y = y, a->xscale = xscale, a->yscale = yscale, a->angle = angle;
    a->width = float(width), a->height = float(height);
    a->colour = colour;
    // The corner offsets follow from the region, size, position, scale and angle, so they are
    // worked out after those are set.
    a->UpdateOffsets();
    m_own.push_back(std::move(own));
    // The pointer stays valid when m_own grows: moving an entry moves the owning pointer, not the
    // attachment itself.
    return a;
}

bool CSkeletonInstance::CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame,
                                                   float xorigin, float yorigin, float xscale, float yscale,
                                                   float angle, uint32_t colour, float alpha)
{
    if (sprite == nullptr) return false;
    const int32_t count = sprite->FrameCount();
    // Wraps the frame in both directions: with 8 frames, -1 gives (-1 + 8) % 8 = 7. The test of
    // count keeps a sprite without frames from dividing by zero.
    const TexturePageEntry* entry = count > 0 ? sprite->FrameEntry(((frame % count) + count) % count) : nullptr;
    if (entry == nullptr) {
        DiagnosticConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", sprite->m_name.c_str());
        return false;
    }
    const int32_t texture = sprite->FrameTextureIndex(frame);
    const CTexture* t = Texture_Get(texture);
    const float tw = t != nullptr ? t->texelWidth : 0.0f, th = t != nullptr ? t->texelHeight : 0.0f;
    // Page pixels times the texel size give texture coordinates: with a texel width of 1/1024, a
    // left edge at pixel 256 becomes 0.25.
    const float uv[4] = {entry->sourceX * tw, entry->sourceY * th, (entry->sourceX + entry->sourceWidth) * tw,
                         (entry->sourceY + entry->sourceHeight) * th};
    if (entry->sourceWidth != entry->fullWidth || entry->sourceHeight != entry->fullHeight)
        DiagnosticConsole.Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                                 sprite->m_name.c_str());
    // The origin (in the frame's pixels, y down) lands on the bone: the attachment's centre lies that far off it.
    const float ox = xorigin - entry->targetX, oy = yorigin - entry->targetY;
    const float w = entry->sourceWidth, h = entry->sourceHeight;
    // The vertical difference is turned round because bone space points up. For a 64 by 64 frame
    // with origin (16, 48), no target offset and scale 1, the centre lies at (16, 16) from the
    // bone; the rotation by angle follows in the call below.
    const float cx = (w * 0.5f - ox) * xscale, cy = (oy - h * 0.5f) * yscale;
    const float r = angle * 3.14159265f / 180.0f;
    // Red is the lowest byte of the colour and blue the third; alpha comes separately and is
    // passed on unclamped.
    const sk::Colour c{float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                       float((colour >> 16) & 0xFF) / 255.0f, alpha};
    AddRegionAttachment(name != nullptr ? name : "", texture, t != nullptr ? t->width : 0, t != nullptr ? t->height : 0,
                        uv, entry->sourceWidth, entry->sourceHeight, cx * std::cos(r) - cy * std::sin(r),
                        cx * std::sin(r) + cy * std::cos(r), xscale, yscale, angle, c);
    return true;
}

// ---------------------------------------------------------------- bones

bool CSkeletonInstance::GetBoneData(const char* bone, int32_t mapIndex)
{
    // The lock is taken before the map is looked up and held to the end, so the map cannot be
    // destroyed between the lookup and the writes.
    DS_Lock lock;
    const sk::Bone* b = (m_skeleton != nullptr && bone != nullptr) ? m_skeleton->FindBone(bone) : nullptr;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (b == nullptr || map == nullptr) return false;
    const sk::BoneData& d = *b->data;
    // Cleared after the checks, so an unknown bone leaves the script's map as it was.
    map->Clear();
    map->AddEntry("length", d.length, nullptr);
    map->AddEntry("x", d.x, nullptr);
    map->AddEntry("y", d.y, nullptr);
    map->AddEntry("angle", d.angle, nullptr);
    map->AddEntry("xscale", d.xscale, nullptr);
    map->AddEntry("yscale", d.yscale, nullptr);
    // The root gets an empty parent name here, whereas GetBoneState leaves the key out for it.
    map->AddEntry("parent", 0, b->parent != nullptr ? b->parent->data->name.c_str() : "");
    return true;
}

// Writes the setup pose, not the bone's current state. A new root scale does not reach
// m_baseXScale and m_baseYScale, which are read when an instance is built.
bool CSkeletonInstance::SetBoneData(const char* bone, int32_t mapIndex)
{
    DS_Lock lock;
    sk::Bone* b = (m_skeleton != nullptr && bone != nullptr) ? m_skeleton->FindBone(bone) : nullptr;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (b == nullptr || map == nullptr) return false;
    // The setup data belong to the shared skeleton data, as the setup pose of every user of the sprite.
    auto& d = const_cast<sk::BoneData&>(*b->data);
    SkeletonMapNumber(map, "length", &d.length);
    SkeletonMapNumber(map, "x", &d.x);
    SkeletonMapNumber(map, "y", &d.y);
    SkeletonMapNumber(map, "angle", &d.angle);
    SkeletonMapNumber(map, "xscale", &d.xscale);
    SkeletonMapNumber(map, "yscale", &d.yscale);
    return true;
}

// Reports the bone as it currently stands. The world values come from the last world transform
// update, so local changes made since then do not show in them yet.
bool CSkeletonInstance::GetBoneState(const char* bone, int32_t mapIndex)
{
    DS_Lock lock;
    const sk::Bone* b = (m_skeleton != nullptr && bone != nullptr) ? m_skeleton->FindBone(bone) : nullptr;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (b == nullptr || map == nullptr) return false;
    map->Clear();
    map->AddEntry("x", b->x, nullptr);
    map->AddEntry("y", b->y, nullptr);
    map->AddEntry("angle", b->angle, nullptr);
    map->AddEntry("xscale", b->xscale, nullptr);
    map->AddEntry("yscale", b->yscale, nullptr);
    map->AddEntry("worldX", b->worldX, nullptr);
    map->AddEntry("worldY", b->worldY, nullptr);
    map->AddEntry("worldAngleX", b->WorldAngleX(), nullptr);
    map->AddEntry("worldAngleY", b->WorldAngleY(), nullptr);
    map->AddEntry("worldScaleX", b->WorldScaleX(), nullptr);
    map->AddEntry("worldScaleY", b->WorldScaleY(), nullptr);
    map->AddEntry("appliedAngle", b->appliedAngle, nullptr);
    if (b->parent != nullptr) map->AddEntry("parent", 0, b->parent->data->name.c_str());
    return true;
}

bool CSkeletonInstance::SetBoneState(const char* bone, int32_t mapIndex)
{
    DS_Lock lock;
    sk::Bone* b = (m_skeleton != nullptr && bone != nullptr) ? m_skeleton->FindBone(bone) : nullptr;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (b == nullptr || map == nullptr) return false;
    SkeletonMapNumber(map, "angle", &b->angle);
    SkeletonMapNumber(map, "xscale", &b->xscale);
    SkeletonMapNumber(map, "yscale", &b->yscale);
    // The present world position is the starting value, so a map without the world keys counts as
    // not having moved the bone in world space.
    float wx = b->worldX, wy = b->worldY;
    SkeletonMapNumber(map, "worldX", &wx);
    SkeletonMapNumber(map, "worldY", &wy);
    // A script often passes back the map from GetBoneState with a few values changed. If the world
    // position is within 0.01 of the present one, the local x and y count; otherwise the world
    // position wins and the local one is derived from it.
    if (std::fabs(wx - b->worldX) <= 0.01f && std::fabs(wy - b->worldY) <= 0.01f) {
        SkeletonMapNumber(map, "x", &b->x);
        SkeletonMapNumber(map, "y", &b->y);
    } else if (b->parent != nullptr) {
        b->parent->WorldToLocal(wx, wy, &b->x, &b->y);
    } else {
        // The root's local position lies in the skeleton's own space: its position, scale signs and y-down flip.
        const float flip = sk::YDown() ? -1.0f : 1.0f;
        const float sx = m_skeleton->xscale, sy = m_skeleton->yscale * flip;
        // Undoes position and scale: with the skeleton at x 100 and xscale -1, a world x of 90
        // gives a local x of 10. A zero scale has no inverse, so the result is 0.
        b->x = sx != 0 ? (wx - m_skeleton->x) / sx : 0;
        b->y = sy != 0 ? (wy - m_skeleton->y) / sy : 0;
    }
    return true;
}

// ---------------------------------------------------------------- slots

uint32_t CSkeletonInstance::GetSlotColour(const char* slot)
{
    const sk::Slot* s = (m_skeleton != nullptr && slot != nullptr) ? m_skeleton->FindSlot(slot) : nullptr;
    // An unknown slot reads as opaque white, the colour that leaves a picture unchanged.
    if (s == nullptr) return 0xFFFFFFFFu;
    // Clamped first, because a channel above 1 would spill into the next byte. The cast cuts off
    // the fraction, so 0.5 gives 127.
    const uint32_t r = static_cast<uint32_t>(Clamp01(s->colour.r) * 255.0f);
    const uint32_t g = static_cast<uint32_t>(Clamp01(s->colour.g) * 255.0f);
    const uint32_t b = static_cast<uint32_t>(Clamp01(s->colour.b) * 255.0f);
    // Packs red lowest and sets the top byte to 255 whatever the slot's alpha, which GetSlotAlpha
    // reports instead. Red 1, green 0.5 and blue 0 give 0xFF007FFF.
    return 0xFF000000u + b * 65536u + g * 256u + r;
}

// The top byte of the colour is ignored, so the slot's alpha stays as it was.
void CSkeletonInstance::SetSlotColour(const char* slot, uint32_t colour)
{
    sk::Slot* s = (m_skeleton != nullptr && slot != nullptr) ? m_skeleton->FindSlot(slot) : nullptr;
    if (s == nullptr) return;
    s->colour.r = float(colour & 0xFF) / 255.0f;
    s->colour.g = float((colour >> 8) & 0xFF) / 255.0f;
    s->colour.b = float((colour >> 16) & 0xFF) / 255.0f;
}

float CSkeletonInstance::GetSlotAlpha(const char* slot)
{
    const sk::Slot* s = (m_skeleton != nullptr && slot != nullptr) ? m_skeleton->FindSlot(slot) : nullptr;
    return s != nullptr ? s->colour.a : 1.0f;
}

void CSkeletonInstance::SetSlotAlpha(const char* slot, float alpha)
{
    if (sk::Slot* s = (m_skeleton != nullptr && slot != nullptr) ? m_skeleton->FindSlot(slot) : nullptr)
        s->colour.a = alpha;
}

// Adds one map per slot to the end of the list without clearing it first. The maps are not
// destroyed here; their indices are handed over through the list.
void CSkeletonInstance::ListSlotData(int32_t list)
{
    if (m_skeleton == nullptr) return;
    for (const sk::Slot& s : m_skeleton->Slots()) {
        const char* attachment = s.attachment != nullptr ? s.attachment->name.c_str() : "(none)";
        const int32_t map = DsMap_CreateWithPairs(3, "name", 0.0, s.data->name.c_str(), "bone", 0.0,
                                                  s.bone->data->name.c_str(), "attachment", 0.0, attachment);
        DS_Lock lock;
        if (CDS_List* l = DsList_Get(list)) {
            RValue v = RValue_MakeReal(map);
            l->Add(&v);
        }
    }
}

// Rebuilds this instance from the other's data and then repeats its choices in order: animation,
// skin, own attachments, slots, mixes, pose. The skin precedes the slots because changing it
// resets them, and the own attachments precede them because SetAttachment must find those by name.
// Of the animations, just the one on track 0 is carried over.
void CSkeletonInstance::CopyFrom(CSkeletonInstance& other)
{
    m_sprite = other.m_sprite;
    m_spriteSerial = other.m_spriteSerial;
    m_data = other.m_data;
    m_own.clear();
    Build();
    if (m_skeleton == nullptr || other.m_skeleton == nullptr) return;
    const std::string track0 = other.GetAnimationName(0);
    if (!track0.empty()) SetAnimation(track0.c_str());
    const std::string skin = other.GetSkinName();
    SetSkin(skin.empty() ? nullptr : skin.c_str());
    for (const OwnAttachment& o : other.m_own) {
        const sk::RegionAttachment& a = *o.attachment;
        const sk::AtlasRegion& r = o.atlas->Regions()[0];
        const sk::AtlasPage& p = o.atlas->Pages()[0];
        const float uv[4] = {r.u, r.v, r.u2, r.v2};
        // Makes a separate attachment and atlas, sharing just the texture index, so either
        // instance can be deleted without affecting the other.
        AddRegionAttachment(a.name, p.texture, p.width, p.height, uv, r.width, r.height, a.x, a.y, a.xscale, a.yscale,
                            a.angle, a.colour);
    }
    for (sk::Slot& slot : m_skeleton->Slots()) {
        sk::Slot* theirs = other.m_skeleton->FindSlot(slot.data->name);
        if (theirs == nullptr || theirs->attachment == nullptr) continue;
        if (theirs->attachment->name.empty())
            slot.attachment = nullptr;
        else
            SetAttachment(slot.data->name.c_str(), theirs->attachment->name.c_str(), false);
    }
    // Copied after the animation was started, so these mix times cannot make the copy blend in
    // from the first animation that Build set.
    for (const auto& [pair, seconds] : other.m_stateData->Mixes())
        m_stateData->SetMix(pair.first, pair.second, seconds);
    m_drawCollision = other.m_drawCollision;
    const sk::Bone* root = other.m_skeleton->RootBone();
    const float rootX = root != nullptr ? root->xscale : 1.0f, rootY = root != nullptr ? root->yscale : 1.0f;
    const float rootAngle = root != nullptr ? root->angle : 0.0f;
    // Pose multiplies by the setup scale again, so it is divided out here: a root scale of 1 with
    // a setup scale of 0.5 is passed as 2. A zero setup scale is replaced by 1 to avoid the
    // division.
    const float xs = other.m_skeleton->xscale * rootX / (m_baseXScale != 0 ? m_baseXScale : 1.0f);
    const float ys = other.m_skeleton->yscale * rootY / (m_baseYScale != 0 ? m_baseYScale : 1.0f);
    // Posing stores the angle on the root bone as given, so the copy is posed at that same angle.
    Pose(other.m_lastFrame, other.m_skeleton->x, other.m_skeleton->y, xs, ys, rootAngle, nullptr, nullptr);
    // The pose above stepped from frame 0 to the source's frame, which may have looked like
    // forward play; clearing the direction keeps that jump from affecting the next loop test.
    m_direction = 0;
    m_dirty = false;
}
