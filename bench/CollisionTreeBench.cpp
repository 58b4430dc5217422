// The collision tree against a brute-force scan, for 1,000 and 10,000 moving 16 x 16 boxes at a constant
// density: moving every box (tree remove and insert), searching around every box (what the collision pass does),
// and one step of both.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "room/RTree.h"

namespace {

// Compares an RTree with plain loops over the same moving boxes, for updating, querying and both
// together. A Scene holds the boxes and their velocities; Fill puts them in the tree, MoveAll
// keeps scene and tree in step, and the plain versions work on the scene alone. Box i is known to
// the tree by a made-up pointer, (i + 1) * 64, which is non-null and distinct for each box. It
// serves as an identity only: nothing here reads through it, and the search callback ignores it.
CInstance* Item(int32_t n)
{
    return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(n + 1) * 64);
}

// The generator has a fixed seed, so the tree and brute-force runs of one size start from
// identical boxes and speeds.
struct Scene
{
    std::vector<RTreeRect> boxes;
    std::vector<int32_t> vx, vy;
    int32_t side;

    explicit Scene(int32_t n) : boxes(n), vx(n), vy(n)
    {
        // The area grows with n, leaving about 1600 square units per box: side is 1264 for 1,000
        // boxes and 4000 for 10,000.
        side = static_cast<int32_t>(std::sqrt(static_cast<double>(n)) * 40.0);
        std::mt19937 rng(99);
        std::uniform_int_distribution<int32_t> pos(0, side), speed(-3, 3);
        for (int32_t i = 0; i < n; ++i) {
            int32_t x = pos(rng), y = pos(rng);
            // Both edges belong to the box, so x to x + 15 is 16 wide.
            boxes[i] = RTreeRect{x, y, x + 15, y + 15};
            vx[i] = speed(rng);
            vy[i] = speed(rng);
        }
    }
    // Returns the next rectangle without changing the scene. A step that would cross an edge is
    // reversed on that axis: minX 1 with speed -3 would reach -2, so the box goes to 4 instead.
    RTreeRect Moved(int32_t i) const
    {
        RTreeRect r = boxes[i];
        int32_t dx = vx[i], dy = vy[i];
        if (r.minX + dx < 0 || r.maxX + dx > side) dx = -dx;
        if (r.minY + dy < 0 || r.maxY + dy > side) dy = -dy;
        return RTreeRect{r.minX + dx, r.minY + dy, r.maxX + dx, r.maxY + dy};
    }
};

bool Count(CInstance*, void* context)
{
    ++*static_cast<int64_t*>(context);
    return true;
}

void MoveAll(Scene& scene, RTree& tree)
{
    for (int32_t i = 0; i < static_cast<int32_t>(scene.boxes.size()); ++i) {
        RTreeRect next = scene.Moved(i);
        // The speed is taken back from the distance really moved, so a reversal made in Moved
        // lasts into later steps.
        scene.vx[i] = next.minX - scene.boxes[i].minX;
        scene.vy[i] = next.minY - scene.boxes[i].minY;
        // The tree holds the box under its old rectangle, so the removal needs boxes[i] before it
        // is overwritten below.
        tree.Remove(scene.boxes[i], Item(i), true);
        tree.Insert(next, Item(i));
        scene.boxes[i] = next;
    }
}

// The same movement as MoveAll with no tree work, so the difference between the two is the cost of
// keeping the tree up to date.
void MoveAllPlain(Scene& scene)
{
    for (int32_t i = 0; i < static_cast<int32_t>(scene.boxes.size()); ++i) {
        RTreeRect next = scene.Moved(i);
        scene.vx[i] = next.minX - scene.boxes[i].minX;
        scene.vy[i] = next.minY - scene.boxes[i].minY;
        scene.boxes[i] = next;
    }
}

int64_t QueryAllTree(const Scene& scene, const RTree& tree)
{
    int64_t found = 0;
    for (const RTreeRect& r : scene.boxes)
        tree.Search(r, Count, &found);
    return found;
}

// Tests every ordered pair, each box against itself included: 1,000,000 tests for 1,000 boxes and
// 100,000,000 for 10,000.
int64_t QueryAllBrute(const Scene& scene)
{
    int64_t found = 0;
    for (const RTreeRect& q : scene.boxes)
        for (const RTreeRect& r : scene.boxes)
            found += RTree_Overlaps(q, r) ? 1 : 0;
    return found;
}

// Item(i) must match the index that MoveAll later passes to Remove.
void Fill(const Scene& scene, RTree& tree)
{
    for (int32_t i = 0; i < static_cast<int32_t>(scene.boxes.size()); ++i)
        tree.Insert(scene.boxes[i], Item(i));
}

void BM_TreeUpdateAll(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)));
    RTree tree;
    Fill(scene, tree);
    for (auto _ : state)
        MoveAll(scene, tree);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BruteUpdateAll(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        MoveAllPlain(scene);
        benchmark::DoNotOptimize(scene.boxes.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TreeQueryAll(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)));
    RTree tree;
    Fill(scene, tree);
    // Nothing moves here, so each pass repeats the same searches on the tree as Fill built it.
    for (auto _ : state)
        benchmark::DoNotOptimize(QueryAllTree(scene, tree));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BruteQueryAll(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QueryAllBrute(scene));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One step: every box moves, then every box is searched around.
void BM_TreeStep(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)));
    RTree tree;
    Fill(scene, tree);
    for (auto _ : state) {
        // Moving comes first, so the searches run on a tree that already holds this step's
        // rectangles.
        MoveAll(scene, tree);
        benchmark::DoNotOptimize(QueryAllTree(scene, tree));
    }
}

void BM_BruteStep(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        MoveAllPlain(scene);
        benchmark::DoNotOptimize(QueryAllBrute(scene));
    }
}

} // namespace

BENCHMARK(BM_TreeUpdateAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteUpdateAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeQueryAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteQueryAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
