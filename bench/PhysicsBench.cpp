// The physics world's step against the physics library's own: 1,000 dynamic bodies (boxes and circles, every
// other one) fall onto a static chain and pile up over 600 steps of 1/60 s. PhysicsThroughBuiltins builds the
// scene in a running game through the physics built-ins (fixtures bound to instances whose types collide with
// each other and with the ground) and times the world step (library step, positions back to the instances, the
// contact records and their Collision events); LibraryDirect builds the same world with the library alone and
// times its steps. Reported: the thread's CPU time of the 600 steps and per step; the aim is our step within
// 15 % of the library's own. ParticleStep/0 and ParticleStep/1 time the world step of a block of 10,000 physics
// particles dropped onto a static floor, without and with the spring, elastic, tensile and colour-mixing flags.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/CInstance.h"
#include "core/MemoryManager.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld.h"
#include "room/EventDispatch.h"
#include "script/BuiltinFunctions.h"
#include "support/FrameDriver.h"

#include "DriverFolder.h"
#include "ThreadCpuClock.h"

namespace {

// Boxes take the even indices and circles the odd ones, so the pile holds 500 of each in both
// benchmarks.
constexpr int kBodies = 1000;
// 1,000 bodies in 40 columns make 25 rows. The start columns run from x = 170 to 170 + 39 * 24 =
// 1106, which keeps them between the chain's ends at 0 and 1300.
constexpr int kColumns = 40;
constexpr int kSteps = 600;
// Both scenes have to use the same scale, or their masses and fall distances would differ: 8
// pixels become 0.8 m, a size the solver handles well.
constexpr float kScale = 0.1f; // metres per pixel
constexpr float kHalf = 8.0f;  // pixels: half a box's side, a circle's radius

// The chain in pixels: a wide valley under the bodies.
const std::vector<b2Vec2>& ChainPoints()
{
    // Built on the first call and then shared, so both benchmarks get the same ground. The points
    // stay in pixels: the built-ins take them as they are, while LibraryDirect multiplies them by
    // kScale. A larger y is lower down, which is why gravity is positive in both worlds.
    static const std::vector<b2Vec2> points = {{0, 500}, {200, 640}, {500, 700}, {800, 700}, {1100, 640}, {1300, 500}};
    return points;
}

b2Vec2 BodyPosition(int i)
{
    // The row comes from an integer division, so it must happen before the cast. Body 41 is in
    // column 1, row 1, at (194, 64). The spacing of 24 against a body width of 16 leaves gaps of 8
    // pixels, so no two bodies touch at the start.
    return b2Vec2(170.0f + 24.0f * static_cast<float>(i % kColumns), 40.0f + 24.0f * static_cast<float>(i / kColumns));
}

RValue Real(double v)
{
    return RValue_MakeReal(v);
}

double Call(const char* name, std::vector<RValue> args, CInstance* self)
{
    // The lookup by name runs on each call and its result is not checked, so pass the name of a
    // registered built-in. This cost stays out of the measurement because the scenes are built
    // with the timing paused.
    int32_t id = -1;
    Code_Function_Find(name, &id);
    RValue result = RValue_MakeReal(0);
    VM_CallBuiltinArray(self, self, &result, static_cast<int32_t>(args.size()), id, args.data());
    // Reads the number field without looking at the kind, so the value means something just for
    // built-ins that return a real, such as a fixture id or a count.
    return result.real;
}

// An empty handler: the Collision events are still dispatched and their cost is measured, but no
// script work is added to it.
void NoEvent(CInstance*, CInstance*) {}

void PhysicsThroughBuiltins(benchmark::State& state)
{
    MemoryManager_Init();
    DriverFolder folder("tavrine-physics-bench");
    if (!folder.Ok()) return state.SkipWithError("no temporary folder");
    double total = 0.0;
    for (auto _ : state) {
        // The scene is rebuilt in each iteration because the steps leave the bodies piled up, and
        // a second run from there would measure a different load. The building is kept out of the
        // benchmark's own time.
        state.PauseTiming();
        FrameDriver driver;
        int32_t hitGround = driver.Code("qil_Object_obj_body_Collision_obj_ground", NoEvent);
        int32_t hitBody = driver.Code("qil_Object_obj_body_Collision_obj_body", NoEvent);
        int32_t ground = driver.AddObject("obj_ground", {});
        // The ground goes first because its index is needed in this event list. The literal 1 is
        // the index obj_body itself receives as the second object, not yet known while its own
        // list is written; an object added before it would change that number.
        int32_t body = driver.AddObject("obj_body", {{EVENT_COLLISION, ground, hitGround}, {EVENT_COLLISION, 1, hitBody}});
        for (datapack::ObjectType& type : driver.objects)
            type.usesPhysics = true;
        std::vector<std::vector<int32_t>> instances = {{ground, 0, 0}};
        for (int i = 0; i < kBodies; ++i) {
            const b2Vec2 p = BodyPosition(i);
            // The casts lose nothing, since each start coordinate is a whole number. With another
            // spacing they could, and the bodies would no longer start where LibraryDirect puts
            // them.
            instances.push_back({body, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)});
        }
        int32_t room = driver.AddRoom("rm_physics", instances, false, -1, 60);
        // The physics settings go into the room's record before Start, which runs the game from
        // these records. Gravity and scale repeat the values of LibraryDirect.
        driver.rooms[static_cast<size_t>(room)].physicsWorld = true;
        driver.rooms[static_cast<size_t>(room)].gravityY = 10.0f;
        driver.rooms[static_cast<size_t>(room)].pixelsToMetres = kScale;
        if (!driver.Start()) {
            state.SkipWithError(driver.Error().c_str());
            break;
        }
        CInstance* g = driver.First(ground);
        const double chain = Call("physics_fixture_create", {}, g);
        // The 0 leaves the chain open, like the reference's CreateChain, instead of joining its
        // last point to the first.
        Call("physics_fixture_set_chain_shape", {Real(chain), Real(0)}, g);
        for (const b2Vec2& p : ChainPoints())
            Call("physics_fixture_add_point", {Real(chain), Real(p.x), Real(p.y)}, g);
        Call("physics_fixture_bind", {Real(chain), Real(g->m_id)}, g);
        // One box and one circle fixture are defined once and then bound to 500 instances each;
        // the density of 1 equals the reference's.
        const double box = Call("physics_fixture_create", {}, g);
        Call("physics_fixture_set_box_shape", {Real(box), Real(kHalf), Real(kHalf)}, g);
        Call("physics_fixture_set_density", {Real(box), Real(1)}, g);
        const double circle = Call("physics_fixture_create", {}, g);
        Call("physics_fixture_set_circle_shape", {Real(circle), Real(kHalf)}, g);
        Call("physics_fixture_set_density", {Real(circle), Real(1)}, g);
        int i = 0;
        for (CInstance* b : driver.Instances(body))
            Call("physics_fixture_bind", {Real(i++ % 2 == 0 ? box : circle), Real(b->m_id)}, b);
        // The timed loop steps this world directly instead of running whole game frames, so the
        // other work of a frame is not in the figures.
        CPhysicsWorld* world = Physics_CurrentWorld();
        state.ResumeTiming();
        const double start = ThreadCpuMicroseconds();
        for (int s = 0; s < kSteps; ++s)
            PhysicsWorldUpdate(world, 60.0, false);
        total += ThreadCpuMicroseconds() - start;
        state.PauseTiming();
        // Read before EndGame, after which the world pointer is no longer used. Each iteration
        // overwrites the counters, so the report shows the last one. Comparing the contacts with
        // those of LibraryDirect tells whether the two piles are alike.
        state.counters["contacts"] = world->World()->GetContactCount();
        state.counters["bodies"] = world->World()->GetBodyCount();
        driver.EndGame();
        state.ResumeTiming();
    }
    // The total is in microseconds over all iterations: 900,000 over 3 iterations gives 300 ms for
    // a run and 500 us for a step.
    state.counters["cpu_ms_600_steps"] = total / 1000.0 / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_step"] = total / static_cast<double>(state.iterations()) / kSteps;
}
// The count is fixed because an iteration is long and spends much of its time paused in set-up,
// which an automatic choice of the count would not take into account.
BENCHMARK(PhysicsThroughBuiltins)->Iterations(3)->Unit(benchmark::kMillisecond);

// The world is a local of the loop body and is destroyed with the benchmark's timer running. The
// cpu_ counters are read right around the steps, so they are the figures to compare with
// PhysicsThroughBuiltins.
void LibraryDirect(benchmark::State& state)
{
    double total = 0.0;
    int contacts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b2World world(b2Vec2(0.0f, 10.0f));
        b2BodyDef groundDef;
        b2Body* ground = world.CreateBody(&groundDef);
        std::vector<b2Vec2> points;
        for (const b2Vec2& p : ChainPoints())
            points.push_back(kScale * p);
        b2ChainShape chain;
        // CreateChain also wants a neighbour beyond each end, used to smooth collisions there.
        // Mirroring the second point through the first extends the end segment in a straight line:
        // (0, 50) and (20, 64) give (-20, 36).
        const b2Vec2 first = points[0], last = points.back();
        chain.CreateChain(points.data(), static_cast<int32>(points.size()), first + (first - points[1]),
                          last + (last - points[points.size() - 2]));
        b2FixtureDef chainDef;
        chainDef.shape = &chain;
        chainDef.friction = 0.2f;
        ground->CreateFixture(&chainDef);
        b2PolygonShape box;
        box.SetAsBox(kHalf * kScale, kHalf * kScale);
        b2CircleShape circle;
        circle.m_radius = kHalf * kScale;
        for (int i = 0; i < kBodies; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position = kScale * BodyPosition(i);
            b2Body* body = world.CreateBody(&def);
            b2FixtureDef f;
            // CreateFixture clones the shape, so two shapes serve all the bodies. The casts give
            // both branches of the conditional the same pointer type.
            f.shape = i % 2 == 0 ? static_cast<b2Shape*>(&box) : static_cast<b2Shape*>(&circle);
            f.density = 1.0f;
            f.friction = 0.2f;
            body->CreateFixture(&f);
        }
        state.ResumeTiming();
        const double start = ThreadCpuMicroseconds();
        for (int s = 0; s < kSteps; ++s) {
            // 10 velocity and 10 position iterations set much of the solver's cost, so the ratio
            // to the other benchmark holds just while both use the same numbers.
            world.Step(1.0f / 60.0f, 10, 10);
            world.ClearForces();
        }
        total += ThreadCpuMicroseconds() - start;
        // Copied out here because the world ends with this pass.
        contacts = world.GetContactCount();
    }
    state.counters["contacts"] = contacts;
    state.counters["cpu_ms_600_steps"] = total / 1000.0 / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_step"] = total / static_cast<double>(state.iterations()) / kSteps;
}
BENCHMARK(LibraryDirect)->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr int kParticleSteps = 120;

void ParticleStep(benchmark::State& state)
{
    MemoryManager_Init();
    DriverFolder folder("tavrine-physics-particle-bench");
    if (!folder.Ok()) return state.SkipWithError("no temporary folder");
    // Spring 1 << 3, elastic 1 << 4, tensile 1 << 7, colour mixing 1 << 8.
    const double flags = state.range(0) != 0 ? static_cast<double>((1u << 3) | (1u << 4) | (1u << 7) | (1u << 8)) : 0.0;
    double total = 0.0;
    int32_t particles = 0, pairs = 0, triads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FrameDriver driver;
        int32_t ground = driver.AddObject("obj_ground", {});
        for (datapack::ObjectType& type : driver.objects)
            type.usesPhysics = true;
        int32_t room = driver.AddRoom("rm_particles", {{ground, 400, 900}}, false, -1, 60);
        driver.rooms[static_cast<size_t>(room)].physicsWorld = true;
        driver.rooms[static_cast<size_t>(room)].gravityY = 10.0f;
        driver.rooms[static_cast<size_t>(room)].pixelsToMetres = kScale;
        if (!driver.Start()) {
            state.SkipWithError(driver.Error().c_str());
            break;
        }
        CInstance* g = driver.First(ground);
        const double floor = Call("physics_fixture_create", {}, g);
        // The half height of 20 around y = 900 puts the floor's top at 880. The block reaches from
        // y = 200 to 800, so it falls 80 pixels first.
        Call("physics_fixture_set_box_shape", {Real(floor), Real(1000), Real(20)}, g);
        Call("physics_fixture_bind", {Real(floor), Real(g->m_id)}, g);
        // Radius 4 pixels: particles 6 pixels apart, 100 by 100 of them in a box of half extents 300.
        Call("physics_particle_set_radius", {Real(4)}, g);
        // Begin, shape and end must come in this order: the particles exist after the end call,
        // and the counts below depend on that.
        Call("physics_particle_group_begin", {Real(flags), Real(0), Real(400), Real(500), Real(0), Real(0), Real(0),
                                              Real(0), Real(0x2040FF), Real(1), Real(1), Real(0)},
             g);
        Call("physics_particle_group_box", {Real(300), Real(300), Real(0)}, g);
        Call("physics_particle_group_end", {}, g);
        CPhysicsWorld* world = Physics_CurrentWorld();
        particles = static_cast<int32_t>(Call("physics_particle_count", {}, g));
        // Pairs and triads are counted before the first step, so the counters describe the block
        // as it was created.
        pairs = static_cast<int32_t>(world->m_particles->Pairs().size());
        triads = static_cast<int32_t>(world->m_particles->Triads().size());
        state.ResumeTiming();
        const double start = ThreadCpuMicroseconds();
        for (int s = 0; s < kParticleSteps; ++s)
            PhysicsWorldUpdate(world, 60.0, false);
        total += ThreadCpuMicroseconds() - start;
        state.PauseTiming();
        driver.EndGame();
        state.ResumeTiming();
    }
    state.counters["particles"] = particles;
    state.counters["pairs"] = pairs;
    state.counters["triads"] = triads;
    state.counters["cpu_us_per_step"] = total / static_cast<double>(state.iterations()) / kParticleSteps;
}
BENCHMARK(ParticleStep)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
