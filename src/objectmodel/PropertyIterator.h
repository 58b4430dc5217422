// The walk over the property names of a script object behind for-in loops and the Object reflection
// routines: the object's own named properties in its variable map's table order, then the elements "0", "1",
// ... of an Array or Arguments object, then (when asked) each prototype in turn, nearest first, leaving out
// names that a nearer object hides.
#pragma once

#include <cstdint>

#include "core/RValue.h"

class ZBObjectBase;

struct PropertyIterator
{
    enum State : int32_t
    {
        NAMED = 0,
        ELEMENTS = 1,
        FINISHED = 2,
    };

    ZBObjectBase* object = nullptr;
    int32_t state = FINISHED;
    int32_t position = 0;      // entries produced in the current state
    int32_t requiredFlags = 0; // a property must carry at least one of these attribute bits (0: any)
    bool walkPrototypes = false;
    bool includeInternalNames = false; // names of more than two characters that begin with "[["
    ZBObjectBase* shadowRoot = nullptr; // for a prototype's level: the object the walk started from
    PropertyIterator* prototypeIterator = nullptr;
    int32_t slotCursor = 0; // next variable-map slot to look at in state NAMED

    PropertyIterator() = default;
    PropertyIterator(ZBObjectBase* start, int32_t flags, bool prototypes, bool internalNames);
    ~PropertyIterator();
    PropertyIterator(const PropertyIterator&) = delete;
    PropertyIterator& operator=(const PropertyIterator&) = delete;

    // One raw entry of this level: false when the level was already finished; otherwise true with the name
    // (a string value, possibly empty) and a raw copy of the property cell (unset when there is none).
    bool Step(RValue* name, RValue* property);
    // The next accepted name as a string value (the caller frees it), or false when the whole walk is over.
    bool Next(RValue* name);
};

// The element store of an Array or Arguments object (internal slot 1), or null; never creates the slot.
ZBObjectBase* JS_ElementStoreOf(ZBObjectBase* object);
