#include "runner/StartUp.h"
#include "runner/Splash.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "audio/AudioSystem.h"
#include "core/ArgumentFetch.h"
#include "core/BuiltinVariables.h"
#include "core/CInstance.h"
#include "core/CommandLine.h"
#include "core/Console.h"
#include "core/Crc32.h"
#include "core/GCCollect.h"
#include "core/GCHeap.h"
#include "core/MemoryManager.h"
#include "core/RunTimeError.h"
#include "core/Timing.h"
#include "core/VariableNames.h"
#include "datafile/GeneralInfo.h"
#include "extension/AchievementCache.h"
#include "extension/DeviceBuiltins.h"
#include "extension/Extensions.h"
#include "extension/PauseEvent.h"
#include "extension/PlatformStubs.h"
#include "extension/SteamLibrary.h"
#include "graphics/Background.h"
#include "graphics/GifRecording.h"
#include "graphics/GraphicsServices.h"
#include "graphics/Path.h"
#include "graphics/SkeletonErrors.h"
#include "graphics/SpriteTable.h"
#include "input/Dialogs.h"
#include "input/GamepadMapping.h"
#include "input/InputRecorder.h"
#include "input/InputState.h"
#include "input/InputVariables.h"
#include "input/VirtualKeys.h"
#include "io/AsyncRequests.h"
#include "io/BufferAsync.h"
#include "io/BufferTable.h"
#include "io/Folders.h"
#include "io/GameOptions.h"
#include "io/HighScore.h"
#include "io/HttpClient.h"
#include "io/IoServices.h"
#include "io/OpenFiles.h"
#include "io/SocketTable.h"
#include "library/DsTables.h"
#include "overlay/DebugOverlay.h"
#include "particles/Particles.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsVariables.h"
#include "render/DrawingFlags.h"
#include "render/GRDevice.h"
#include "render/RenderStateManager.h"
#include "render/TextureBlocks.h"
#include "render/WindowOperations.h"
#include "room/CameraBuiltins.h"
#include "room/Cameras.h"
#include "room/CollisionTree.h"
#include "room/EventDispatch.h"
#include "room/EventLists.h"
#include "room/FrameDrawing.h"
#include "room/InstanceOperations.h"
#include "room/InstanceVariables.h"
#include "room/LayerDrawing.h"
#include "room/Layers.h"
#include "room/ObjectTypes.h"
#include "room/Room.h"
#include "room/RoomInstall.h"
#include "room/RoomTable.h"
#include "room/RoomVariables.h"
#include "runner/ErrorReporting.h"
#include "runner/GameCounters.h"
#include "runner/GameData.h"
#include "runner/GameServices.h"
#include "runner/GameStep.h"
#include "runner/GameVariables.h"
#include "runner/Gestures.h"
#include "runner/MainWindow.h"
#include "runner/MotionGrid.h"
#include "runner/RoomControl.h"
#include "runner/RoomFlow.h"
#include "runner/RunState.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinVariableList.h"
#include "script/CodeTable.h"
#include "script/Constants.h"
#include "script/GlobalVariables.h"
#include "script/Interpreter.h"
#include "script/Scripts.h"
#include "sequence/AnimCurve.h"
#include "sequence/SequenceInstance.h"
#include "sequence/SequenceModel.h"
#include "sequence/SequenceServices.h"
#include "sequence/TimeLine.h"

namespace {

// Reports a failed start on the standard error stream and in the log, and marks the pass as failed.
void StartFailed(const char* what, const std::string& detail)
{
    g_RunState.startFailed = true;
    if (detail.empty()) {
        DiagnosticConsole.Output("%s\n", what);
        std::fprintf(stderr, "%s\n", what);
    } else {
        DiagnosticConsole.Output("%s: %s\n", what, detail.c_str());
        std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    }
    std::fflush(stderr);
}

std::time_t g_startTime = 0;

// A failed allocation becomes a script run-time error with the manager's text, after the name of the built-in
// that asked for the memory when there is one.
void AllocationFailed(const char* message, bool)
{
    if (g_CurrentBuiltinName != nullptr)
        VM_ThrowError("%s :: %s", g_CurrentBuiltinName, message);
    else
        VM_ThrowErrorText(message);
}

// Instances that only the collector still holds (stand-ins that ran room creation code or camera scripts, a
// carried instance merged into a kept one) lose their object-type links before the types are freed, so that
// their later release does not reach a freed type.
void DetachRemainingInstances()
{
    GCObjectTable& table = GC_ObjectTable();
    for (int32_t i = 0; i < table.m_capacity; ++i) {
        ZBObjectBase* object = table.m_entries[i];
        if (object == nullptr || object->m_kind != OBJECT_KIND_INSTANCE) continue;
        auto* instance = static_cast<CInstance*>(object);
        instance->m_objectType = nullptr;
        instance->m_previousObjectType = nullptr;
    }
}

// Each area that stands above another installs its routines into the seams of the areas below, ground up (the
// order of the house's floors). Installers hand over routines (and a few switches of the command line) and start
// no module, so they all run before the module starts that use what they fill (the built-in constants take the
// OS constants, the particle module chains its resource counts to the runner's).
void InstallAreaServices()
{
    VM_Install();                // script: the interpreter behind code entries, function objects and exceptions
    IO_InstallServices();        // io: the message box
    Room_InstallServices();      // room: collision tree, instance operations, frame drawing, cameras, layers
    Graphics_InstallServices();  // graphics: sprites, skeletons, texture pages and effects for the areas below
    Extension_InstallServices(); // extension: extension functions, OS constants, native-call callbacks
    Sequence_InstallServices();  // sequence: sequence elements on layers, sequence-backed sprites
    Physics_InstallServices();   // physics: room worlds and instance bodies
    Runner_InstallServices();    // runner: the window's message pump, game loop, error display, saved games
}

// The built-in variables that areas above the registry give their routines, once its table exists.
void ProvideAreaVariables()
{
    InstanceVariables_Provide();
    InputVariables_Provide();
    GameVariables_Provide();
    OS_ProvideVariables();
    RoomVariables_Provide();
    Draw_ProvideVariables();
    GameLoop_ProvideVariables();
    PhysicsVariables_Provide();
}

} // namespace

bool Runner_InitModules()
{
    bool ok = true;
    try {
        // 1. A failed allocation from here on is a script run-time error.
        MemoryManager_SetFailureHook(AllocationFailed);
        // 2. The built-in texture images, the clock, the CRC table.
        TextureBlock_UseBuiltinTable();
        Timing_Init();
        CRC32_InitTable();
        // 3. The memory manager.
        MemoryManager_Init();
        // The areas' seams are filled after the memory manager's start (filling may allocate) and before the
        // module starts below, which use them; the steps themselves keep their own order.
        InstallAreaServices();
        // 4. The module starts, in the start-up's own order where it differs from the floors' (the particle
        // module before the built-in variables and the paths, the camera manager and the rooms last).
        TempFolder_Init();
        Code_Constant_InitBuiltIns();
        Option_SetDefaults();
        Particle_Init();
        // The run state: counters and captions, the Draw events on, no pause pending.
        GameCounters_Reset();
        Graphics_Flags().drawEvents = true;
        Platform_ResetPause();
        Variable_BuiltIn_Init();
        ProvideAreaVariables();
        Path_ResetTable();
        HighScore_Clear();
        Run_ClearPendingLists();
        // The camera manager, the rooms and their layers.
        InitCameraFunctions();
        Room_Init();
        Layer_Init();
        // The remote debugger link, when the program has one: last, because a debugger that launched the game
        // talks to it while it waits for breakpoints, and every module must be up by then.
        if (Runner_DebuggerRoutines().startUp != nullptr) Runner_DebuggerRoutines().startUp();
        ProcessMessages();
    } catch (const ZBQILException& e) {
        ok = false;
        VM_ReportUncaughtException(e.Value());
    }
    return ok;
}

namespace {

// The chunk walk, the preparation and the first room; false (the reason reported) when the load or the
// preparation failed.
bool LoadAndStartGame()
{
    if (!LoadGameData()) {
        DiagnosticConsole.Output("Failed to load the game\n");
        StartFailed("Failed to load the game", GameData_LastError());
        return false;
    }
    GC_StartThread(); // the global object exists now
    Window_SetColour(Options_Get().windowColour);
    GC_SetHeadless(g_CommandLine.headless);
    Variable_InitGlobalVarFlags();
    DebugConsole->Output("PrepareGame()\n");
    bool prepared = false;
    VM_RunReportingUncaught([&prepared] { prepared = PrepareGame(); });
    if (!prepared) {
        StartFailed("Failed to prepare the game", std::string());
        return false;
    }
    DebugConsole->Output("Run_Start\n");
    VM_RunReportingUncaught([] { Run_Start(); });
    Audio_PostSystemStatus();
    return true;
}

} // namespace

bool RunnerStartUp()
{
    DebugConsole->Output("Create Error Form\n");
    // Skeleton errors are counted per pass: the sprites of this pass's data file start from none.
    Skeleton_ResetErrorCount();
    DebugConsole->Output("\n***************************************\n*     Zubo Games Runner v%d.%d(%d)[r%d]    *\n"
                         "***************************************\t \n",
                         1, 0, 999, 32908);
    std::string failedPath;
    GameData_ClearLoadError();
    if (!RunnerLoadGame(failedPath)) {
        if (failedPath.empty() && g_CommandLine.gameFile.empty() && !g_CommandLine.headless) {
            // The open-file dialog was cancelled or could not be shown: the process ends without a second box.
            const std::string beside =
                g_RunState.besideNotBytecode.empty()
                    ? std::string("there is no data.win beside the program")
                    : "the data.win beside the program holds no bytecode (its game's code is compiled into its own "
                      "program)";
            const std::string dialog =
                g_RunState.noDialogReason.empty()
                    ? std::string("none was chosen in the open-file dialog")
                    : "no open-file dialog could be shown to choose one (" + g_RunState.noDialogReason + ")";
            std::fprintf(stderr, "No game file: none was given with -game, %s and %s\n", beside.c_str(),
                         dialog.c_str());
            std::fflush(stdout);
            std::exit(1);
        }
        std::string text = "Unable to find game!!: " + failedPath;
        ShowMessageBox(text.c_str());
        std::fflush(stdout);
        std::exit(1);
    }
    g_startTime = std::time(nullptr);

    DebugConsole->Output("Get Resolution\n");
    const std::vector<uint8_t>& image = g_LoadedGame.image;
    if (!LoadGameHeader(image.data(), static_cast<uint32_t>(image.size())) ||
        !GameData_ChooseWindowSize(image.data(), static_cast<uint32_t>(image.size()))) {
        StartFailed("Failed to load the game", GameData_LastError());
        return false;
    }
    // The save area is known from the project name now: crash reports without "-minidumpdir" go there.
    if (g_RunState.crashHandler) Error_PrepareCrashReport(GetSavePrePend());

    DebugConsole->Output("Create Window\n");
    const GeneralInfo& info = GeneralInfo_Get();
    MainWindowSettings window;
    window.infoFlags = info.infoFlags;
    window.showCursorOption = Option_IsSet(OPTION_SHOW_CURSOR);
    window.altEnterOption = Option_IsSet(OPTION_ALT_ENTER);
    window.displayName = info.displayName != nullptr ? info.displayName : "";
    window.headless = g_CommandLine.headless;
    Window_Configure(window);
    if (!Window_Create(static_cast<int32_t>(info.windowWidth), static_cast<int32_t>(info.windowHeight))) {
        StartFailed("Failed to create the main window", std::string());
        return false;
    }
    // The runner's image table is drawn ahead from here, not from the module start: until the window system is set
    // up the process has one thread, and the C library's locks are then skipped (that set-up reads the input
    // method's compose table a character at a time: several milliseconds more with a second thread running).
    TextureBlock_DrawAhead();

    DebugConsole->Output("Init Graphics\n");
    DebugConsole->Output("GR_D3D_Init()\n");
    if (!GR_D3D_Init(Window_State().window.get(), static_cast<int32_t>(info.windowWidth),
                     static_cast<int32_t>(info.windowHeight), info.infoFlags)) {
        StartFailed("Failed to initialise graphics",
                    "no device and swap chain of " + std::to_string(info.windowWidth) + "x" +
                        std::to_string(info.windowHeight) + " could be made");
        return false;
    }
    DebugConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    DebugConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    DebugConsole->Output("IO Init\n");
    IO_Init();
    VirtualKeys_LoadOptions(Options_Ini());
    DebugConsole->Output("Process Messages\n");
    ProcessMessages();
    DebugConsole->Output("Splash!\n");
    Splash_Show(g_CommandLine.headless);
    DebugConsole->Output("Start Frame\n");
    Start_Frame();
    DebugConsole->Output("Part Create Textures\n");
    Particle_CreateShapeTextures();
    DebugConsole->Output("Debug Init Remote Interface\n");
    Window_UseDisplayFullscreen(true);
    Window_SetCaption(window.displayName.c_str());

    DebugConsole->Output("VM Init\n");
    // No breakpoint of an earlier pass (nor its place in the debugger's poll count) reaches this one's code.
    Debug_ResetBreakpoints();
    // Log lines only, the system's own words: there is no load form, and the work is what follows.
    DebugConsole->Output("Create Load Form\n");
    DebugConsole->Output("Do The Work\n");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    CRC32_InitTable();
    const bool started = LoadAndStartGame();
    // The skeletons that did not load stop the game here, also after a failed load or preparation: one run-time
    // error for all of them, which takes the way of every uncaught error (the error display, then the exit).
    const SkeletonErrorCount& skeletons = Skeleton_ErrorCount();
    if (skeletons.count != 0)
        VM_RunReportingUncaught([&skeletons] {
            VM_ThrowError("Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further "
                          "errors",
                          skeletons.count, skeletons.lastError.c_str());
        });
    return started;
}

bool PrepareGame()
{
    // A failing step shows its message (no dialog under "-headless") and the preparation stops.
    auto fail = [](const char* text) {
        DiagnosticConsole.Output("%s\n", text);
        ShowMessageBox(text);
        return false;
    };
    DebugOverlay_Init();
    DebugOverlay_SetFlags(static_cast<uint32_t>(g_CommandLine.overlayFlags));
    Audio_SetNoAudio(!g_CommandLine.audio);
    Audio_SetEnabled(Option_IsSet(OPTION_AUDIO_GROUPS));
    Audio_Init();
    Run_ResetTiming();
    Game_ResetEndScripts(); // the end scripts run at most once per load of the game data
    DebugConsole->Output("Extension_Prepare() \n");
    if (!Extension_Prepare()) return fail("Failed to prepare extension packages.");
    DebugConsole->Output("Code_Constant_Prepare() \n");
    // The game's macros are the names of the options' constant list, in list order.
    std::vector<const char*> macros;
    for (const OptionConstant& constant : Options_Get().constants)
        macros.push_back(constant.name);
    if (!Code_Constant_Prepare(macros.data(), static_cast<int32_t>(macros.size())))
        return fail("Failed to define the constants.");
    DebugConsole->Output("Script_Prepare() \n");
    if (!Script_PrepareAll()) return fail("Failed to compile the scripts.");
    DebugConsole->Output("TimeLine_Prepare() \n");
    if (!TimeLine_PrepareAll()) return fail("Failed to compile the actions in the time lines.");
    DebugConsole->Output("Object_Prepare() \n");
    if (!Object_Prepare()) return fail("Failed to compile the actions in the objects.");
    DebugConsole->Output("Room_Prepare() \n");
    if (!Room_Prepare()) return fail("Failed to compile the actions in the objects.");
    Audio_PrepareSounds();
    DebugConsole->Output("InitGraphics() \n");
    // The default state is the bottom of the stack: a state left pushed by an earlier pass of the game (or by
    // its scripts) must not pile up under it.
    RenderStateManager::ClearStack();
    RenderStateManager::PushState();
    DebugConsole->Output("Finished PrepareGame() \n");
    return true;
}

void Runner_FreeModules()
{
    try {
        HighScore_Save();
        AchievementCache_Save();
        MotionGrid_FreeAll();
        Steam_Shutdown();
        if (Runner_DebuggerRoutines().shutDown != nullptr) Runner_DebuggerRoutines().shutDown();
        Network_Shutdown();
        IO_End();
        Gesture_Shutdown(); // the posted maps go before the data structures
        InputRecorder_Reset();
        GamepadMapping_FreeDatabase();
        // Before the code table goes: the event records of the object types own code entries.
        DS_FreeAll();
        g_CameraManager.FreeAll();
        Draw_ResetState();
        Layer_ReleaseScriptInstance();
        OpenFiles_Reset();
        BufferAsync_Reset();
        Http_Shutdown(); // the workers are joined before their requests go
        AsyncRequest_FreeAll();
        Dialog_Reset();
        Gif_FreeAll(); // unsaved GIFs with their buffers
        Buffer_FreeAll();
        Room_Free();
        Extension_Free();
        Push_Shutdown();
        GameCounters_Free();
        Run_ClearPersistentInstances();
        CInstance_DeleteAll();
        Run_ClearPendingLists();
        CollisionTree_Free();
        EventLists_Free();
        Joystick_Reset(); // the next game decides again whether it has joystick events
        Instance_FreeSnapshots();
        DetachRemainingInstances();
        Physics_FreeRegistries();
        Object_Free();
        Particle_Shutdown();
        Path_Free();
        // The sequences and curves leave their tables and the object container; the collector frees them.
        SequenceInstance_Shutdown();
        Sequence_Shutdown();
        AnimCurve_Shutdown();
        TimeLine_Free();
        Code_Constant_Free();
        Code_Function_Free();
        Code_Shutdown();
        Code_Variable_Free();
        Script_Free();
        Variable_FreeBuiltIns();
        Audio_Shutdown();
        Graphics_FreeAssets();
        Runner_FreeGameData();
        Graphics_Shutdown();
        Window_UseDisplayFullscreen(false); // turned on by this pass's start-up, with the graphics it drives
        Window_Destroy();
    } catch (const ZBQILException& e) {
        VM_ReportUncaughtException(e.Value());
    }
}

void Runner_SetupRestart()
{
    if (!g_CommandLine.exitFile.empty()) {
        Error_ClearAbort();
        g_RunState.commandLine = "-game \"" + g_CommandLine.exitFile + "\"";
        g_RunState.restart = true;
        g_CommandLine.exitFile.clear();
        SavePrePend_Reset();
        MessageBox_SetCaption("");
    }
}
