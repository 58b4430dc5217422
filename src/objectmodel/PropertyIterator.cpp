#include "objectmodel/PropertyIterator.h"

#include <cstdio>
#include <cstring>

#include "core/GCHeap.h"
#include "core/VariableNames.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/Properties.h"

namespace {

bool PiHasElements(const ZBObjectBase* object)
{
    const char* c = object->m_className;
    return c != nullptr && (std::strcmp(c, "Array") == 0 || std::strcmp(c, "Arguments") == 0);
}

// Internal slots 0 and 1 of objects without a slot array sit in the variable map under the ids 0 and 1: they are
// no properties and never take part in a walk. On other objects those ids are properties like any other.
bool PiIsInternalSlot(const ZBObjectBase* object, int32_t id)
{
    return object->m_slots == nullptr && JS_IsInternalSlotId(object, id);
}

void PiSetName(RValue* name, const char* text)
{
    RValue_SetString(name, text);
}

} // namespace

ZBObjectBase* JS_ElementStoreOf(ZBObjectBase* object)
{
    if (object == nullptr || !PiHasElements(object)) return nullptr;
    const RValue* slot = nullptr;
    if (object->m_slots != nullptr && object->m_slotCount > 1) {
        slot = &object->m_slots[1];
    } else if (object->m_variables != nullptr) {
        slot = object->m_variables->Find(1);
    }
    if (slot == nullptr || RValue_Kind(slot) != KIND_OBJECT) return nullptr;
    return slot->obj;
}

PropertyIterator::PropertyIterator(ZBObjectBase* start, int32_t flags, bool prototypes, bool internalNames)
    : object(start), state(NAMED), requiredFlags(flags), walkPrototypes(prototypes),
      includeInternalNames(internalNames)
{
    if (object == nullptr) state = FINISHED;
}

PropertyIterator::~PropertyIterator()
{
    delete prototypeIterator;
}

bool PropertyIterator::Step(RValue* name, RValue* property)
{
    if (state == FINISHED) return false;
    if (state == NAMED) {
        const CVariableMap* map = object->m_variables;
        if (map != nullptr) {
            const CVariableMap::Entry* slots = map->Slots();
            while (slotCursor < map->Capacity()) {
                const CVariableMap::Entry& e = slots[slotCursor++];
                if (e.hash <= 0) continue;
                ++position;
                if (PiIsInternalSlot(object, e.key)) continue;
                PiSetName(name, Code_Variable_GetName(nullptr, -1, e.key));
                *property = *e.value;
                return true;
            }
        }
        state = ELEMENTS;
        position = 0;
    }
    // State ELEMENTS.
    ZBObjectBase* store = JS_ElementStoreOf(object);
    if (store == nullptr || store->m_slots == nullptr || store->m_slotCount == 0 ||
        static_cast<uint32_t>(position) >= store->m_slotCount) {
        PiSetName(name, "");
        state = FINISHED;
        return true;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", position);
    PiSetName(name, text);
    *property = store->m_slots[position];
    ++position;
    if (static_cast<uint32_t>(position) >= store->m_slotCount) state = FINISHED;
    return true;
}

bool PropertyIterator::Next(RValue* name)
{
    while (state != FINISHED) {
        RValue property = RValue_MakeOfKind(KIND_UNSET);
        RValue candidate = RValue_MakeOfKind(KIND_UNSET);
        Step(&candidate, &property);
        bool skip = RValue_Kind(&candidate) != KIND_STRING || RValue_Kind(&property) == KIND_UNSET;
        if (!skip && !includeInternalNames) {
            const char* t = candidate.str->m_text;
            skip = t != nullptr && candidate.str->m_length > 2 && t[0] == '[' && t[1] == '[';
        }
        if (!skip && requiredFlags != 0 && (property.flags & static_cast<uint32_t>(requiredFlags)) == 0) skip = true;
        if (!skip && shadowRoot != nullptr) {
            // Hidden by a nearer object: the name as seen from the start differs from this level's.
            const char* t = candidate.str->m_text != nullptr ? candidate.str->m_text : "";
            RValue seenFromRoot, seenHere;
            JS_GetOwnProperty(shadowRoot, &seenFromRoot, t);
            if (RValue_Kind(&seenFromRoot) == KIND_UNSET && shadowRoot->m_prototype != nullptr)
                JS_GetProperty(shadowRoot->m_prototype, &seenFromRoot, t);
            JS_GetOwnProperty(object, &seenHere, t);
            if (RValue_Kind(&seenHere) == KIND_UNSET && object->m_prototype != nullptr)
                JS_GetProperty(object->m_prototype, &seenHere, t);
            skip = seenFromRoot.kind != seenHere.kind || seenFromRoot.v64 != seenHere.v64;
        }
        if (!skip) {
            RValue_Free(name);
            *name = candidate;
            return true;
        }
        RValue_Free(&candidate);
    }
    if (!walkPrototypes) return false;
    // The prototypes are walked one level at a time by this iterator: each level's iterator walks its own object
    // only, and when it is done the next one takes the prototype after it. (A level that went on to its own
    // prototype called itself once a level, and a chain of a few ten thousand objects ran out of stack.)
    ZBObjectBase* p = prototypeIterator == nullptr ? object->m_prototype : nullptr;
    for (;;) {
        if (prototypeIterator == nullptr) {
            if (p == nullptr) break;
            prototypeIterator = new PropertyIterator(p, requiredFlags, false, includeInternalNames);
            prototypeIterator->shadowRoot = shadowRoot != nullptr ? shadowRoot : object;
        }
        if (prototypeIterator->Next(name)) return true;
        p = prototypeIterator->object->m_prototype;
        delete prototypeIterator;
        prototypeIterator = nullptr;
    }
    // The chain is done: keep answering false rather than starting the prototype over.
    walkPrototypes = false;
    return false;
}
