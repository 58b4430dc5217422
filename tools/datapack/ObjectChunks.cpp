/*
 * Writes the object types as a table of offsets and the records behind it, with every offset
 * reserved as 0 and patched once its target's position is known. The same pattern nests inside
 * each object: event types point to event lists, and these point to events. The bytecode version
 * decides which physics fields are present.
 */
#include "datapack/ObjectChunks.h"

namespace datapack {

void WriteOBJT(FormWriter& form, const std::vector<ObjectType>& types, uint32_t bytecodeVersion)
{
    ChunkWriter& c = form.Chunk("OBJT");
    c.U32(static_cast<uint32_t>(types.size()));
    uint32_t table = static_cast<uint32_t>(c.Size());
    for (size_t i = 0; i < types.size(); ++i)
        c.U32(0);
    for (size_t i = 0; i < types.size(); ++i) {
        const ObjectType& t = types[i];
        // The slot keeps its 0 and still counts, so later objects keep their index: with the
        // second of three absent, the table holds an offset, 0 and an offset.
        if (!t.present) continue;
        c.PatchLabel(table + 4 * static_cast<uint32_t>(i), c.Here());
        c.StringRef(t.name);
        c.U32(t.sprite);
        c.I32(t.visible ? 1 : 0);
        c.I32(t.solid ? 1 : 0);
        c.I32(t.depth);
        c.I32(t.persistent ? 1 : 0);
        c.I32(t.parent);
        c.I32(t.mask);
        if (bytecodeVersion >= 6) {
            c.I32(t.usesPhysics ? 1 : 0);
            c.I32(t.sensor ? 1 : 0);
            c.I32(t.shape);
            c.F32(t.density);
            c.F32(t.restitution);
            c.I32(t.collisionGroup);
            c.F32(t.linearDamping);
            c.F32(t.angularDamping);
            // The point count comes before the version 9 fields, but the points themselves come
            // after them, so the two cannot be written together.
            c.U32(static_cast<uint32_t>(t.points.size()));
            if (bytecodeVersion >= 9) {
                c.F32(t.friction);
                c.I32(t.awake ? 1 : 0);
                c.I32(t.kinematic ? 1 : 0);
            }
            for (const auto& [x, y] : t.points) {
                c.F32(x);
                c.F32(y);
            }
        }
        // Event table: the list offsets, then each list, then each event with its action list and action.
        c.U32(static_cast<uint32_t>(t.events.size()));
        uint32_t lists = static_cast<uint32_t>(c.Size());
        for (size_t k = 0; k < t.events.size(); ++k)
            c.U32(0);
        for (size_t k = 0; k < t.events.size(); ++k) {
            // An event type without events still gets an offset, to a list whose count is 0.
            c.PatchLabel(lists + 4 * static_cast<uint32_t>(k), c.Here());
            const auto& list = t.events[k];
            c.U32(static_cast<uint32_t>(list.size()));
            uint32_t entries = static_cast<uint32_t>(c.Size());
            for (size_t e = 0; e < list.size(); ++e)
                c.U32(0);
            for (size_t e = 0; e < list.size(); ++e) {
                c.PatchLabel(entries + 4 * static_cast<uint32_t>(e), c.Here());
                c.I32(list[e].number);
                // Any negative index, not just -1, ends the event after its number and a zero
                // action count.
                if (list[e].codeIndex < 0) {
                    c.U32(0); // no actions
                    continue;
                }
                c.U32(1);
                // A one-entry action list: the offset word is reserved and then patched to the
                // position right after itself, where the action record begins.
                uint32_t actionRef = static_cast<uint32_t>(c.Size());
                c.U32(0);
                c.PatchLabel(actionRef, c.Here());
                // An action record: the code index is the word at byte 32.
                c.Zeros(32);
                c.I32(list[e].codeIndex);
            }
        }
    }
}

} // namespace datapack
