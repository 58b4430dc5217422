/*
 * Runs the registration routines of the runner's subsystems in one straight sequence. Nothing is
 * skipped by a setting and no result is tested here, so the sequence of calls is the same in each
 * run. Since function ids follow that sequence, a call inserted in the middle shifts the ids of
 * what is registered after it, while one added after the last call leaves the earlier ids alone.
 */
#include "runner/RegisterBuiltins.h"

#include "audio/AudioBuiltins.h"
#include "core/Console.h"
#include "extension/DeviceBuiltins.h"
#include "extension/PlatformStubs.h"
#include "extension/SteamBuiltins.h"
#include "graphics/AssetDrawingBuiltins.h"
#include "graphics/GifBuiltins.h"
#include "graphics/GraphicsBuiltins.h"
#include "graphics/SurfaceBuiltins.h"
#include "graphics/WindowBuiltins.h"
#include "input/GamepadBuiltins.h"
#include "input/InputBuiltins.h"
#include "io/BufferBuiltins.h"
#include "io/DataBuiltins.h"
#include "io/FileBuiltins.h"
#include "io/HighScore.h"
#include "io/HttpBuiltins.h"
#include "io/IniBuiltins.h"
#include "io/NetworkBuiltins.h"
#include "library/DsBuiltins.h"
#include "library/LibraryBuiltins.h"
#include "particles/ParticleBuiltins.h"
#include "physics/PhysicsBuiltins.h"
#include "render/GpuStateBuiltins.h"
#include "render/ShaderBuiltins.h"
#include "render/VertexBufferBuiltins.h"
#include "render/VertexFormatBuiltins.h"
#include "room/LayerBuiltins.h"
#include "runner/GameBuiltins.h"
#include "runner/PathBuiltins.h"
#include "sequence/AssetBuiltins.h"
#include "sequence/RoomObjectBuiltins.h"
#include "sequence/SequenceBuiltins.h"
#include "sequence/TimeLineBuiltins.h"

// The registration groups in their fixed order (a game's function ids follow it); the Action group has no
// built-ins of its own and only logs its label.
void Runner_RegisterBuiltins()
{
    // Only the last label ends with a line break, so the labels are written to run on as one line.
    // When start-up stops in here, the last label shown tells which group was being registered.
    DebugConsole->Output("HighScore..");
    HighScore_Load();
    DebugConsole->Output("Game..");
    InitGameFunctions();
    DebugConsole->Output("Math..");
    InitMathFunctions();
    DebugConsole->Output("Graphic..");
    InitShapeFunctions();
    InitSurfaceFunctions();
    InitWindowFunctions();
    InitGraphicsAssetFunctions();
    DebugConsole->Output("Action..");
    DebugConsole->Output("File..");
    InitFileFunctions();
    InitIniFunctions();
    InitDataFileFunctions();
    InitHttpFunctions();
    InitBufferAsyncFunctions();
    DebugConsole->Output("Resource..");
    // Eight routines share the Resource label. Their order counts as much as that of the labels:
    // swapping two of them would renumber their functions.
    InitPathFunctions();
    InitSpriteFontResourceFunctions();
    InitScriptResourceFunctions();
    InitTimeLineFunctions();
    InitRoomObjectResourceFunctions();
    InitAssetQueryFunctions();
    InitSequenceResourceFunctions();
    InitAssetTagFunctions();
    DebugConsole->Output("Interaction..");
    InitInteractionFunctions();
    DebugConsole->Output("3D..");
    Init3DFunctions();
    DebugConsole->Output("Particle..");
    InitParticleFunctions();
    DebugConsole->Output("Misc..");
    InitMiscFunctions();
    BindWindowServiceFunctions();
    BindGifFunctions();
    DebugConsole->Output("DS..");
    InitDSFunctions();
    DebugConsole->Output("Sound..");
    InitSoundFunctions();
    DebugConsole->Output("Physics..");
    InitPhysicsFunctions();
    DebugConsole->Output("Gamepad..");
    InitGamepadFunctions();
    DebugConsole->Output("Buffers..");
    InitVertexBufferFunctions();
    InitBufferFunctions();
    DebugConsole->Output("Networking..");
    InitNetworkFunctions();
    DebugConsole->Output("Shaders..");
    // Four routines run under this label, InitSteamFunctions among them, so a log that ends at
    // Shaders can mean any of the four.
    InitShaderFunctions();
    InitVertexFormatFunctions();
    InitPushFunctions();
    InitSteamFunctions();
    DebugConsole->Output("Zubo..");
    InitZuboFunctions();
    // The layer functions are registered in two parts with the tileset functions between them.
    // Joining the two parts would move the ids of the tileset functions.
    InitLayerFunctions();
    InitTilesetTextureFunctions();
    InitLayerFunctionsAfterTilesets();
    InitStoreFunctions();
    DebugConsole->Output("Fini\n");
}
