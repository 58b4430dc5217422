// Drawing of sequence elements on their layers (called by room drawing through its services).
#pragma once

#include <cstdint>

class CRoomLayer;
class CSequence;
class CSprite;
class Keyframe;
class TrackEvalNode;
struct CLayerSequenceElement;

// Draws the element's running instance: nothing without an instance that has evaluated nodes or without its
// sequence. The world matrix and the track stack are as before afterwards.
void Layer_DrawSequenceElement(const int32_t cull[4], CRoomLayer* layer, CLayerSequenceElement* element);

// The frame a graphic key shows at the head: frame 0 for sprites of fewer than two frames; the node's image index
// (clamped) when it overrides it; else the sprite's speed times the time into the key (or times the node's image
// speed when it overrides that), wrapped into the frames. A sprite with a sequence of its own plays that
// sequence instead: the position is folded by its loop mode (moving backward when the head went back) and the
// frame is the image of its frames-track key there (-1, nothing drawn, when no key holds it; 0 without keys).
int32_t SequenceGraphic_Frame(const CSprite* sprite, const TrackEvalNode* node, const Keyframe* key, float keyLength,
                              float head, const CSequence* sequence, float previousHead);
