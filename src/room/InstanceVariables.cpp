/*
 * Supplies the getters and setters behind the built-in instance variables and registers them by
 * name from one table. An accessor of instance data first resolves its object through Self and
 * returns false when that is not an instance; otherwise it converts the value, touches the field
 * and returns true. Macros generate the repetitive pairs, while variables whose write has further
 * effects, such as solid, depth and layer, are written out. A few variables ignore the instance
 * and show file-level values that the functions at the end set. InstanceVariables_Provide has to
 * run before the variable system can reach any of these accessors.
 */
#include "room/InstanceVariables.h"

#include <cmath>
#include <cstring>

#include "core/ArgumentFetch.h"
#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "core/InstanceWorld.h"
#include "core/RValue.h"
#include "core/RoutineTypes.h"
#include "core/RunTimeError.h"
#include "core/BuiltinVariables.h"

namespace {

// The map id that scripts read as async_load; -1 until InstanceVariables_SetAsyncLoad is called.
// g_eventData works the same way for event_data.
int32_t g_asyncLoad = -1;
bool g_argumentRelative = false; // the relative flag of the action event being run
int32_t g_eventData = -1;

// The parameter is typed as an instance, but the object behind it may be of another kind, so the
// kind is checked before instance fields are touched. Null tells the accessor to return false.
CInstance* Self(CInstance* self)
{
    ZBObjectBase* object = AsObjectArg(self);
    return object != nullptr && object->m_kind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

// A value that is already a real is read directly; other kinds go through the general conversion.
// The mask strips extra bits from the kind before the comparison.
double ToReal(const RValue* value)
{
    return (value->kind & RVALUE_KIND_MASK) == KIND_REAL ? value->real : RValue_ToReal(value);
}

// The instance fields are floats, so a script value loses precision here: 0.1 is stored as about
// 0.1000000015 and reads back that way.
float ToFloat(const RValue* value)
{
    return static_cast<float>(ToReal(value));
}

// Converted to float, then rounded to the nearest integer with ties to even.
int32_t ToRounded(const RValue* value)
{
    // Ties go to the even number, so 2.5 gives 2 and 3.5 gives 4. The narrowing to float comes
    // first and can create a tie: 1.4999999999 becomes 1.5 and then 2.
    return Real_ToInt32(std::nearbyint(static_cast<double>(ToFloat(value))));
}

// Returns true so that a getter can end with this call; true reports that a value was produced.
bool SetReal(RValue* result, double value)
{
    *result = RValue_MakeReal(value);
    return true;
}

// Counterpart of SetReal for a variable that exists but has nothing to show; it still counts as a
// successful read.
bool SetUndefined(RValue* result)
{
    *result = RValue_MakeUndefined();
    return true;
}

// Changes just the given bits and leaves the other instance flags as they were.
void SetFlag(CInstance* inst, uint32_t flag, bool on)
{
    inst->m_instanceFlags = on ? (inst->m_instanceFlags | flag) : (inst->m_instanceFlags & ~flag);
}

// Getter and setter of a float field that the setter stores as it is.
#define FLOAT_FIELD(NAME, FIELD)                                                                                  \
    bool GV_##NAME(CInstance* self, int32_t, RValue* result)                                                      \
    {                                                                                                             \
        CInstance* inst = Self(self);                                                                             \
        if (inst == nullptr) return false;                                                                        \
        return SetReal(result, inst->FIELD);                                                                      \
    }                                                                                                             \
    bool SV_##NAME(CInstance* self, int32_t, const RValue* value)                                                 \
    {                                                                                                             \
        CInstance* inst = Self(self);                                                                             \
        if (inst == nullptr) return false;                                                                        \
        inst->FIELD = ToFloat(value);                                                                             \
        return true;                                                                                              \
    }

// Getter and setter of a float field whose setter is an update operation.
#define FLOAT_OPERATION(NAME, FIELD, CALL)                                                                        \
    bool GV_##NAME(CInstance* self, int32_t, RValue* result)                                                      \
    {                                                                                                             \
        CInstance* inst = Self(self);                                                                             \
        if (inst == nullptr) return false;                                                                        \
        return SetReal(result, inst->FIELD);                                                                      \
    }                                                                                                             \
    bool SV_##NAME(CInstance* self, int32_t, const RValue* value)                                                 \
    {                                                                                                             \
        CInstance* inst = Self(self);                                                                             \
        if (inst == nullptr) return false;                                                                        \
        float v = ToFloat(value);                                                                                 \
        CALL;                                                                                                     \
        return true;                                                                                              \
    }

// Read-only value computed from the instance.
#define READ_ONLY(NAME, EXPR)                                                                                     \
    bool GV_##NAME(CInstance* self, int32_t, RValue* result)                                                      \
    {                                                                                                             \
        CInstance* inst = Self(self);                                                                             \
        if (inst == nullptr) return false;                                                                        \
        return SetReal(result, (EXPR));                                                                           \
    }

// Variables listed with an operation go through an instance method so that dependent state can
// follow, while plain fields are stored directly. Setting x passes the current y along, and the
// reverse. For image_alpha the parentheses keep the comma expression together as one macro
// argument; the flag update must follow the store because it depends on the new state. READ_ONLY
// makes a getter alone, so a writable variable built on it needs its own setter.
FLOAT_OPERATION(X, m_x, inst->SetPosition(v, inst->m_y))
FLOAT_OPERATION(Y, m_y, inst->SetPosition(inst->m_x, v))
FLOAT_FIELD(XPrevious, m_xPrevious)
FLOAT_FIELD(YPrevious, m_yPrevious)
FLOAT_FIELD(XStart, m_xStart)
FLOAT_FIELD(YStart, m_yStart)
FLOAT_OPERATION(HSpeed, m_hspeed, inst->SetHSpeed(v))
FLOAT_OPERATION(VSpeed, m_vspeed, inst->SetVSpeed(v))
FLOAT_OPERATION(Direction, m_direction, inst->SetDirection(v))
FLOAT_OPERATION(Speed, m_speed, inst->SetSpeed(v))
FLOAT_FIELD(Friction, m_friction)
FLOAT_FIELD(Gravity, m_gravity)
FLOAT_FIELD(GravityDirection, m_gravityDirection)
READ_ONLY(InCollisionTree, inst->Has(INSTANCE_IN_TREE) ? 1.0 : 0.0)
READ_ONLY(ObjectIndex, inst->m_objectIndex)
FLOAT_OPERATION(ImageXScale, m_imageXScale, inst->SetImageXScale(v))
FLOAT_OPERATION(ImageYScale, m_imageYScale, inst->SetImageYScale(v))
FLOAT_OPERATION(ImageAngle, m_imageAngle, inst->SetImageAngle(v))
FLOAT_OPERATION(ImageAlpha, m_imageAlpha, (inst->m_imageAlpha = v, inst->UpdateSimpleDrawFlag()))
FLOAT_FIELD(ImageSpeed, m_imageSpeed)
READ_ONLY(ImageNumber, inst->GetImageNumber())
READ_ONLY(InSequence, inst->Has(INSTANCE_IN_SEQUENCE) ? 1.0 : 0.0)

bool GV_Id(CInstance* self, int32_t, RValue* result)
{
    // Does not use Self, because a non-instance can still have an answer here.
    ZBObjectBase* object = AsObjectArg(self);
    if (object == nullptr) return false;
    if (object->m_kind != OBJECT_KIND_INSTANCE) {
        // An object whose class name is "Object" reads as id -1; other non-instances, including
        // those without a class name, make the read fail.
        if (object->m_className != nullptr && std::strcmp(object->m_className, "Object") == 0)
            return SetReal(result, -1.0);
        return false;
    }
    return SetReal(result, self->m_id);
}

// alarm: an index outside 0 to 11 (the no-index value included) selects alarm 0.
int32_t AlarmIndex(int32_t arrayIndex)
{
    // The cast turns negative numbers into huge ones, so one comparison covers both ends: -1
    // becomes 4294967295 and selects alarm 0, as 12 does, while 11 stays 11.
    return static_cast<uint32_t>(arrayIndex) < INSTANCE_ALARM_COUNT ? arrayIndex : 0;
}

bool GV_Alarm(CInstance* self, int32_t arrayIndex, RValue* result)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // The index has been brought into range first, so GetAlarm receives 0 to 11 whatever the
    // script wrote.
    return SetReal(result, inst->GetAlarm(AlarmIndex(arrayIndex)));
}

bool SV_Alarm(CInstance* self, int32_t arrayIndex, const RValue* value)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // Converts straight from the double, without the narrowing to float and tie rounding that
    // ToRounded applies to other whole-number variables.
    inst->SetAlarm(AlarmIndex(arrayIndex), Real_ToInt32(ToReal(value)));
    return true;
}

#define FLAG_VARIABLE(NAME, FLAG)                                                                                 \
    READ_ONLY(NAME, inst->Has(FLAG) ? 1.0 : 0.0)                                                                  \
    bool SV_##NAME(CInstance* self, int32_t, const RValue* value)                                                 \
    {                                                                                                             \
        CInstance* inst = Self(self);                                                                             \
        if (inst == nullptr) return false;                                                                        \
        SetFlag(inst, FLAG, ToRounded(value) != 0);                                                               \
        return true;                                                                                              \
    }

// Visible and persistent are simple bit writes. Solid has a getter from the same pattern but its
// own setter, since the collision tree depends on it.
FLAG_VARIABLE(Visible, INSTANCE_VISIBLE)
FLAG_VARIABLE(Persistent, INSTANCE_PERSISTENT)
READ_ONLY(Solid, inst->Has(INSTANCE_SOLID) ? 1.0 : 0.0)

bool SV_Solid(CInstance* self, int32_t, const RValue* value)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    const InstanceServices& services = Instance_Services();
    if (ToRounded(value) != 0) {
        // Turning solid on marks the bounding box as stale as well, even when the instance was
        // solid already, so the box is worked out again before its next use.
        inst->m_instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        inst->SetBBoxDirty();
        return true;
    }
    // The flag is cleared first; what follows decides whether the instance still has a reason to
    // stay in the collision tree.
    inst->m_instanceFlags &= ~INSTANCE_SOLID;
    // A missing callback counts as "no", here and for the type lookup below, so an absent service
    // does not keep the instance in the tree.
    bool treeHoldsAll = services.treeHoldsAll != nullptr && services.treeHoldsAll();
    // Filled by getObjectType, and read just after that call has returned true; the order of the
    // && chain guards this.
    InstanceObjectTypeInfo info;
    // Either of the two bits in the object type's collision flags is enough to count as colliding.
    bool typeCollides = services.getObjectType != nullptr && services.getObjectType(inst->m_objectIndex, &info) &&
                        (info.collisionFlags & (0x8 | 0x20)) != 0;
    // Removal needs every condition: the tree does not hold all instances, the type does not
    // collide, the callback exists and the instance is in the tree now.
    if (!treeHoldsAll && !typeCollides && services.treeRemove != nullptr && inst->Has(INSTANCE_IN_TREE))
        services.treeRemove(inst);
    return true;
}

READ_ONLY(Depth, inst->m_depth)

bool SV_Depth(CInstance* self, int32_t, const RValue* value)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // Narrowed before the comparison, because comparing the script's double with the float field
    // would report a change for values such as 0.1 on every write.
    float depth = ToFloat(value);
    // Writing the same depth again queues nothing, so a script that sets depth each step costs
    // little.
    if (depth == inst->m_depth) return true;
    inst->m_depth = depth;
    // The field already holds the new depth when the change is queued, so a read straight after
    // the write returns the new value.
    Instance_QueueDepthChange(inst);
    return true;
}

// Reading an edge can recompute the box: when the dirty flag is set, the box is refreshed before
// its edge is returned. The edges are whole numbers.
#define BBOX_EDGE(NAME, INDEX)                                                                                    \
    bool GV_##NAME(CInstance* self, int32_t, RValue* result)                                                      \
    {                                                                                                             \
        CInstance* inst = Self(self);                                                                             \
        if (inst == nullptr) return false;                                                                        \
        if (inst->Has(INSTANCE_BBOX_DIRTY)) Compute_BoundingBox(inst, true);                                      \
        return SetReal(result, inst->m_bbox[INDEX]);                                                              \
    }

// The indexes follow the box layout left, top, right, bottom, the same order that the region tests
// rely on.
BBOX_EDGE(BBoxLeft, 0)
BBOX_EDGE(BBoxTop, 1)
BBOX_EDGE(BBoxRight, 2)
BBOX_EDGE(BBoxBottom, 3)

READ_ONLY(SpriteIndex, inst->m_spriteIndex)

bool SV_SpriteIndex(CInstance* self, int32_t, const RValue* value)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // Goes through the instance's method rather than storing the field, and converts with
    // RValue_ToInt32, not with the tie rounding used for mask_index.
    inst->SetSpriteIndex(RValue_ToInt32(value));
    return true;
}

READ_ONLY(ImageIndex, inst->GetImageIndex())

bool SV_ImageIndex(CInstance* self, int32_t, const RValue* value)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // Stores the raw number, with no range check against the number of frames; the getter asks
    // GetImageIndex instead of reading this field.
    inst->m_imageIndex = ToFloat(value);
    return true;
}

// Reads as -1 while the image speed is anything but 0, and as the current image index once the
// speed is 0.
bool GV_ImageSingle(CInstance* self, int32_t, RValue* result)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // NaN compares unequal to 0 too.
    if (!(inst->m_imageSpeed == 0.0f)) return SetReal(result, -1.0);
    return SetReal(result, inst->GetImageIndex());
}

bool SV_ImageSingle(CInstance* self, int32_t, const RValue* value)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // The sign chooses the mode: writing 3 sets the image index to 3 and the speed to 0, while
    // writing -1 sets the speed to 1 and leaves the index where it was.
    double v = ToReal(value);
    if (v < 0.0) {
        inst->m_imageSpeed = 1.0f;
    } else {
        // Index and speed are set together, since the getter reports the index just when the speed
        // is 0.
        inst->m_imageIndex = static_cast<float>(v);
        inst->m_imageSpeed = 0.0f;
    }
    return true;
}

// Sprite dimensions scaled by the instance; 0 without a sprite.
double SpriteMeasure(CInstance* inst, int which)
{
    // Filled by getSprite and valid only after it returns true, so the failed lookup below must
    // return before any of it is read.
    InstanceSpriteInfo info;
    const InstanceServices& services = Instance_Services();
    // A negative sprite index means no sprite, and the tests are ordered so that the callback is
    // called just when it exists and the index could name one.
    if (inst->m_spriteIndex < 0 || services.getSprite == nullptr || !services.getSprite(inst->m_spriteIndex, &info))
        return 0.0;
    // Selects width, height, x origin or y origin for 0 to 3. The scale keeps its sign, so a
    // sprite 32 wide at scale -2 measures -64.
    switch (which) {
    case 0: return info.width * static_cast<double>(inst->m_imageXScale);
    case 1: return info.height * static_cast<double>(inst->m_imageYScale);
    case 2: return info.originX * static_cast<double>(inst->m_imageXScale);
    default: return info.originY * static_cast<double>(inst->m_imageYScale);
    }
}

READ_ONLY(SpriteWidth, SpriteMeasure(inst, 0))
READ_ONLY(SpriteHeight, SpriteMeasure(inst, 1))
READ_ONLY(SpriteXOffset, SpriteMeasure(inst, 2))
READ_ONLY(SpriteYOffset, SpriteMeasure(inst, 3))

READ_ONLY(ImageBlend, inst->m_imageBlend)

bool SV_ImageBlend(CInstance* self, int32_t, const RValue* value)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // The getter takes an argument array and an index; a single value serves as an array of one,
    // read at index 0.
    inst->m_imageBlend = Arg_GetUInt32(value, 0);
    // The simple-draw flag has to be refreshed after the new blend is stored, as for image_alpha.
    inst->UpdateSimpleDrawFlag();
    return true;
}

READ_ONLY(MaskIndex, inst->m_maskIndex)

bool SV_MaskIndex(CInstance* self, int32_t, const RValue* value)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // Uses the tie rounding of ToRounded, so 2.5 selects mask 2, and leaves the update to the
    // instance's method.
    inst->SetMaskIndex(ToRounded(value));
    return true;
}

// Path and timeline record: getters show a default without a record; setters make it.
#define RECORD_GETTER(NAME, FIELD, ABSENT)                                                                        \
    READ_ONLY(NAME, inst->m_pathTimeline != nullptr ? static_cast<double>(inst->m_pathTimeline->FIELD) : (ABSENT))
// PathTimeline() is called on writes alone, so reading these variables does not create a record.
// After the first write, the other variables of the record show its fields instead of their
// defaults.
#define RECORD_FLOAT(NAME, FIELD, ABSENT)                                                                         \
    RECORD_GETTER(NAME, FIELD, ABSENT)                                                                            \
    bool SV_##NAME(CInstance* self, int32_t, const RValue* value)                                                 \
    {                                                                                                             \
        CInstance* inst = Self(self);                                                                             \
        if (inst == nullptr) return false;                                                                        \
        inst->PathTimeline()->FIELD = ToFloat(value);                                                             \
        return true;                                                                                              \
    }
// Same as RECORD_FLOAT but for whole-number fields, which receive the rounded value.
#define RECORD_ROUNDED(NAME, FIELD, ABSENT)                                                                       \
    RECORD_GETTER(NAME, FIELD, ABSENT)                                                                            \
    bool SV_##NAME(CInstance* self, int32_t, const RValue* value)                                                 \
    {                                                                                                             \
        CInstance* inst = Self(self);                                                                             \
        if (inst == nullptr) return false;                                                                        \
        inst->PathTimeline()->FIELD = ToRounded(value);                                                           \
        return true;                                                                                              \
    }

// The last argument is what a script reads without a record: -1 for the path index and the
// timeline values, 0 for the rest. The first three lines make getters alone; path_index stays
// read-only, and the two positions get their setters below.
RECORD_GETTER(PathIndex, pathIndex, -1.0)
RECORD_GETTER(PathPosition, pathPosition, 0.0)
RECORD_GETTER(PathPositionPrevious, pathPositionPrevious, 0.0)
RECORD_FLOAT(PathSpeed, pathSpeed, 0.0)
RECORD_FLOAT(PathScale, pathScale, 0.0)
RECORD_FLOAT(PathOrientation, pathOrientation, 0.0)
RECORD_ROUNDED(PathEndAction, pathEndAction, 0.0)
RECORD_ROUNDED(TimelineIndex, timelineIndex, -1.0)
RECORD_FLOAT(TimelinePosition, timelinePosition, -1.0)
RECORD_FLOAT(TimelineSpeed, timelineSpeed, -1.0)

bool SV_PathPosition(CInstance* self, int32_t, const RValue* value)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // The position is handed to the instance's method instead of being written into the record
    // directly, unlike path_speed or path_scale.
    inst->SetPathPosition(ToFloat(value));
    return true;
}

bool SV_PathPositionPrevious(CInstance* self, int32_t, const RValue* value)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    inst->SetPathPositionPrevious(ToFloat(value));
    return true;
}

// Differs from FLAG_VARIABLE for negative values: the rounded number must exceed 0.5, so 1
// switches the flag on while 0 and -1 switch it off.
#define TIMELINE_FLAG(NAME, FLAG)                                                                                 \
    READ_ONLY(NAME, inst->Has(FLAG) ? 1.0 : 0.0)                                                                  \
    bool SV_##NAME(CInstance* self, int32_t, const RValue* value)                                                 \
    {                                                                                                             \
        CInstance* inst = Self(self);                                                                             \
        if (inst == nullptr) return false;                                                                        \
        SetFlag(inst, FLAG, ToRounded(value) > 0.5);                                                              \
        return true;                                                                                              \
    }

TIMELINE_FLAG(TimelineRunning, INSTANCE_TIMELINE_RUNNING)
TIMELINE_FLAG(TimelineLoop, INSTANCE_TIMELINE_LOOP)

bool GV_AsyncLoad(CInstance*, int32_t, RValue* result)
{
    // The instance is not looked at, so this read succeeds whatever object it is made on;
    // event_data and argument_relative behave the same way.
    return SetReal(result, g_asyncLoad);
}

bool GV_EventData(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, g_eventData);
}

bool GV_ArgumentRelative(CInstance*, int32_t, RValue* result)
{
    return SetReal(result, g_argumentRelative ? 1.0 : 0.0);
}

bool GV_IapData(CInstance*, int32_t, RValue* result)
{
    // A fixed answer of -1, independent of any state.
    return SetReal(result, -1.0);
}

bool GV_WebglEnabled(CInstance*, int32_t, RValue* result)
{
    // A fixed answer of 1, independent of any state.
    return SetReal(result, 1.0);
}

bool GV_Layer(CInstance* self, int32_t, RValue* result)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // Without this flag m_layer does not describe a layer the instance is on, so the number is not
    // shown.
    if (!inst->Has(INSTANCE_ON_LAYER)) return SetReal(result, -1.0);
    const InstanceServices& services = Instance_Services();
    bool autoDepth = false;
    // A layer that is gone, or one that layerExists reports as auto-depth, also reads as -1. The
    // call fills autoDepth, so the flag must be tested after it.
    if (services.layerExists == nullptr || !services.layerExists(inst->m_layer, &autoDepth) || autoDepth)
        return SetReal(result, -1.0);
    return SetReal(result, inst->m_layer);
}

bool SV_Layer(CInstance* self, int32_t, const RValue* value)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    const InstanceServices& services = Instance_Services();
    // Removal has to come before the next line: m_layer still holds the old layer here, and the
    // callback is given nothing but the instance.
    if (services.layerRemoveInstance != nullptr) services.layerRemoveInstance(inst);
    // The id is stored even when no such layer exists; in that case the instance is simply not
    // added to any layer.
    inst->m_layer = Real_ToInt32(ToReal(value));
    // Needed as an output of layerExists; in this setter it does not influence the decision.
    bool autoDepth = false;
    if (services.layerExists != nullptr && services.layerExists(inst->m_layer, &autoDepth) &&
        services.layerAddInstance != nullptr)
        services.layerAddInstance(inst->m_layer, inst);
    return true;
}

bool GV_SequenceInstance(CInstance* self, int32_t, RValue* result)
{
    CInstance* inst = Self(self);
    if (inst == nullptr) return false;
    // Without an owner the read succeeds with undefined rather than failing.
    if (inst->m_sequenceInstance == nullptr) return SetUndefined(result);
    // The value is filled field by field as an object reference. FinishCreation, or whoever sets
    // the owner, stores the pointer that is shown here.
    result->obj = inst->m_sequenceInstance;
    result->flags = 0;
    result->kind = KIND_OBJECT;
    return true;
}

// One row of the registration table: the script name and its two accessors. A null setter stands
// for a variable without a write routine.
struct Provision
{
    const char* name;
    BuiltinVarGetter getter;
    BuiltinVarSetter setter;
};

// The names are what the built-in variable system looks up, so each must match its spelling there
// exactly. A new accessor has no effect until it has a row here.
const Provision kProvisions[] = {
    {"x", GV_X, SV_X},
    {"y", GV_Y, SV_Y},
    {"xprevious", GV_XPrevious, SV_XPrevious},
    {"yprevious", GV_YPrevious, SV_YPrevious},
    {"xstart", GV_XStart, SV_XStart},
    {"ystart", GV_YStart, SV_YStart},
    {"hspeed", GV_HSpeed, SV_HSpeed},
    {"vspeed", GV_VSpeed, SV_VSpeed},
    {"direction", GV_Direction, SV_Direction},
    {"speed", GV_Speed, SV_Speed},
    {"friction", GV_Friction, SV_Friction},
    {"gravity", GV_Gravity, SV_Gravity},
    {"gravity_direction", GV_GravityDirection, SV_GravityDirection},
    {"in_collision_tree", GV_InCollisionTree, nullptr},
    {"object_index", GV_ObjectIndex, nullptr},
    {"id", GV_Id, nullptr},
    {"alarm", GV_Alarm, SV_Alarm},
    {"solid", GV_Solid, SV_Solid},
    {"visible", GV_Visible, SV_Visible},
    {"persistent", GV_Persistent, SV_Persistent},
    {"depth", GV_Depth, SV_Depth},
    {"bbox_left", GV_BBoxLeft, nullptr},
    {"bbox_right", GV_BBoxRight, nullptr},
    {"bbox_top", GV_BBoxTop, nullptr},
    {"bbox_bottom", GV_BBoxBottom, nullptr},
    {"sprite_index", GV_SpriteIndex, SV_SpriteIndex},
    {"image_index", GV_ImageIndex, SV_ImageIndex},
    {"image_single", GV_ImageSingle, SV_ImageSingle},
    {"image_number", GV_ImageNumber, nullptr},
    {"sprite_width", GV_SpriteWidth, nullptr},
    {"sprite_height", GV_SpriteHeight, nullptr},
    {"sprite_xoffset", GV_SpriteXOffset, nullptr},
    {"sprite_yoffset", GV_SpriteYOffset, nullptr},
    {"image_xscale", GV_ImageXScale, SV_ImageXScale},
    {"image_yscale", GV_ImageYScale, SV_ImageYScale},
    {"image_angle", GV_ImageAngle, SV_ImageAngle},
    {"image_alpha", GV_ImageAlpha, SV_ImageAlpha},
    {"image_blend", GV_ImageBlend, SV_ImageBlend},
    {"image_speed", GV_ImageSpeed, SV_ImageSpeed},
    {"mask_index", GV_MaskIndex, SV_MaskIndex},
    {"path_index", GV_PathIndex, nullptr},
    {"path_position", GV_PathPosition, SV_PathPosition},
    {"path_positionprevious", GV_PathPositionPrevious, SV_PathPositionPrevious},
    {"path_speed", GV_PathSpeed, SV_PathSpeed},
    {"path_scale", GV_PathScale, SV_PathScale},
    {"path_orientation", GV_PathOrientation, SV_PathOrientation},
    {"path_endaction", GV_PathEndAction, SV_PathEndAction},
    {"timeline_index", GV_TimelineIndex, SV_TimelineIndex},
    {"timeline_position", GV_TimelinePosition, SV_TimelinePosition},
    {"timeline_speed", GV_TimelineSpeed, SV_TimelineSpeed},
    {"timeline_running", GV_TimelineRunning, SV_TimelineRunning},
    {"timeline_loop", GV_TimelineLoop, SV_TimelineLoop},
    {"argument_relative", GV_ArgumentRelative, nullptr},
    {"async_load", GV_AsyncLoad, nullptr},
    {"event_data", GV_EventData, nullptr},
    {"iap_data", GV_IapData, nullptr},
    {"webgl_enabled", GV_WebglEnabled, nullptr},
    {"layer", GV_Layer, SV_Layer},
    {"in_sequence", GV_InSequence, nullptr},
    {"sequence_instance", GV_SequenceInstance, nullptr},
};

} // namespace

// Hands each row to the variable system. The names are string literals, so the pointers passed
// stay valid for the whole run.
void InstanceVariables_Provide()
{
    for (const Provision& p : kProvisions)
        Variable_BuiltIn_Provide(p.name, p.getter, p.setter);
}

// The value stays until the next call; nothing here resets it, so the caller has to put -1 back
// when its event is over.
void InstanceVariables_SetAsyncLoad(int32_t mapId)
{
    g_asyncLoad = mapId;
}

void InstanceVariables_SetEventData(int32_t mapId)
{
    g_eventData = mapId;
}

// Lets a caller save the present id before setting another and restore it afterwards, which
// matters when one event triggers a second.
int32_t InstanceVariables_EventData()
{
    return g_eventData;
}

int32_t InstanceVariables_AsyncLoad()
{
    return g_asyncLoad;
}

// Returns the flag it replaces so that nested actions can restore it: an outer true, set to false
// for an inner action, comes back as true and is passed in again at the end.
bool InstanceVariables_SetArgumentRelative(bool relative)
{
    const bool previous = g_argumentRelative;
    g_argumentRelative = relative;
    return previous;
}
