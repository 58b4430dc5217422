/*
 * Gives scripts their access to the particles of the current room's physics world. Each shell
 * looks up the world, raises a script error when there is none, converts its arguments by position
 * and hands them to the world or straight to its particle system. Shells that give back a value
 * set it to -1 first, so that an early exit still leaves a defined result. Groups are built over
 * several calls, with the world keeping the unfinished description between them. The shells are
 * reachable only through the table at the end, which has to be registered before scripts can use
 * the names.
 */
#include "physics/PhysicsParticleBuiltins.h"

#include <vector>

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "graphics/SpriteTable.h"
#include "io/BufferTable.h"
#include "library/DsList.h"
#include "library/DsTables.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinTable.h"

namespace {

// Single precision is enough here, as the angle it converts is a float as well.
constexpr float kParticleBuiltinPi = 3.1415927f;

// The current room's world, or the routine's message ("<routine>() The current room does not have ...").
CPhysicsWorld* ParticleWorld(const char* routine)
{
    // The world is looked up afresh on each call and not kept, so a room change cannot leave a
    // shell with an old pointer.
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) VM_ThrowError("%s() The current room does not have a physics world representation", routine);
    // Null is still returned after the error has been raised, so every caller tests the pointer
    // before using it.
    return world;
}

// The index is the position in the argument list, not the buffer's number, which is read from that
// position. As with the world, null comes back after the error and callers have to test for it.
IBuffer* ParticleBuffer(RValue* args, int index)
{
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, index));
    if (buffer == nullptr) VM_ThrowErrorText("Illegal Buffer Index");
    return buffer;
}

// The result is -1 until the world has answered, so a script without a physics world reads -1 and
// not a leftover value. The first argument is fetched unsigned because it is a set of flag bits.
void F_PhysicsParticleCreate(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_create"))
        Builtin_SetReal(result, w->CreateParticle(Arg_GetUInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                                                  Arg_GetFloat(args, 3), Arg_GetFloat(args, 4), Arg_GetInt32(args, 5),
                                                  Arg_GetFloat(args, 6), Arg_GetInt32(args, 7)));
}

// Sets no result. The id goes to the world as given, so dealing with an id that is not in use is
// left to DeleteParticle.
void F_PhysicsParticleDelete(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_delete")) w->DeleteParticle(Arg_GetInt32(args, 0));
}

// Centre and radius pass on in the script's own units. Only the radius calls further down apply
// the world's scale in this layer, so scaling here as well would have to be matched in
// DeleteParticlesInCircle.
void F_PhysicsParticleDeleteRegionCircle(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_circle"))
        w->DeleteParticlesInCircle(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

// The four numbers keep the script's order and are neither sorted nor scaled on the way.
void F_PhysicsParticleDeleteRegionBox(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_box"))
        w->DeleteParticlesInBox(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                                Arg_GetFloat(args, 3));
}

// The polygon comes as a list of alternating x and y values, which is copied into a flat float
// array of whole points. A missing list is a script error, while an empty one quietly deletes
// nothing.
void F_PhysicsParticleDeleteRegionPoly(BUILTIN_ARGS)
{
    CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_poly");
    if (w == nullptr) return;
    CDS_List* list = DsList_Get(Arg_GetInt32(args, 0));
    if (list == nullptr) {
        VM_ThrowErrorText("Data structure with index does not exist.");
        return;
    }
    const int32_t n = list->Size();
    if (n <= 0) return;
    // Halving and doubling rounds an odd size down: 7 entries give room for 6 floats, which is 3
    // points.
    std::vector<float> points(static_cast<size_t>(n / 2) * 2);
    // The test on i + 1 drops an unpaired last entry. With 7 entries i takes 0, 2 and 4, and entry
    // 6 is never read, which keeps the writes inside the array.
    for (int32_t i = 0; i + 1 < n; i += 2) {
        points[static_cast<size_t>(i)] = static_cast<float>(RValue_ToReal(list->Get(i)));
        points[static_cast<size_t>(i + 1)] = static_cast<float>(RValue_ToReal(list->Get(i + 1)));
    }
    // The count passed is in points, not floats: 3 for the 6 floats above.
    w->DeleteParticlesInPolygon(points.data(), n / 2);
}

// Addresses one particle by its id; the flags travel as an unsigned bit set, so the top bit
// survives.
void F_PhysicsParticleSetFlags(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_flags"))
        w->SetParticleFlags(Arg_GetInt32(args, 0), Arg_GetUInt32(args, 1));
}

// Here the first argument is a category, so one call can reach many particles, unlike the shell
// above, which takes a single id.
void F_PhysicsParticleSetCategoryFlags(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_category_flags"))
        w->SetCategoryParticleFlags(Arg_GetInt32(args, 0), Arg_GetUInt32(args, 1));
}

// The sprite is checked before anything is drawn, and an unknown one ends the call without an
// error, unlike a missing world. The first argument is a bit set, fetched unsigned.
void F_PhysicsParticleDraw(BUILTIN_ARGS)
{
    CPhysicsWorld* w = ParticleWorld("physics_particles_draw");
    if (w == nullptr) return;
    const int32_t sprite = Arg_GetInt32(args, 2);
    if (Sprite_Get(sprite) == nullptr) return;
    w->DrawParticleSprites(Arg_GetUInt32(args, 0), Arg_GetInt32(args, 1), sprite, Arg_GetInt32(args, 3));
}

// Follows the plain draw shell up to the sprite check, then adds scale, angle, colour and alpha
// values from arguments 4 to 8.
void F_PhysicsParticleDrawExt(BUILTIN_ARGS)
{
    CPhysicsWorld* w = ParticleWorld("physics_particles_draw");
    if (w == nullptr) return;
    const int32_t sprite = Arg_GetInt32(args, 2);
    if (Sprite_Get(sprite) == nullptr) return;
    // The angle arrives in degrees and leaves in radians: 90 * 3.1415927 / 180 is about 1.5708.
    // Argument 7 is read as a signed integer and then cast, so -1 passes on as 0xFFFFFFFF.
    w->DrawParticleSpritesExt(Arg_GetUInt32(args, 0), Arg_GetInt32(args, 1), sprite, Arg_GetInt32(args, 3),
                              Arg_GetFloat(args, 4), Arg_GetFloat(args, 5),
                              Arg_GetFloat(args, 6) * kParticleBuiltinPi / 180.0f,
                              static_cast<uint32_t>(Arg_GetInt32(args, 7)), Arg_GetFloat(args, 8));
}

// The particle system is used without a null test, here and in the parameter shells below, so a
// world must have one for as long as it can be the current world.
void F_PhysicsParticleCount(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_count")) Builtin_SetReal(result, w->m_particles->Count());
}

// The data goes into the buffer, and the result stays -1 whether or not anything was written, so
// scripts cannot use it to tell success. The world is tested first, so with both world and buffer
// missing it is the world that is reported first.
void F_PhysicsParticleGetData(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    CPhysicsWorld* w = ParticleWorld("physics_particle_data");
    if (w == nullptr) return;
    if (IBuffer* buffer = ParticleBuffer(args, 0)) w->WriteAllParticleData(buffer, Arg_GetUInt32(args, 1));
}

// Works like the shell above for a single particle. Its id comes first, which moves the buffer to
// argument 1 and the flags to argument 2.
void F_PhysicsParticleGetDataParticle(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    CPhysicsWorld* w = ParticleWorld("physics_particle_get_data_particle");
    if (w == nullptr) return;
    if (IBuffer* buffer = ParticleBuffer(args, 1))
        w->WriteOneParticleData(Arg_GetInt32(args, 0), buffer, Arg_GetUInt32(args, 2));
}

// Opens a group and hands over its twelve general values. The shape follows in separate calls, and
// the closing call takes no arguments, so it depends on what the world has kept since this one.
void F_PhysicsParticleGroupBegin(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_begin"))
        w->BeginParticleGroup(Arg_GetUInt32(args, 0), Arg_GetUInt32(args, 1), Arg_GetFloat(args, 2),
                              Arg_GetFloat(args, 3), Arg_GetFloat(args, 4), Arg_GetFloat(args, 5),
                              Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetInt32(args, 8),
                              Arg_GetFloat(args, 9), Arg_GetFloat(args, 10), Arg_GetInt32(args, 11));
}

// Gives the open group a circular shape; the single number is a size, as this call carries no
// position.
void F_PhysicsParticleGroupCircle(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_circle")) w->SetParticleGroupCircle(Arg_GetFloat(args, 0));
}

// Two sizes only, again without a position.
void F_PhysicsParticleGroupBox(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_box"))
        w->SetParticleGroupBox(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

// Carries no points itself: it only chooses the polygon shape, and the corners arrive one at a
// time through the add-point shell.
void F_PhysicsParticleGroupPolygon(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_polygon")) w->SetParticleGroupPolygon();
}

// Called once for each corner, so the order of the calls is the order in which the world receives
// the corners.
void F_PhysicsParticleGroupAddPoint(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_add_point"))
        w->AddParticleGroupPoint(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

// Closes the description begun earlier and returns the world's answer, or -1 when there is no
// world.
void F_PhysicsParticleGroupEnd(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_end")) Builtin_SetReal(result, w->EndParticleGroup());
}

// Both ids pass on in the script's order, which matters if the two groups are not treated alike.
void F_PhysicsParticleGroupJoin(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_join"))
        w->JoinParticleGroups(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

// Takes the id of a group, not of a particle; the two are separate arguments to separate world
// calls and must not be mixed.
void F_PhysicsParticleGroupDelete(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_delete")) w->DeleteParticleGroup(Arg_GetInt32(args, 0));
}

// The group's counterpart of the particle data shells: id, buffer, flags. The result is -1 here
// too, even after a successful write.
void F_PhysicsParticleGroupGetData(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1.0);
    CPhysicsWorld* w = ParticleWorld("physics_particle_group_get_data");
    if (w == nullptr) return;
    if (IBuffer* buffer = ParticleBuffer(args, 1))
        w->WriteGroupParticleData(Arg_GetInt32(args, 0), buffer, Arg_GetUInt32(args, 2));
}

// The group queries: -1 without a world, else the value (0 for an invalid or empty slot).
#define PHYSICS_GROUP_QUERY(SHELL, ROUTINE, CALL)                                                                    \
    void SHELL(BUILTIN_ARGS)                                                                                        \
    {                                                                                                               \
        Builtin_SetReal(result, -1.0);                                                                              \
        if (CPhysicsWorld* w = ParticleWorld(ROUTINE)) Builtin_SetReal(result, w->CALL(Arg_GetInt32(args, 0)));     \
    }
// Each line below expands to a whole function, which is why none ends in a semicolon. The last
// argument is a bare method name pasted after w->, so the first line calls
// w->GetParticleGroupCount with the group id. A velocity or an angle can itself be -1, so for
// those the script error, not the number, is what marks a missing world.
PHYSICS_GROUP_QUERY(F_PhysicsParticleGroupCount, "physics_particle_group_count", GetParticleGroupCount)
PHYSICS_GROUP_QUERY(F_PhysicsParticleGroupGetMass, "physics_particle_group_get_mass", GetParticleGroupMass)
PHYSICS_GROUP_QUERY(F_PhysicsParticleGroupGetInertia, "physics_particle_group_get_inertia", GetParticleGroupInertia)
PHYSICS_GROUP_QUERY(F_PhysicsParticleGroupGetCentreX, "physics_particle_group_get_centre_x", GetParticleGroupCentreX)
PHYSICS_GROUP_QUERY(F_PhysicsParticleGroupGetCentreY, "physics_particle_group_get_centre_y", GetParticleGroupCentreY)
PHYSICS_GROUP_QUERY(F_PhysicsParticleGroupGetVelX, "physics_particle_group_get_vel_x", GetParticleGroupVelX)
PHYSICS_GROUP_QUERY(F_PhysicsParticleGroupGetVelY, "physics_particle_group_get_vel_y", GetParticleGroupVelY)
PHYSICS_GROUP_QUERY(F_PhysicsParticleGroupGetAngVel, "physics_particle_group_get_ang_vel",
                    GetParticleGroupAngularVelocity)
PHYSICS_GROUP_QUERY(F_PhysicsParticleGroupGetX, "physics_particle_group_get_x", GetParticleGroupX)
PHYSICS_GROUP_QUERY(F_PhysicsParticleGroupGetY, "physics_particle_group_get_y", GetParticleGroupY)
PHYSICS_GROUP_QUERY(F_PhysicsParticleGroupGetAngle, "physics_particle_group_get_angle", GetParticleGroupAngle)
PHYSICS_GROUP_QUERY(F_PhysicsParticleGetGroupFlags, "physics_particle_get_group_flags", GetParticleGroupFlags)
#undef PHYSICS_GROUP_QUERY

void F_PhysicsParticleSetGroupFlags(BUILTIN_ARGS)
{
    // Replaces nothing locally: the bit set goes to the world together with the group id, and no
    // result is set.
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_group_flags"))
        w->SetParticleGroupFlags(Arg_GetInt32(args, 0), Arg_GetUInt32(args, 1));
}

// The system's parameters: -1 without a world, else the value.
#define PHYSICS_SYSTEM_QUERY(SHELL, ROUTINE, EXPR)                                                                   \
    void SHELL(BUILTIN_ARGS)                                                                                        \
    {                                                                                                               \
        Builtin_SetReal(result, -1.0);                                                                              \
        if (CPhysicsWorld* w = ParticleWorld(ROUTINE)) Builtin_SetReal(result, EXPR);                               \
    }
// The last macro argument is a full expression that uses the w declared inside the macro body, so
// the name must stay the same in both places. The radius is divided by the scale to undo the
// setter's multiplication: at a scale of 0.1 a script radius of 5 is kept as 0.5 and read back as
// 5.
PHYSICS_SYSTEM_QUERY(F_PhysicsParticleGetMaxCount, "physics_particle_max_count", w->m_particles->m_maxCount)
PHYSICS_SYSTEM_QUERY(F_PhysicsParticleGetRadius, "physics_particle_radius",
                     w->m_particles->Radius() / w->m_pixelToMetreScale)
PHYSICS_SYSTEM_QUERY(F_PhysicsParticleGetDensity, "physics_particle_density", w->m_particles->m_density)
PHYSICS_SYSTEM_QUERY(F_PhysicsParticleGetDamping, "physics_particle_damping", w->m_particles->m_damping)
PHYSICS_SYSTEM_QUERY(F_PhysicsParticleGetGravityScale, "physics_particle_gravity_scale", w->m_particles->m_gravityScale)
#undef PHYSICS_SYSTEM_QUERY

void F_PhysicsParticleSetMaxCount(BUILTIN_ARGS)
{
    // Written straight into the field with no range test, so zero and negative numbers are stored
    // as they come.
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_max_count")) w->m_particles->m_maxCount = Arg_GetInt32(args, 0);
}

// Goes through a setter where the other parameters are plain fields, and is scaled from pixels to
// metres on the way. The matching query has to divide by the same scale, or a script would not
// read back what it set.
void F_PhysicsParticleSetRadius(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_radius"))
        w->m_particles->SetRadius(Arg_GetFloat(args, 0) * w->m_pixelToMetreScale);
}

// Stored without scaling or testing, and read back unchanged by the density query.
void F_PhysicsParticleSetDensity(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_density")) w->m_particles->m_density = Arg_GetFloat(args, 0);
}

// Like the density, a plain store that the matching query returns as it is.
void F_PhysicsParticleSetDamping(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_damping")) w->m_particles->m_damping = Arg_GetFloat(args, 0);
}

// A factor, so the pixel scale does not apply to it.
void F_PhysicsParticleSetGravityScale(BUILTIN_ARGS)
{
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_gravity_scale"))
        w->m_particles->m_gravityScale = Arg_GetFloat(args, 0);
}

// Each row ties a script name to its shell and an argument count. The shells fetch by fixed
// position without testing how many arguments came, so the count must cover the highest position
// read: the extended draw reads 0 to 8 and has 9. A new shell stays out of scripts' reach until it
// has a row here.
const BuiltinTableEntry kPhysicsParticleFunctions[] = {
    {"physics_particle_create", F_PhysicsParticleCreate, 8},
    {"physics_particle_delete", F_PhysicsParticleDelete, 1},
    {"physics_particle_delete_region_circle", F_PhysicsParticleDeleteRegionCircle, 3},
    {"physics_particle_delete_region_box", F_PhysicsParticleDeleteRegionBox, 4},
    {"physics_particle_delete_region_poly", F_PhysicsParticleDeleteRegionPoly, 1},
    {"physics_particle_set_flags", F_PhysicsParticleSetFlags, 2},
    {"physics_particle_set_category_flags", F_PhysicsParticleSetCategoryFlags, 2},
    {"physics_particle_draw", F_PhysicsParticleDraw, 4},
    {"physics_particle_draw_ext", F_PhysicsParticleDrawExt, 9},
    {"physics_particle_count", F_PhysicsParticleCount, 0},
    {"physics_particle_get_data", F_PhysicsParticleGetData, 2},
    {"physics_particle_get_data_particle", F_PhysicsParticleGetDataParticle, 3},
    {"physics_particle_group_begin", F_PhysicsParticleGroupBegin, 12},
    {"physics_particle_group_circle", F_PhysicsParticleGroupCircle, 2},
    {"physics_particle_group_box", F_PhysicsParticleGroupBox, 3},
    {"physics_particle_group_polygon", F_PhysicsParticleGroupPolygon, 1},
    {"physics_particle_group_add_point", F_PhysicsParticleGroupAddPoint, 3},
    {"physics_particle_group_end", F_PhysicsParticleGroupEnd, 0},
    {"physics_particle_group_join", F_PhysicsParticleGroupJoin, 2},
    {"physics_particle_group_delete", F_PhysicsParticleGroupDelete, 1},
    {"physics_particle_group_count", F_PhysicsParticleGroupCount, 1},
    {"physics_particle_group_get_data", F_PhysicsParticleGroupGetData, 3},
    {"physics_particle_group_get_mass", F_PhysicsParticleGroupGetMass, 1},
    {"physics_particle_group_get_inertia", F_PhysicsParticleGroupGetInertia, 1},
    {"physics_particle_group_get_centre_x", F_PhysicsParticleGroupGetCentreX, 1},
    {"physics_particle_group_get_centre_y", F_PhysicsParticleGroupGetCentreY, 1},
    {"physics_particle_group_get_vel_x", F_PhysicsParticleGroupGetVelX, 1},
    {"physics_particle_group_get_vel_y", F_PhysicsParticleGroupGetVelY, 1},
    {"physics_particle_group_get_ang_vel", F_PhysicsParticleGroupGetAngVel, 1},
    {"physics_particle_group_get_x", F_PhysicsParticleGroupGetX, 1},
    {"physics_particle_group_get_y", F_PhysicsParticleGroupGetY, 1},
    {"physics_particle_group_get_angle", F_PhysicsParticleGroupGetAngle, 1},
    {"physics_particle_set_group_flags", F_PhysicsParticleSetGroupFlags, 2},
    {"physics_particle_get_group_flags", F_PhysicsParticleGetGroupFlags, 1},
    {"physics_particle_get_max_count", F_PhysicsParticleGetMaxCount, 0},
    {"physics_particle_get_radius", F_PhysicsParticleGetRadius, 0},
    {"physics_particle_get_density", F_PhysicsParticleGetDensity, 0},
    {"physics_particle_get_damping", F_PhysicsParticleGetDamping, 0},
    {"physics_particle_get_gravity_scale", F_PhysicsParticleGetGravityScale, 0},
    {"physics_particle_set_max_count", F_PhysicsParticleSetMaxCount, 1},
    {"physics_particle_set_radius", F_PhysicsParticleSetRadius, 1},
    {"physics_particle_set_density", F_PhysicsParticleSetDensity, 1},
    {"physics_particle_set_damping", F_PhysicsParticleSetDamping, 1},
    {"physics_particle_set_gravity_scale", F_PhysicsParticleSetGravityScale, 1},
};

} // namespace

// The only function here visible to other source files, as the shells and the table sit in an
// unnamed namespace. It has to run before any script name above is looked up.
void InitPhysicsParticleFunctions()
{
    Code_Function_AddTable(kPhysicsParticleFunctions);
}
