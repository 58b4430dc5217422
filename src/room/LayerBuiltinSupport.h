// Shared helpers of the layer, element, tilemap and tile built-ins: results, argument-count checks, and the
// three rules by which they find their room, layer and element.
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "room/Layers.h"
#include "script/BuiltinTable.h"

class CInstance;

void LayerBuiltin_SetReal(RValue& result, double value);
void LayerBuiltin_SetBool(RValue& result, bool value);
void LayerBuiltin_SetInt32(RValue& result, int32_t value);
// A new array of reals.
void LayerBuiltin_SetArray(RValue& result, const int32_t* values, int32_t count);

// Raises "<text>" when argc differs from `count` (or is below it with atLeast); false then (errors silenced).
bool LayerBuiltin_Count(int32_t argc, int32_t count, const char* text);

// Raises "<name>() - wrong number of arguments" when argc differs from `count`; false then (errors silenced).
bool LayerBuiltin_CountNamed(int32_t argc, int32_t count, const char* name);
// The destroy built-ins of elements: result -1, one argument, the element of that id removed from the target
// room (an instance element's instance is kept).
void LayerBuiltin_DestroyElement(RValue& result, int32_t argc, RValue* args, const char* name);
// Rule 2: a string names a layer (ASCII case-insensitive); anything else is a layer id.
CRoomLayer* LayerBuiltin_Layer(CRoomLayers* room, const RValue* args, int index);
// Rule 3: an element id; with a type other than 0, an element of another type counts as not found.
CLayerElement* LayerBuiltin_Element(CRoomLayers* room, const RValue* args, int index, uint32_t type);

// Registers the tilemap, tile and tile-element built-ins (called from InitLayerFunctions and
// InitLayerFunctionsAfterTilesets in their order).
void InitTilemapFunctions();
void InitTilemapFunctionsAfterTilesets();
void InitTileElementFunctions();
void InitTilemapElementFunctions();
void InitSequenceQueryFunction();
void InitLayerElementFunctions();       // background elements
void InitLayerSpriteElementFunctions(); // sprite elements
