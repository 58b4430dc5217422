// Reads skeleton data from our JSON layout (described in SkeletonRuntime.h) with json-c.
#include "platform/skeleton/SkeletonRuntime.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>

namespace platform::skeleton {

namespace {

// Parses JSON text into a tree with json-c and turns that tree into a SkeletonData.
// ReadSkeletonJson owns the tree and runs the section readers in a fixed order (bones, slots,
// skins, events, animations), because later sections look up names stored by earlier ones. Each
// section goes through ReadNamed, which walks an array and hands every element to a lambda that
// fills one record. Optional values that are missing or of the wrong type fall back quietly, while
// a name that cannot be resolved stops the reading and leaves its reason in `error`.
struct SkeletonJsonReader
{
    const Atlas& atlas;
    SkeletonData& data;
    std::string error;

    // Returns false so that a reader can record the reason and leave in a single return statement.
    // The first message wins, so the most specific cause survives if a caller further out fails as
    // well.
    bool Fail(std::string why)
    {
        if (error.empty()) error = std::move(why);
        return false;
    }

    // The result is borrowed from the tree and must not be released by the caller. A missing key,
    // a JSON null and an `o` that is not an object all give nullptr, so look-ups can be chained
    // without checks in between.
    static json_object* Member(json_object* o, const char* key)
    {
        json_object* v = nullptr;
        return (o != nullptr && json_object_is_type(o, json_type_object) && json_object_object_get_ex(o, key, &v))
                   ? v
                   : nullptr;
    }
    static bool IsNumber(json_object* v)
    {
        return v != nullptr && (json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int));
    }
    // Integers are accepted as well as doubles, so 1 and 1.0 read alike. A missing member, another
    // type, NaN or infinity gives `fallback`.
    static float Number(json_object* o, const char* key, float fallback)
    {
        json_object* v = Member(o, key);
        if (!IsNumber(v)) return fallback;
        const double d = json_object_get_double(v);
        return std::isfinite(d) ? static_cast<float>(d) : fallback;
    }
    // Leaves `*out` untouched when the member is missing or is not a string. Callers rely on this
    // by storing a default first and ignoring the result, as ReadAttachment does with `kind` and
    // `regionName`.
    static bool Text(json_object* o, const char* key, std::string* out)
    {
        json_object* v = Member(o, key);
        if (v == nullptr || !json_object_is_type(v, json_type_string)) return false;
        *out = json_object_get_string(v);
        return true;
    }
    // Anything that is not an array counts as empty, so loops bounded by this need no separate
    // test for a missing member.
    static size_t Count(json_object* array)
    {
        return (array != nullptr && json_object_is_type(array, json_type_array)) ? json_object_array_length(array) : 0;
    }
    // `array` must really be an array; callers make sure of that by checking Count first. An
    // element that is not a finite number reads as 0, which keeps the positions of the elements
    // after it.
    static float At(json_object* array, size_t i)
    {
        json_object* v = json_object_array_get_idx(array, i);
        const double d = IsNumber(v) ? json_object_get_double(v) : 0.0;
        return std::isfinite(d) ? static_cast<float>(d) : 0.0f;
    }
    // Needs at least three numbers, otherwise the colour keeps the value it had. With exactly
    // three, the alpha already in `c` stays.
    static void ReadColour(json_object* o, const char* key, Colour* c)
    {
        json_object* a = Member(o, key);
        const size_t n = Count(a);
        if (n >= 3) {
            c->r = At(a, 0);
            c->g = At(a, 1);
            c->b = At(a, 2);
            if (n >= 4) c->a = At(a, 3);
        }
    }
    // Sizes `out` to the array, so a missing member empties it. Elements that are not numbers
    // become 0 rather than being dropped, which keeps x and y pairs aligned.
    bool Numbers(json_object* o, const char* key, std::vector<float>* out)
    {
        json_object* a = Member(o, key);
        const size_t n = Count(a);
        out->resize(n);
        for (size_t i = 0; i < n; ++i)
            (*out)[i] = At(a, i);
        return true;
    }

    // Every element of the member array `key` of `o` in turn, each with its position and its "name" (which it
    // must have: without one the reading fails with `unnamed`); stops at the first element `read` refuses.
    template <typename Read> bool ReadNamed(json_object* o, const char* key, const char* unnamed, Read&& read)
    {
        json_object* array = Member(o, key);
        // A missing section has a count of 0 and so succeeds with nothing read; ReadBones adds its
        // own check because a skeleton cannot do without bones.
        for (size_t i = 0; i < Count(array); ++i) {
            json_object* element = json_object_array_get_idx(array, i);
            std::string name;
            if (!Text(element, "name", &name)) return Fail(unnamed);
            if (!read(element, i, std::move(name))) return false;
        }
        return true;
    }

    bool ReadBones(json_object* root)
    {
        const bool ok = ReadNamed(root, "bones", "a bone has no name", [&](json_object* b, size_t i, std::string name) {
            BoneData bd;
            // The index equals the position in data.bones, since each element is either appended
            // or ends the whole reading.
            bd.index = static_cast<int32_t>(i);
            bd.name = std::move(name);
            std::string parent;
            if (Text(b, "parent", &parent)) {
                // Only bones read so far can be found, so a parent always has a lower index than
                // its child. Skeleton::UpdateWorldTransform depends on this, as it computes the
                // bones in one forward pass. The pointer is used before the push_back below, which
                // may move the bones in memory.
                const BoneData* p = data.FindBone(parent);
                if (p == nullptr) return Fail("bone " + bd.name + ": parent " + parent + " not found");
                bd.parent = p->index;
            } else if (i > 0) {
                // Bone 0 is therefore the single root: it cannot name a parent, because no bone
                // has been stored before it, and every later bone must name one.
                return Fail("bone " + bd.name + ": only the first bone may have no parent");
            }
            bd.length = Number(b, "length", 0);
            bd.x = Number(b, "x", 0);
            bd.y = Number(b, "y", 0);
            bd.angle = Number(b, "angle", 0);
            // Scales fall back to 1 and not 0, because a scale of 0 would collapse the bone and
            // everything attached below it.
            bd.xscale = Number(b, "xscale", 1);
            bd.yscale = Number(b, "yscale", 1);
            data.bones.push_back(bd);
            return true;
        });
        if (!ok) return false;
        if (data.bones.empty()) return Fail("the skeleton has no bones");
        return true;
    }

    bool ReadSlots(json_object* root)
    {
        return ReadNamed(root, "slots", "a slot has no name", [&](json_object* s, size_t i, std::string name) {
            SlotData sd;
            sd.index = static_cast<int32_t>(i);
            sd.name = std::move(name);
            std::string bone;
            const BoneData* b = Text(s, "bone", &bone) ? data.FindBone(bone) : nullptr;
            if (b == nullptr) return Fail("slot " + sd.name + ": bone not found");
            sd.bone = b->index;
            // Stored as a name and not checked here, because the skins are read later.
            // Skeleton::SetSlotsToSetupPose resolves it through the current skin.
            Text(s, "attachment", &sd.attachment);
            ReadColour(s, "colour", &sd.colour);
            // The presence of the member switches the dark colour on; its numbers are then read by
            // the usual colour rules.
            if (Member(s, "dark") != nullptr) {
                sd.hasDark = true;
                ReadColour(s, "dark", &sd.dark);
            }
            std::string blend;
            // An unknown word is not an error and leaves the blend mode that SlotData starts with.
            if (Text(s, "blend", &blend)) {
                if (blend == "additive")
                    sd.blend = BlendMode::Additive;
                else if (blend == "multiply")
                    sd.blend = BlendMode::Multiply;
                else if (blend == "screen")
                    sd.blend = BlendMode::Screen;
            }
            data.slots.push_back(sd);
            return true;
        });
    }

    bool ReadAttachment(json_object* a, Skin& skin, const std::string& skinName)
    {
        std::string slotName, name, kind = "region";
        if (!Text(a, "slot", &slotName) || !Text(a, "name", &name))
            return Fail("skin " + skinName + ": an attachment needs a slot and a name");
        const int32_t slot = data.FindSlotIndex(slotName);
        if (slot < 0) return Fail("skin " + skinName + ": slot " + slotName + " not found");
        Text(a, "kind", &kind);
        // The region defaults to the attachment's own name, so the JSON names a region only where
        // the two differ.
        std::string regionName = name;
        Text(a, "region", &regionName);
        // Shared by regions and meshes. It writes `texture` only when the region exists, and gives
        // -1 when the region's page cannot be found.
        auto findRegion = [&](int32_t* texture) -> const AtlasRegion* {
            const AtlasRegion* r = atlas.FindRegion(regionName);
            if (r != nullptr) {
                const AtlasPage* p = atlas.Page(r->page);
                *texture = p != nullptr ? p->texture : -1;
            }
            return r;
        };
        if (kind == "region") {
            auto ra = std::make_unique<RegionAttachment>();
            ra->name = name;
            int32_t texture = -1;
            const AtlasRegion* r = findRegion(&texture);
            if (r == nullptr) return Fail("attachment " + name + ": region " + regionName + " not found");
            ra->SetRegion(*r, texture);
            ra->x = Number(a, "x", 0);
            ra->y = Number(a, "y", 0);
            ra->angle = Number(a, "angle", 0);
            ra->xscale = Number(a, "xscale", 1);
            ra->yscale = Number(a, "yscale", 1);
            // Without an explicit size the attachment takes the region's size in page pixels, so a
            // 64 by 32 region becomes 64 by 32 units.
            ra->width = Number(a, "width", float(r->width));
            ra->height = Number(a, "height", float(r->height));
            ReadColour(a, "colour", &ra->colour);
            // Must follow the position, angle, scale and size above, since the corner offsets are
            // computed from them once and then stored.
            ra->UpdateOffsets();
            skin.Add(slot, std::move(ra));
            return true;
        }
        std::unique_ptr<PolygonAttachment> p;
        if (kind == "mesh") {
            auto m = std::make_unique<MeshAttachment>();
            int32_t texture = -1;
            const AtlasRegion* r = findRegion(&texture);
            if (r == nullptr) return Fail("attachment " + name + ": region " + regionName + " not found");
            m->texture = texture;
            Numbers(a, "uvs", &m->uvs);
            // The JSON gives UVs relative to the region, from 0 to 1, and they are mapped here
            // onto the whole page. With u = 0.25 and u2 = 0.75, a value of 0.5 becomes 0.25 + 0.5
            // * 0.5 = 0.5.
            for (size_t i = 0; i + 1 < m->uvs.size(); i += 2) {
                m->uvs[i] = r->u + m->uvs[i] * (r->u2 - r->u);
                m->uvs[i + 1] = r->v + m->uvs[i + 1] * (r->v2 - r->v);
            }
            // Read as floats because Numbers fills floats; the values are narrowed to 16 bits only
            // after the range check below. Floats hold whole numbers of this size exactly.
            std::vector<float> indices;
            Numbers(a, "triangles", &indices);
            ReadColour(a, "colour", &m->colour);
            p = std::move(m);
            Numbers(a, "points", &p->points);
            // `m` has given up ownership to `p`, so the mesh fields are reached through this cast.
            // It is valid because this branch has just created a MeshAttachment.
            auto* mesh = static_cast<MeshAttachment*>(p.get());
            const size_t pointCount = p->points.size() / 2;
            // Each point needs one UV pair and each triangle three indices. With at most 65535
            // points the highest index is 65534, which fits uint16_t.
            if (mesh->uvs.size() != p->points.size() || indices.size() % 3 != 0 || pointCount > 65535)
                return Fail("mesh " + name + ": points, UVs and triangles do not match");
            for (float f : indices) {
                // With 4 points, index 3 passes and index 4 is refused. Written as a negated range
                // so that a NaN would be refused too.
                if (!(f >= 0 && f < float(pointCount))) return Fail("mesh " + name + ": a triangle names no point");
                mesh->triangles.push_back(static_cast<uint16_t>(f));
            }
        } else if (kind == "box") {
            p = std::make_unique<BoundingBoxAttachment>();
            Numbers(a, "points", &p->points);
        } else if (kind == "clip") {
            auto c = std::make_unique<ClippingAttachment>();
            std::string until;
            if (Text(a, "until", &until)) {
                // Slots are already complete at this point, so the name can be turned into an
                // index at once. Without "until", endSlot keeps its initial value.
                c->endSlot = data.FindSlotIndex(until);
                if (c->endSlot < 0) return Fail("clip " + name + ": slot " + until + " not found");
            }
            p = std::move(c);
            Numbers(a, "points", &p->points);
        } else {
            return Fail("attachment " + name + ": unknown kind " + kind);
        }
        // Points are flat x, y pairs, so three points are six numbers. Meshes are exempt from the
        // minimum because their triangles have been checked against the points above.
        if (p->points.size() % 2 != 0 || (p->kind != AttachmentKind::Mesh && p->points.size() < 6))
            return Fail("attachment " + name + ": the polygon needs three points or more");
        p->name = name;
        skin.Add(slot, std::move(p));
        return true;
    }

    bool ReadSkins(json_object* root)
    {
        return ReadNamed(root, "skins", "a skin has no name", [&](json_object* s, size_t, std::string name) {
            auto skin = std::make_unique<Skin>(name);
            json_object* list = Member(s, "attachments");
            for (size_t k = 0; k < Count(list); ++k)
                if (!ReadAttachment(json_object_array_get_idx(list, k), *skin, name)) return false;
            // This pointer does not own the skin. It stays valid after the move below, because
            // moving a unique_ptr leaves the Skin at the same address.
            if (name == "default") data.defaultSkin = skin.get();
            data.skins.push_back(std::move(skin));
            return true;
        });
    }

    bool ReadEvents(json_object* root)
    {
        return ReadNamed(root, "events", "an event has no name", [&](json_object* e, size_t, std::string name) {
            auto ed = std::make_unique<EventData>();
            ed->name = std::move(name);
            // These values are defaults for the event; a key in an animation may override each of
            // them.
            ed->intValue = static_cast<int32_t>(Number(e, "integer", 0));
            ed->floatValue = Number(e, "float", 0);
            Text(e, "string", &ed->stringValue);
            data.events.push_back(std::move(ed));
            return true;
        });
    }

    // Keys [[t, v...], ...] of a fixed stride into a timeline, sorted by time.
    static void ReadKeys(json_object* keys, size_t stride, Timeline* t, float* lastTime)
    {
        std::vector<std::pair<float, std::vector<float>>> rows;
        for (size_t i = 0; i < Count(keys); ++i) {
            json_object* k = json_object_array_get_idx(keys, i);
            // A row needs its time and `stride` values: with a stride of 2, [0.5, 10, 20] is kept
            // and [0.5, 10] is skipped. Numbers beyond that are ignored.
            if (Count(k) < stride + 1) continue;
            std::vector<float> v(stride);
            for (size_t j = 0; j < stride; ++j)
                v[j] = At(k, j + 1);
            rows.emplace_back(At(k, 0), std::move(v));
        }
        // The sort is stable, so keys with equal times keep the order they have in the JSON.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& r : rows) {
            t->times.push_back(r.first);
            // Values go into one flat array, where the values of key i start at i * stride. Times
            // and values are appended together to keep that relation.
            t->values.insert(t->values.end(), r.second.begin(), r.second.end());
            *lastTime = std::max(*lastTime, r.first);
        }
    }

    bool ReadAnimations(json_object* root)
    {
        return ReadNamed(root, "animations", "an animation has no name", [&](json_object* a, size_t, std::string name) {
            auto anim = std::make_unique<Animation>();
            anim->name = std::move(name);
            // Collects the latest key time over every timeline of this animation and becomes the
            // duration when the JSON gives none.
            float last = 0;
            json_object* bones = Member(a, "bones");
            for (size_t k = 0; k < Count(bones); ++k) {
                json_object* b = json_object_array_get_idx(bones, k);
                std::string boneName;
                const BoneData* bd = Text(b, "bone", &boneName) ? data.FindBone(boneName) : nullptr;
                if (bd == nullptr) return Fail("animation " + anim->name + ": bone " + boneName + " not found");
                // Pairs each JSON member with its timeline kind and the number of values per key:
                // one for an angle, two for x and y.
                const struct
                {
                    const char* key;
                    TimelineKind kind;
                    size_t stride;
                } kinds[] = {{"angle", TimelineKind::BoneAngle, 1},
                             {"move", TimelineKind::BoneMove, 2},
                             {"scale", TimelineKind::BoneScale, 2}};
                for (const auto& kd : kinds) {
                    json_object* keys = Member(b, kd.key);
                    if (Count(keys) == 0) continue;
                    Timeline t;
                    t.kind = kd.kind;
                    t.target = bd->index;
                    ReadKeys(keys, kd.stride, &t, &last);
                    // ReadKeys may have skipped every row, and a timeline without keys is not
                    // stored.
                    if (!t.times.empty()) anim->timelines.push_back(std::move(t));
                }
            }
            json_object* slots = Member(a, "slots");
            for (size_t k = 0; k < Count(slots); ++k) {
                json_object* s = json_object_array_get_idx(slots, k);
                std::string slotName;
                const int32_t slot = Text(s, "slot", &slotName) ? data.FindSlotIndex(slotName) : -1;
                if (slot < 0) return Fail("animation " + anim->name + ": slot " + slotName + " not found");
                json_object* colours = Member(s, "colour");
                if (Count(colours) > 0) {
                    Timeline t;
                    t.kind = TimelineKind::SlotColour;
                    t.target = slot;
                    ReadKeys(colours, 4, &t, &last);
                    if (!t.times.empty()) anim->timelines.push_back(std::move(t));
                }
                json_object* shown = Member(s, "attachment");
                if (Count(shown) > 0) {
                    Timeline t;
                    t.kind = TimelineKind::SlotAttachment;
                    t.target = slot;
                    std::vector<std::pair<float, json_object*>> keys;
                    for (size_t j = 0; j < Count(shown); ++j) {
                        json_object* key = json_object_array_get_idx(shown, j);
                        if (Count(key) >= 2) keys.emplace_back(At(key, 0), json_object_array_get_idx(key, 1));
                    }
                    std::stable_sort(keys.begin(), keys.end(),
                                     [](const auto& x, const auto& y) { return x.first < y.first; });
                    for (auto& key : keys) {
                        t.times.push_back(key.first);
                        const bool named = key.second != nullptr && json_object_is_type(key.second, json_type_string);
                        // Keeps names, hasName and times the same length. A key holding null or
                        // another non-string gets an empty name with hasName false, which sets it
                        // apart from a key whose name is an empty string.
                        t.names.push_back(named ? json_object_get_string(key.second) : "");
                        t.hasName.push_back(named);
                        last = std::max(last, key.first);
                    }
                    if (!t.times.empty()) anim->timelines.push_back(std::move(t));
                }
            }
            json_object* events = Member(a, "events");
            if (Count(events) > 0) {
                Timeline t;
                t.kind = TimelineKind::Events;
                std::vector<Event> keys;
                for (size_t k = 0; k < Count(events); ++k) {
                    json_object* e = json_object_array_get_idx(events, k);
                    std::string eventName;
                    const EventData* ed = Text(e, "name", &eventName) ? data.FindEvent(eventName) : nullptr;
                    if (ed == nullptr) return Fail("animation " + anim->name + ": event " + eventName + " not found");
                    Event ev;
                    // Points into the EventData owned by data.events. Those objects are held by
                    // unique_ptr and the events are fully read before the animations, so the
                    // address stays valid as long as the data does.
                    ev.data = ed;
                    ev.time = Number(e, "time", 0);
                    // A key that leaves out a number takes the default of the event it names. The
                    // string is handled differently: hasString records whether the key brought its
                    // own.
                    ev.intValue = static_cast<int32_t>(Number(e, "integer", float(ed->intValue)));
                    ev.floatValue = Number(e, "float", ed->floatValue);
                    ev.hasString = Text(e, "string", &ev.stringValue);
                    last = std::max(last, ev.time);
                    keys.push_back(std::move(ev));
                }
                std::stable_sort(keys.begin(), keys.end(),
                                 [](const Event& x, const Event& y) { return x.time < y.time; });
                for (Event& ev : keys) {
                    t.times.push_back(ev.time);
                    t.events.push_back(std::move(ev));
                }
                anim->timelines.push_back(std::move(t));
            }
            // An explicit duration wins over the last key time, even when it is shorter. Negative
            // results are raised to 0.
            anim->duration = std::max(0.0f, Number(a, "duration", last));
            data.animations.push_back(std::move(anim));
            return true;
        });
    }
};

} // namespace

// The caller owns the result; on failure it is nullptr and `error`, if given, holds the reason.
// The atlas is used here for look-ups, from which texture numbers and UVs are copied into the
// attachments.
std::unique_ptr<SkeletonData> ReadSkeletonJson(const char* text, size_t length, const Atlas& atlas, std::string* error)
{
    json_tokener* tokener = json_tokener_new();
    json_object* root = nullptr;
    // json-c takes the length as an int, so longer input is not parsed at all and ends in the
    // error below.
    if (tokener != nullptr && length <= size_t(INT32_MAX))
        root = json_tokener_parse_ex(tokener, text, static_cast<int>(length));
    // Must be read before the tokener is freed. Text that breaks off midway reports a status other
    // than success, so it is refused.
    const bool complete = tokener != nullptr && json_tokener_get_error(tokener) == json_tokener_success;
    if (tokener != nullptr) json_tokener_free(tokener);
    if (root == nullptr || !complete || !json_object_is_type(root, json_type_object)) {
        if (root != nullptr) json_object_put(root);
        if (error) *error = "the skeleton data is not a JSON object";
        return nullptr;
    }
    auto data = std::make_unique<SkeletonData>();
    SkeletonJsonReader reader{atlas, *data, {}};
    const bool ok = reader.ReadBones(root) && reader.ReadSlots(root) && reader.ReadSkins(root) &&
                    reader.ReadEvents(root) && reader.ReadAnimations(root);
    // Drops the one reference to the tree, on success and failure alike. This is possible now
    // because the readers have copied their strings and numbers out of it.
    json_object_put(root);
    if (!ok) {
        if (error) *error = reader.error;
        return nullptr;
    }
    return data;
}

} // namespace platform::skeleton
