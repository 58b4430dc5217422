// Animation-curve evaluation (a 3-point bezier channel, 1 M evaluations at spread positions) and asset_get_index
// over a data file of 5,000 assets (object types, paths, timelines, sequences and curves, 1,000 each).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "RecordingFrame.h"

#include "core/RValue.h"
#include "graphics/GraphicsServices.h"
#include "graphics/PrimitiveDrawing.h"
#include "graphics/SpriteTable.h"
#include "room/Layers.h"
#include "datapack/FormWriter.h"
#include "datapack/ObjectChunks.h"
#include "datapack/PathChunks.h"
#include "datapack/RunnerChunks.h"
#include "datapack/SequenceChunks.h"
#include "runner/GameData.h"
#include "script/BuiltinFunctions.h"
#include "sequence/AnimCurve.h"
#include "sequence/Keyframes.h"
#include "sequence/SequenceDrawing.h"
#include "sequence/SequenceInstance.h"
#include "support/RunnerReset.h"

namespace {

void AnimCurve_Evaluate3PointBezier(benchmark::State& state)
{
    // The channel and its points are made with new and never deleted here; the two calls at the
    // end release them with the rest of the heap, so the next benchmark starts from an empty one.
    HeapReset_Start();
    auto* channel = new CAnimCurveChannel();
    channel->m_type = ANIMCURVE_BEZIER;
    const float xs[3] = {0.0f, 0.4f, 1.0f}, vs[3] = {0.0f, 10.0f, 3.0f};
    for (int i = 0; i < 3; ++i) {
        auto* p = new CCurvePoint();
        p->m_x = xs[i];
        p->m_value = vs[i];
        // The handles are offsets from the point, one forward and one back. The point at 0.4 thus
        // has its handles at 0.3 and 0.5, inside both neighbouring segments.
        p->m_outX = 0.1f;
        p->m_inX = -0.1f;
        channel->AddPoint(p);
    }
    // The positions run from 0 to 0.999 in steps of 0.001 and repeat 1,000 times, so both segments
    // are visited. The sum uses each result, which keeps the compiler from dropping the calls.
    constexpr int kEvaluations = 1000000;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kEvaluations; ++i)
            sum += channel->Evaluate(static_cast<float>(i % 1000) * 0.001f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvaluations);
    HeapFixture_FreeEverything();
    GC_ResetHeap();
}
BENCHMARK(AnimCurve_Evaluate3PointBezier)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> FiveThousandAssets()
{
    datapack::FormWriter f;
    datapack::Gen8 g;
    // The header is written first, and its bytecode version is handed to the object writer below
    // so that the object records match the version the file declares.
    datapack::WriteGEN8(f, g);
    std::vector<datapack::ObjectType> types(1000);
    std::vector<datapack::Path> paths(1000);
    std::vector<datapack::TimelineRecord> timelines(1000);
    std::vector<datapack::CurveRecord> curves(1000);
    std::vector<datapack::SeqRecord> sequences(1000);
    // The prefix keeps the names of the five kinds apart and the number makes them unique within a
    // kind, so a name can match one asset alone.
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        types[static_cast<size_t>(i)].name = "obj_" + n;
        paths[static_cast<size_t>(i)].name = "pth_" + n;
        timelines[static_cast<size_t>(i)].name = "tl_" + n;
        curves[static_cast<size_t>(i)].name = "curve_" + n;
        sequences[static_cast<size_t>(i)].name = "seq_" + n;
    }
    datapack::WriteOBJT(f, types, g.bytecodeVersion);
    datapack::WritePATH(f, paths);
    datapack::WriteTMLN(f, timelines);
    datapack::WriteACRV(f, curves);
    datapack::WriteSEQN(f, sequences);
    return f.Build();
}

// Looks up names of each kind in turn, the last of each table among them; `found` counts the hits.
void AssetGetIndex_5000Assets(benchmark::State& state)
{
    // Clears what an earlier benchmark may have loaded; the same call at the end drops this data
    // file again.
    RunnerReset_All();
    g_LoadedGame.image = FiveThousandAssets();
    const auto& img = g_LoadedGame.image;
    // The header has to be read before the chunks, and the short circuit skips the chunks when it
    // fails.
    if (!LoadGameHeader(img.data(), static_cast<uint32_t>(img.size())) ||
        !ProcessChunks(img.data(), static_cast<uint32_t>(img.size()))) {
        state.SkipWithError(GameData_LastError().c_str());
        return;
    }
    int32_t id = -1;
    Code_Function_Find("asset_get_index", &id);
    std::vector<RValue> names;
    // Five prefixes with three numbers each make 15 names: the first, a middle and the last asset
    // of each kind, so a search that walks a table shows its short and long cases together.
    for (const char* prefix : {"obj_", "pth_", "tl_", "seq_", "curve_"})
        for (int i : {0, 499, 999}) {
            RValue v = RValue_MakeUndefined();
            RValue_SetString(&v, (prefix + std::to_string(i)).c_str());
            names.push_back(v);
        }
    int64_t found = 0;
    for (auto _ : state) {
        for (RValue& name : names) {
            RValue result = RValue_MakeUndefined();
            VM_CallBuiltinArray(nullptr, nullptr, &result, 1, id, &name);
            // A missing asset gives a negative index. When all the names are found, the counter
            // reports 15 per iteration, so a lower value means that the benchmark timed failed
            // lookups.
            found += result.real >= 0.0 ? 1 : 0;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    // The strings were created for these values and are released before the runner is reset.
    for (RValue& v : names)
        RValue_Free(&v);
    RunnerReset_All();
}
BENCHMARK(AssetGetIndex_5000Assets)->Unit(benchmark::kMicrosecond);

// A real track of the parameter that runs from a at frame 0 to b at frame 120.
CSequenceParameterTrack* SeqBenchRealTrack(int32_t subType, float a, float b)
{
    auto* t = static_cast<CSequenceParameterTrack*>(SequenceTrack_Create(SEQ_TRACK_REAL));
    t->m_subType = subType;
    t->m_interpolation = 1;
    // The keys sit at both ends of the 120-frame sequence, so each head position between them
    // needs an interpolated value instead of a key's own. Each keyframe gets a map of its own with
    // a single key on channel 0.
    for (auto [frame, value] : {std::pair<float, float>{0.0f, a}, {120.0f, b}}) {
        auto* map = new KeyChannelMap(1);
        auto* key = new CRealTrackKey();
        key->m_channel = 0;
        key->m_value = value;
        map->Insert(0, key);
        t->GetKeyframeStore()->AddKeyframe(frame, 1.0f, false, false, map);
    }
    return t;
}

// 200 playing instances of a sequence of 10 graphic tracks, each driven by a position and a rotation track with
// two keys, evaluated once per frame at a moving head (the evaluation of one frame; drawing is not included).
void Sequence_Evaluate200Instances(benchmark::State& state)
{
    HeapReset_Start();
    auto* sequence = new CSequence();
    sequence->m_length = 120.0f;
    sequence->m_loopmode = SEQ_LOOP_LOOP;
    // Instances name their sequence by its table index, so it has to be in the table before
    // m_index is copied into them below.
    Sequence_AddToTable(sequence);
    for (int i = 0; i < 10; ++i) {
        CSequenceBaseTrack* g = SequenceTrack_Create(SEQ_TRACK_GRAPHIC);
        // The end value differs from track to track (103 for i = 3), so the ten graphics do not
        // all move alike.
        g->PushSubTrackFront(SeqBenchRealTrack(14, 0.0f, 100.0f + i));
        g->PushSubTrackFront(SeqBenchRealTrack(8, 0.0f, 360.0f));
        sequence->PushTrackFront(g);
    }
    std::vector<CSequenceInstance*> instances;
    for (int i = 0; i < 200; ++i) {
        CSequenceInstance* instance = SequenceInstance_Create();
        instance->m_sequence = sequence->m_index;
        instances.push_back(instance);
    }
    float head = 0.0f;
    for (auto _ : state) {
        // The head advances by half a frame and wraps before it reaches the length: 119.5 + 0.5
        // gives 0. One loop therefore has 240 positions, half of them between whole frames.
        head = head + 0.5f >= 120.0f ? 0.0f : head + 0.5f;
        for (CSequenceInstance* instance : instances) {
            // The evaluation receives the matrix through a plain pointer and may change it, so
            // each instance starts from a fresh identity.
            Matrix44 m = Matrix44::Identity();
            Sequence_EvaluateTracks(nullptr, sequence, instance, &instance->m_rootNode, instance, &m, nullptr,
                                    sequence->m_firstTrack, head, head - 0.5f, 1.0f, false);
        }
        benchmark::DoNotOptimize(instances[0]->m_rootNode->m_posx);
    }
    // An item is one instance in one frame, which stands for 10 graphic tracks with 20 parameter
    // tracks.
    state.SetItemsProcessed(state.iterations() * 200);
    HeapFixture_FreeEverything();
    GC_ResetHeap();
}
BENCHMARK(Sequence_Evaluate200Instances)->Unit(benchmark::kMicrosecond);

// One frame of 200 sequence elements on a layer, each playing a sequence of 10 graphic tracks (a 16 x 16 sprite
// each, moved and turned by a position and a rotation track with two keys): every instance evaluated at the
// moving head, then every element drawn into the recording device and the batch submitted.
void Sequence_EvaluateAndDraw200Instances(benchmark::State& state)
{
    HeapReset_Start();
    BenchRecordingFrame frame;
    if (!frame.Ok()) {
        state.SkipWithError("device did not start");
        return;
    }
    Graphics_ResetDrawState();
    Graphics_SetDefaultView(0, 0, 640, 480, 0);
    Graphics_DirtyCullRect();
    std::vector<uint32_t> pixels(16 * 16, 0xFF3366FFu);
    const int32_t sprite = Sprite_AddFromPixels(pixels.data(), 16, 16, 1, false, false, 8, 8);

    auto* sequence = new CSequence();
    sequence->m_length = 120.0f;
    sequence->m_loopmode = SEQ_LOOP_LOOP;
    Sequence_AddToTable(sequence);
    for (int i = 0; i < 10; ++i) {
        CSequenceBaseTrack* g = SequenceTrack_Create(SEQ_TRACK_GRAPHIC);
        auto* map = new KeyChannelMap(1);
        auto* key = new CGraphicTrackKey();
        key->m_channel = 0;
        key->m_spriteIndex = sprite;
        map->Insert(0, key);
        // The key starts at 0 and lasts 120 frames, the whole sequence, so the sprite is present
        // at each head position and the drawing load stays even.
        g->GetKeyframeStore()->AddKeyframe(0.0f, 120.0f, false, false, map);
        g->PushSubTrackFront(SeqBenchRealTrack(14, 0.0f, 100.0f + i));
        g->PushSubTrackFront(SeqBenchRealTrack(8, 0.0f, 360.0f));
        sequence->PushTrackFront(g);
    }
    Layer_Init();
    auto* room = new CRoomLayers();
    CRoomLayer* layer = Layer_Create(room, 0, "sequences");
    std::vector<CSequenceInstance*> instances;
    std::vector<CLayerSequenceElement*> elements;
    for (int i = 0; i < 200; ++i) {
        CSequenceInstance* instance = SequenceInstance_Create();
        instance->m_sequence = sequence->m_index;
        instances.push_back(instance);
        // The element refers to its sequence and instance by index. The two vectors are filled in
        // step, and the evaluation below relies on elements[i] belonging to instances[i].
        CLayerSequenceElement* e = Layer_NewSequenceElement();
        e->m_sequenceIndex = sequence->m_index;
        e->m_instanceIndex = instance->m_index;
        // The multipliers scatter the elements, while the remainders keep their origins inside the
        // 640 x 480 view: x stays within 20 to 619 and y within 20 to 459. Element 17 is at (49,
        // 41).
        e->m_x = static_cast<float>(20 + (i * 37) % 600);
        e->m_y = static_cast<float>(20 + (i * 53) % 440);
        Layer_AddElement(room, layer, e, false);
        elements.push_back(e);
    }
    const int32_t cull[4] = {0, 0, 640, 480};
    platform::gfx::RecordingDevice* device = frame.Device();
    float head = 0.0f;
    int64_t frames = 0, lastDrawVertices = 0;
    for (auto _ : state) {
        head = head + 0.5f >= 120.0f ? 0.0f : head + 0.5f;
        for (size_t i = 0; i < instances.size(); ++i) {
            CSequenceInstance* instance = instances[i];
            // The old head must be saved before the next line overwrites it.
            instance->m_previousHeadPosition = instance->m_headPosition;
            instance->m_headPosition = head;
            Matrix44 m = Matrix44::Identity();
            Sequence_EvaluateTracks(elements[i], sequence, instance, &instance->m_rootNode, instance, &m, nullptr,
                                    sequence->m_firstTrack, head, head - 0.5f, 1.0f, false);
        }
        // Drawing follows the evaluation of all instances, so each element is drawn with the
        // values of this head position.
        for (CLayerSequenceElement* e : elements)
            Layer_DrawSequenceElement(cull, layer, e);
        // Sprites still waiting in the batch have no recorded call yet, so the flush has to come
        // before the count.
        VertexBuilder_Flush();
        lastDrawVertices = 0;
        for (const auto& call : device->Calls())
            if (call.name == "Draw") lastDrawVertices += static_cast<int64_t>(call.args[0]);
        // Without this the record would grow with each pass, and the count above would add up
        // earlier passes too.
        device->ClearCalls();
        // The frame is turned over on every 256th pass alone, so its cost is spread thinly over
        // the measured passes.
        if ((++frames & 0xFF) == 0) BenchRecordingFrame::NextFrame();
    }
    state.SetItemsProcessed(state.iterations() * 200);
    // With nothing culled this is 200 * 10 * 6 = 12,000; a lower number means that some sprites
    // were not drawn.
    state.counters["vertices"] = static_cast<double>(lastDrawVertices); // of the last frame: 6 per sprite
    // The layer's contents go before the room that holds them, and the sprites while the device
    // still runs.
    Layer_ClearRoomLayers(room);
    delete room;
    Sprite_FreeAll();
    // Called by hand because the destructor would run after the heap below is freed; its later
    // call then does nothing.
    frame.End();
    HeapFixture_FreeEverything();
    GC_ResetHeap();
}
BENCHMARK(Sequence_EvaluateAndDraw200Instances)->Unit(benchmark::kMicrosecond);

} // namespace
