// Drawing a sequence element on its layer: the tree of evaluated nodes walked in parallel with the tracks, each
// node's matrix multiplied onto the world matrix; graphic tracks draw the sprite of their key, sequence tracks
// draw the nested sequence at its local head, instance tracks draw the instances they drive, and clip-mask tracks
// mask their subject through the stencil.
#include "sequence/SequenceDrawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CInstance.h"
#include "graphics/Sprite.h"
#include "graphics/SpriteTable.h"
#include "graphics/TexturePageQuads.h"
#include "render/MatrixStore.h"
#include "render/RenderStateManager.h"
#include "render/TexturePageEntry.h"
#include "room/LayerDrawing.h"
#include "room/Layers.h"
#include "sequence/SequenceInstance.h"
#include "sequence/SpriteSequences.h"

namespace {

// ---------------------------------------------------------------- the stencil state of clip masks

constexpr uint32_t kStencilUnchanged = 0xCAFEBABE;
// The nine render states a clip mask sets, in block order.
constexpr int kStencilBlockStates[9] = {RS_StencilRef,       RS_StencilEnable,   RS_StencilFunc,
                                        RS_StencilPass,      RS_ColorWriteEnable, RS_ZWriteEnable,
                                        RS_AlphaTestEnable,  RS_AlphaRef,        RS_AlphaFunc};
enum StencilBlockSlot
{
    SB_REF,
    SB_ENABLE,
    SB_FUNC,
    SB_PASS,
    SB_COLOURWRITE,
    SB_ZWRITE,
    SB_ALPHATEST,
    SB_ALPHAREF,
    SB_ALPHAFUNC
};

struct StencilStateBlock
{
    uint32_t values[9];

    static StencilStateBlock Unchanged()
    {
        StencilStateBlock b;
        std::fill(std::begin(b.values), std::end(b.values), kStencilUnchanged);
        return b;
    }
    static StencilStateBlock Current()
    {
        StencilStateBlock b;
        for (int i = 0; i < 9; ++i)
            b.values[i] = RenderStateManager::GetRenderState(static_cast<uint32_t>(kStencilBlockStates[i]));
        return b;
    }
    void Restore() const
    {
        for (int i = 0; i < 9; ++i)
            if (values[i] != kStencilUnchanged) RenderStateManager::SetRenderState(kStencilBlockStates[i], values[i]);
    }
};

// The clip masks being drawn, outermost first: each entry holds the nine states in force when that clip mask
// began, so that its end gives the enclosing clip mask (or the drawing around the outermost) its states back.
std::vector<StencilStateBlock> g_clipMaskNesting;
StencilStateBlock g_clipMaskSaved = StencilStateBlock::Unchanged();

// Pushes and pops of the track stack, undone also when drawing unwinds.
struct SeqDrawPush
{
    explicit SeqDrawPush(CSequenceBaseClass* object) { SequenceTrackStack_Push(object); }
    ~SeqDrawPush() { SequenceTrackStack_Pop(); }
    SeqDrawPush(const SeqDrawPush&) = delete;
    SeqDrawPush& operator=(const SeqDrawPush&) = delete;
};

// The world matrix, put back when the scope ends.
struct SeqWorldScope
{
    SeqWorldScope() { GR_GetMatrix(MATRIX_WORLD, &saved); }
    ~SeqWorldScope() { GR_SetMatrix(MATRIX_WORLD, saved); }
    SeqWorldScope(const SeqWorldScope&) = delete;
    SeqWorldScope& operator=(const SeqWorldScope&) = delete;
    Matrix44 saved;
};

// Nested sequences deeper than this are not drawn (a sequence that contains itself would nest without end).
constexpr int kSeqDrawMaxNesting = 32;

// The world matrix of the device is left as it is while a sequence is drawn: the matrices of the tracks are
// multiplied up here (`world`, from a track's space to the space of the device's world matrix) and quads are
// placed with them, so that all sprites of all sequences go into one batch. Only sprites that are not plain
// quads (vector, nine-slice and skeleton sprites) get the product set as the device's world matrix.
struct SeqDrawContext
{
    const int32_t* cull;
    CRoomLayer* layer;
    CLayerSequenceElement* element;
    int depth;
    Matrix44 base; // the device's world matrix when the element's drawing began
};

Matrix44 SeqTimes(const Matrix44& a, const Matrix44& b)
{
    Matrix44 out;
    Matrix44_Multiply(&out, a, b);
    return out;
}

void DrawTracks(const SeqDrawContext& c, const Matrix44& world, TrackEvalNode* node, float head, float previousHead,
                float direction, CSequenceBaseTrack* first, CSequence* sequence);
void DrawSequence(const SeqDrawContext& c, const Matrix44& world, TrackEvalNode* node, float head,
                  float previousHead, float direction, CSequence* sequence, bool nested);

void DrawGraphicTrack(const SeqDrawContext& c, const Matrix44& world, TrackEvalNode* node, CSequenceBaseTrack* track,
                      float head, float previousHead, CSequence* sequence)
{
    CKeyFrameStore* store = track->GetResolvedKeyframeStore();
    const int32_t k = KeyFrameStore_FindKeyAt(store, head, sequence->m_length);
    if (k < 0) return;
    const Keyframe* key = store->At(k);
    const auto* data = static_cast<const CGraphicTrackKey*>(key->FirstKey());
    if (data == nullptr || data->m_keyKind != SEQ_KEY_GRAPHIC || !Sprite_Exists(data->m_spriteIndex)) return;
    CSprite* sprite = Sprite_Get(data->m_spriteIndex);
    float keyLength = key->m_length;
    if (key->m_stretch)
        keyLength = k + 1 < store->GetKeyframeCount() ? store->At(k + 1)->m_frame - key->m_frame : 3.4028235e38f;
    const int32_t frame = SequenceGraphic_Frame(sprite, node, key, keyLength, head, sequence, previousHead);
    if (frame < 0) return; // the sprite's own sequence shows no frame here

    // Colour: the element's blend times the node's multiply plus add colour, per channel.
    const uint32_t blend = c.element->m_blend;
    uint32_t colour = 0;
    for (int i = 0; i < 3; ++i) {
        const float channel = static_cast<float>((blend >> (8 * i)) & 0xFFu);
        const float v = channel * (node->m_colorMultiply[i] + node->m_colorAdd[i]);
        colour |= static_cast<uint32_t>(std::min(std::max(v, 0.0f), 255.0f)) << (8 * i);
    }
    const float alpha =
        std::min(std::max((node->m_colorMultiply[3] + node->m_colorAdd[3]) * c.element->m_alpha, 0.0f), 1.0f);

    float xs = 1.0f, ys = 1.0f;
    float ox = static_cast<float>(sprite->m_xorigin), oy = static_cast<float>(sprite->m_yorigin);
    Matrix44 placed = world;
    const bool nineSlice = sprite->NineSliceEnabled();
    if (nineSlice) {
        const float* m = node->m_matrix.m;
        const float ax = std::sqrt(m[0] * m[0] + m[1] * m[1]), ay = std::sqrt(m[4] * m[4] + m[5] * m[5]);
        if (ax < 0.999f || ax > 1.001f || ay < 0.999f || ay > 1.001f) {
            xs = ax;
            ys = ay;
            ox *= xs;
            oy *= ys;
            // The nine-slice is drawn at its real size: the matrix loses the node's scale.
            for (int i = 0; i < 4; ++i) {
                if (ax != 0.0f) placed.m[i] /= ax;
                if (ay != 0.0f) placed.m[4 + i] /= ay;
            }
        }
    }
    if ((node->m_overrides & 0x10) != 0) {
        xs = sprite->m_width > 0 ? node->m_width / static_cast<float>(sprite->m_width) : 1.0f;
        ox *= xs;
    }
    if ((node->m_overrides & 0x20) != 0) {
        ys = sprite->m_height > 0 ? node->m_height / static_cast<float>(sprite->m_height) : 1.0f;
        oy *= ys;
    }
    const float x = ox + c.layer->m_x, y = oy + c.layer->m_y;
    TexturePageEntry* entry = sprite->m_kind == SPRITE_BITMAP && !nineSlice && sprite->m_frameCount > 0
                                  ? sprite->FrameEntry(frame)
                                  : nullptr;
    if (entry == nullptr) {
        // Not a plain quad: drawn by the sprite under the product matrix.
        SeqWorldScope saved;
        GR_SetMatrix(MATRIX_WORLD, SeqTimes(placed, c.base));
        sprite->Draw(static_cast<float>(frame), x, y, xs, ys, 0.0f, colour, alpha);
        return;
    }
    // The frame's quad as the sprite would place it at (x, y), its trimmed part where the page holds less.
    const float fullW = entry->fullWidth > 0 ? entry->fullWidth : static_cast<float>(sprite->m_width);
    const float fullH = entry->fullHeight > 0 ? entry->fullHeight : static_cast<float>(sprite->m_height);
    const float sx = xs * static_cast<float>(sprite->m_width) / fullW, sy = ys * static_cast<float>(sprite->m_height) / fullH;
    const float left = x - static_cast<float>(sprite->m_xorigin) * xs + entry->targetX * sx;
    const float top = y - static_cast<float>(sprite->m_yorigin) * ys + entry->targetY * sy;
    const float right = left + entry->targetWidth * sx, bottom = top + entry->targetHeight * sy;
    const float* m = placed.m;
    auto px = [m](float u, float v) { return u * m[0] + v * m[4] + m[12]; };
    auto py = [m](float u, float v) { return u * m[1] + v * m[5] + m[13]; };
    TPE_DrawPos(entry, px(left, top), py(left, top), px(right, top), py(right, top), px(right, bottom),
                py(right, bottom), px(left, bottom), py(left, bottom), colour, alpha);
}

void DrawSequenceTrack(const SeqDrawContext& c, const Matrix44& world, TrackEvalNode* node, CSequenceBaseTrack* track,
                       float head, float previousHead, float direction, CSequence* sequence)
{
    if (c.depth >= kSeqDrawMaxNesting) return;
    CKeyFrameStore* store = track->GetResolvedKeyframeStore();
    if (store == nullptr) return;
    int32_t first[2], last[2];
    if (!Sequence_FindCrossedTrackKeys(sequence, store, previousHead, head, direction, first, last)) return;
    for (int range = 0; range < 2; ++range) {
        if (first[range] < 0) continue;
        const int32_t step = last[range] >= first[range] ? 1 : -1;
        for (int32_t i = first[range];; i += step) {
            Keyframe* k = store->At(i);
            auto* key = static_cast<CSequenceTrackKey*>(k->FirstKey());
            CSequence* nested =
                key != nullptr && key->m_keyKind == SEQ_KEY_SEQUENCE ? Sequence_Get(key->m_sequence) : nullptr;
            if (nested != nullptr) {
                SeqDrawPush pushKeyframe(k), pushKey(key), pushSequence(nested);
                float span = k->m_length;
                if (k->m_stretch)
                    span = i + 1 < store->GetKeyframeCount() ? store->At(i + 1)->m_frame - k->m_frame
                                                             : sequence->m_length - k->m_frame;
                const float whole = std::trunc(head);
                if (k->m_frame <= whole && whole < k->m_frame + span) {
                    const float hi = k->m_frame + span - 1.0f;
                    float local = std::min(std::max(head, k->m_frame), hi) - k->m_frame;
                    float localPrevious = std::min(std::max(previousHead, k->m_frame), hi) - k->m_frame;
                    float factor = 1.0f;
                    if (sequence->m_playbackSpeed != 0.0f) {
                        factor = nested->m_playbackSpeed;
                        if (sequence->m_playbackSpeedType == 0) factor /= sequence->m_playbackSpeed;
                    }
                    if ((node->m_overrides & 0x04) != 0) factor *= node->m_imageSpeed;
                    local *= factor;
                    localPrevious *= factor;
                    float localDirection = head < previousHead ? -1.0f : 1.0f;
                    bool finished = false, wrapped = false;
                    Sequence_ApplyLoopMode(nested, &local, &localDirection, &finished, &wrapped);
                    SeqDrawContext inner = c;
                    inner.depth = c.depth + 1;
                    DrawSequence(inner, world, node->m_activeTracks, local, localPrevious, localDirection, nested,
                                 true);
                }
            }
            if (i == last[range]) break;
        }
    }
}

// The instances of the key at the head, drawn as the layer would draw them (they hold their own positions).
void DrawInstanceTrack(const SeqDrawContext& c, CSequenceBaseTrack* track, float head, CSequence* sequence)
{
    CKeyFrameStore* store = track->GetResolvedKeyframeStore();
    const int32_t k = KeyFrameStore_FindKeyAt(store, head, sequence->m_length);
    if (k < 0) return;
    CSequenceInstance* instance = SequenceInstance_Get(c.element->m_instanceIndex);
    if (instance == nullptr) return;
    Keyframe* keyframe = store->At(k);
    SeqDrawPush pushKeyframe(keyframe);
    SeqWorldScope world;
    GR_SetMatrix(MATRIX_WORLD, Matrix44::Identity());
    for (auto& e : *keyframe->m_channels) {
        if (e.value == nullptr) continue;
        SeqDrawPush pushKey(e.value);
        const SequenceInstanceRecord* record = instance->m_instanceMap.FindCurrent();
        CInstance* shown = record != nullptr && record->instanceId >= 0 ? CInstance_FindById(record->instanceId) : nullptr;
        if (shown == nullptr || !shown->Has(INSTANCE_VISIBLE) || shown->Has(INSTANCE_DOOMED) ||
            shown->Has(INSTANCE_DEACTIVATED))
            continue;
        Draw_Instance(shown);
    }
}

// The sub-track of a kind and its node (the nodes run in parallel with the drawn tracks).
void FindClipPart(CSequenceBaseTrack* first, TrackEvalNode* node, int32_t type, CSequenceBaseTrack** track,
                  TrackEvalNode** partNode)
{
    *track = nullptr;
    *partNode = nullptr;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->m_next) {
        const bool parameter = t->m_type >= SEQ_TRACK_REAL && t->m_type <= SEQ_TRACK_STRING;
        if (parameter || !t->IsEnabled()) continue;
        if (t->m_type == type && *track == nullptr) {
            *track = t;
            *partNode = node;
        }
        if (node != nullptr) node = node->m_next;
    }
}

void DrawClipMaskTrack(const SeqDrawContext& c, const Matrix44& world, TrackEvalNode* node, CSequenceBaseTrack* track,
                       float head, float previousHead, float direction, CSequence* sequence)
{
    CSequenceBaseTrack *mask, *subject;
    TrackEvalNode *maskNode, *subjectNode;
    FindClipPart(track->m_firstSubTrack, node->m_activeTracks, SEQ_TRACK_CLIPMASK_MASK, &mask, &maskNode);
    FindClipPart(track->m_firstSubTrack, node->m_activeTracks, SEQ_TRACK_CLIPMASK_SUBJECT, &subject, &subjectNode);

    if (g_clipMaskNesting.empty()) {
        g_clipMaskSaved = StencilStateBlock::Current();
        RenderStateManager::SetRenderState(RS_StencilEnable, 1);
    }
    g_clipMaskNesting.push_back(StencilStateBlock::Current());
    const uint32_t level = static_cast<uint32_t>(g_clipMaskNesting.size());
    const bool outermost = level < 2;
    const bool alphaTestWasOff = g_clipMaskSaved.values[SB_ALPHATEST] == 0;
    struct EndClipMask
    {
        ~EndClipMask()
        {
            // The states in force when this clip mask began: the enclosing clip mask's subject pass, or the
            // drawing around the outermost clip mask.
            const StencilStateBlock previous = g_clipMaskNesting.back();
            g_clipMaskNesting.pop_back();
            previous.Restore();
            if (g_clipMaskNesting.empty()) g_clipMaskSaved.Restore();
        }
    } end;

    StencilStateBlock maskPass = StencilStateBlock::Unchanged();
    maskPass.values[SB_REF] = level;
    maskPass.values[SB_FUNC] = 5;
    maskPass.values[SB_PASS] = 3;
    maskPass.values[SB_COLOURWRITE] = 0;
    maskPass.values[SB_ZWRITE] = 0;
    maskPass.Restore();
    if (alphaTestWasOff) {
        // Only pixels with some alpha write the mask.
        RenderStateManager::SetRenderState(RS_AlphaTestEnable, 1);
        RenderStateManager::SetRenderState(RS_AlphaRef, 0);
        RenderStateManager::SetRenderState(RS_AlphaFunc, 5);
    }
    auto drawPart = [&](CSequenceBaseTrack* part, TrackEvalNode* partNode) {
        if (part == nullptr) return;
        SeqDrawPush push(part);
        if (partNode != nullptr)
            DrawTracks(c, SeqTimes(partNode->m_matrix, world), partNode->m_activeTracks, head, previousHead,
                       direction, part->m_firstSubTrack, sequence);
    };
    drawPart(mask, maskNode);

    RenderStateManager::SetRenderState(RS_StencilPass, 7);
    RenderStateManager::SetRenderState(RS_StencilFunc, outermost ? 4 : 3);
    RenderStateManager::SetRenderState(RS_ColorWriteEnable, outermost ? g_clipMaskSaved.values[SB_COLOURWRITE] : 0);
    RenderStateManager::SetRenderState(RS_ZWriteEnable, outermost ? g_clipMaskSaved.values[SB_ZWRITE] : 0);
    if (alphaTestWasOff) {
        RenderStateManager::SetRenderState(RS_AlphaTestEnable, 0);
        RenderStateManager::SetRenderState(RS_AlphaRef, g_clipMaskSaved.values[SB_ALPHAREF]);
        RenderStateManager::SetRenderState(RS_AlphaFunc, g_clipMaskSaved.values[SB_ALPHAFUNC]);
    }
    drawPart(subject, subjectNode);

    // The mask drawn again clears its stencil marks.
    if (alphaTestWasOff) {
        RenderStateManager::SetRenderState(RS_AlphaTestEnable, 1);
        RenderStateManager::SetRenderState(RS_AlphaRef, 0);
        RenderStateManager::SetRenderState(RS_AlphaFunc, 5);
    }
    RenderStateManager::SetRenderState(RS_StencilPass, 2);
    RenderStateManager::SetRenderState(RS_StencilFunc, 3);
    RenderStateManager::SetRenderState(RS_ColorWriteEnable, 0);
    RenderStateManager::SetRenderState(RS_ZWriteEnable, 0);
    drawPart(mask, maskNode);
}

void DrawTracks(const SeqDrawContext& c, const Matrix44& world, TrackEvalNode* node, float head, float previousHead,
                float direction, CSequenceBaseTrack* first, CSequence* sequence)
{
    for (CSequenceBaseTrack* track = first; track != nullptr; track = track->m_next) {
        const bool parameter = track->m_type >= SEQ_TRACK_REAL && track->m_type <= SEQ_TRACK_STRING;
        if (parameter || !track->IsEnabled()) continue; // no node of their own
        if (track->IsVisible()) {
            SeqDrawPush push(track);
            const bool clipPart = track->m_type == SEQ_TRACK_CLIPMASK_MASK || track->m_type == SEQ_TRACK_CLIPMASK_SUBJECT;
            if (!clipPart && node != nullptr) {
                const Matrix44 w = SeqTimes(node->m_matrix, world);
                switch (track->m_type) {
                case SEQ_TRACK_GRAPHIC: DrawGraphicTrack(c, w, node, track, head, previousHead, sequence); break;
                case SEQ_TRACK_SEQUENCE:
                    DrawSequenceTrack(c, w, node, track, head, previousHead, direction, sequence);
                    break;
                case SEQ_TRACK_CLIPMASK:
                    DrawClipMaskTrack(c, w, node, track, head, previousHead, direction, sequence);
                    break;
                case SEQ_TRACK_INSTANCE: DrawInstanceTrack(c, track, head, sequence); break;
                default: break;
                }
                // A sequence track's child nodes belong to the nested sequence (a clip mask's parts are passed
                // over here: the clip mask drew them).
                if (track->m_type != SEQ_TRACK_SEQUENCE)
                    DrawTracks(c, w, node->m_activeTracks, head, previousHead, direction, track->m_firstSubTrack,
                               sequence);
            }
        }
        if (node != nullptr) node = node->m_next;
    }
}

void DrawSequence(const SeqDrawContext& c, const Matrix44& world, TrackEvalNode* node, float head,
                  float previousHead, float direction, CSequence* sequence, bool nested)
{
    if (sequence == nullptr) return;
    if (!nested && (sequence->m_xorigin != 0.0f || sequence->m_yorigin != 0.0f)) {
        Matrix44 shift = Matrix44::Identity();
        shift.m[12] = -sequence->m_xorigin;
        shift.m[13] = -sequence->m_yorigin;
        DrawTracks(c, SeqTimes(shift, world), node, head, previousHead, direction, sequence->m_firstTrack, sequence);
        return;
    }
    DrawTracks(c, world, node, head, previousHead, direction, sequence->m_firstTrack, sequence);
}

} // namespace

int32_t SequenceGraphic_Frame(const CSprite* sprite, const TrackEvalNode* node, const Keyframe* key, float keyLength,
                              float head, const CSequence* sequence, float previousHead)
{
    const int32_t frames = sprite->m_frameCount;
    if (frames < 2) return 0;
    const float t = std::min(std::max(head, key->m_frame), key->m_frame + keyLength) - key->m_frame;
    const CSequence* own = sprite->m_sequence;
    float w;
    if (own != nullptr) {
        w = SpriteSequence_PlayRate(own, sequence);
    } else {
        w = sprite->m_playbackSpeed != 0.0f ? sprite->m_playbackSpeed : 1.0f;
        if (sprite->m_playbackSpeedType == 0 && sequence->m_playbackSpeed != 0.0f) w /= sequence->m_playbackSpeed;
    }
    float position = w * t;
    if ((node->m_overrides & 0x04) != 0 && node->m_imageSpeed >= 0.0f) position = w * node->m_imageSpeed;
    if ((node->m_overrides & 0x08) != 0) {
        const int32_t i = static_cast<int32_t>(node->m_imageIndex);
        return std::min(std::max(i, 0), frames - 1);
    }
    if (own != nullptr) {
        float direction = previousHead > head ? -1.0f : 1.0f;
        bool finished = false, wrapped = false;
        Sequence_ApplyLoopMode(own, &position, &direction, &finished, &wrapped);
        if (SpriteSequence_KeyedFramesTrack(own) == nullptr) return 0;
        return static_cast<int32_t>(SpriteSequence_KeyImageAt(own, position));
    }
    int64_t frame = static_cast<int64_t>(std::trunc(position)) % frames;
    if (frame < 0) frame += frames;
    return static_cast<int32_t>(frame);
}

void Layer_DrawSequenceElement(const int32_t cull[4], CRoomLayer* layer, CLayerSequenceElement* element)
{
    if (element == nullptr || layer == nullptr) return;
    CSequenceInstance* instance = SequenceInstance_Get(element->m_instanceIndex);
    if (instance == nullptr || instance->m_rootNode == nullptr) return;
    CSequence* sequence = Sequence_Get(instance->m_sequence);
    if (sequence == nullptr) return;
    SeqDrawContext c{cull, layer, element, 0, Matrix44::Identity()};
    GR_GetMatrix(MATRIX_WORLD, &c.base);
    Matrix44 world = Matrix44::Identity();
    const bool transformed = element->m_x != 0.0f || element->m_y != 0.0f || element->m_angle != 0.0f ||
                             element->m_xscale != 1.0f || element->m_yscale != 1.0f;
    if (transformed)
        TrackEvalNode_BuildLocalMatrix(&world, element->m_x, element->m_y, element->m_xscale, element->m_yscale,
                                       element->m_angle, 0.0f, 0.0f);
    SeqDrawPush push(sequence);
    DrawSequence(c, world, instance->m_rootNode, instance->m_headPosition, instance->m_previousHeadPosition,
                 instance->m_headDirection, sequence, false);
}
