/*
 * Exercises the runner's state outside the game's own code: sorting files with @ in their names
 * into folders, the scheduler period with the sleep margin tied to it, and the path of a quit from
 * its posting through the message pump to the end of the main loop. The quit and loop tests work
 * on the global g_RunState and set the fields they depend on before each run.
 */
#include <sys/stat.h>

#include "RunnerFixture.h"
#include "platform/fs/FileSystem.h"

using RunStateTest = RunnerFixture;

TEST_F(RunStateTest, AtFilesMoveIntoTheirFolders)
{
    const std::string d = m_dir + "/moves";
    ASSERT_TRUE(CreateDirectoryRecursive(d));
    WriteTextFile(d + "/levels@world1@map", "m");
    WriteTextFile(d + "/a@b", "ab");
    WriteTextFile(d + "/.hidden@x", "h");
    WriteTextFile(d + "/locked@x", "l");
    chmod((d + "/locked@x").c_str(), 0444);
    ASSERT_TRUE(CreateDirectoryRecursive(d + "/folder@x"));
    WriteTextFile(d + "/..@escape", "e");
    WriteTextFile(d + "/@root", "r");
    WriteTextFile(d + "/trail@", "t");
    WriteTextFile(d + "/plain.txt", "p");
    // Just levels@world1@map and a@b move, each @ becoming a folder separator. The hidden file,
    // the read-only one, the one with a .. part, those with an empty first or last part, and the
    // folder stay where they are.
    EXPECT_EQ(Runner_MoveAtFiles(d), 2);
    EXPECT_EQ(ReadTextFile(d + "/levels/world1/map"), "m");
    EXPECT_EQ(ReadTextFile(d + "/a/b"), "ab");
    for (const char* stays : {"/.hidden@x", "/locked@x", "/..@escape", "/@root", "/trail@", "/plain.txt"})
        EXPECT_TRUE(platform::FileExists(d + stays)) << stays;
    EXPECT_TRUE(platform::DirectoryExists(d + "/folder@x"));
    EXPECT_FALSE(platform::FileExists(d + "/levels@world1@map"));
}

TEST_F(RunStateTest, AtFilesInTheCurrentFolder)
{
    WriteTextFile("x@y", "1");
    EXPECT_EQ(Runner_MoveAtFiles("."), 1);
    EXPECT_EQ(ReadTextFile(m_dir + "/x/y"), "1");
}

TEST_F(RunStateTest, SchedulerResolution)
{
    Timing_SetSleepMargin(10);
    EXPECT_EQ(Scheduler_GetResolution(), -1);
    Scheduler_SetResolution(4);
    EXPECT_EQ(Scheduler_GetResolution(), 4);
    EXPECT_EQ(Timing_GetSleepMargin(), 4); // never above the period
    Scheduler_SetResolution(50000);
    EXPECT_EQ(Scheduler_GetResolution(), static_cast<int32_t>(SCHEDULER_PERIOD_MAX));
    EXPECT_EQ(Timing_GetSleepMargin(), 10); // restored by the release, then kept: 10 < the period
    Scheduler_SetResolution(0);
    EXPECT_EQ(Scheduler_GetResolution(), -1);
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    // A negative value releases the period just as 0 does, and the margin returns to 10.
    Scheduler_SetResolution(2);
    Scheduler_SetResolution(-3);
    EXPECT_EQ(Scheduler_GetResolution(), -1);
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    std::string log = Log();
    EXPECT_NE(log.find("Setting scheduler resolution to 4\n"), std::string::npos);
    EXPECT_NE(log.find("Unsetting previous scheduler resolution of 4\n"), std::string::npos);
}

TEST_F(RunStateTest, QuitIsTakenByThePumpOnTheMainThreadOnly)
{
    g_RunState.mainThreadId = 1; // not this thread
    g_RunState.running = true;
    Runner_PostQuit();
    // The pump on the wrong thread leaves the quit pending, so the second call can still take it
    // without another post. A main thread id of 0 lets this thread through.
    ProcessMessages();
    EXPECT_TRUE(g_RunState.running);
    g_RunState.mainThreadId = 0;
    ProcessMessages();
    EXPECT_FALSE(g_RunState.running);
    EXPECT_TRUE(g_RunState.quitReceived);
}

namespace {

int g_frames = 0;
int g_gameEnds = 0;

void CountFrame()
{
    // Clearing the flag in the third frame is what ends the loop.
    if (++g_frames == 3) g_RunState.running = false;
}

void CountGameEnd()
{
    ++g_gameEnds;
}

} // namespace

TEST_F(RunStateTest, MainLoopRunsFramesWhileRunningThenTheGameEnd)
{
    const MainLoopRoutines counting{CountFrame, CountGameEnd};
    g_frames = g_gameEnds = 0;
    g_RunState.running = true;
    Runner_RunMainLoopWith(counting);
    EXPECT_EQ(g_frames, 3);
    EXPECT_EQ(g_gameEnds, 1);

    // A quit posted during a frame ends the loop after that frame.
    g_frames = g_gameEnds = 0;
    const MainLoopRoutines quitting{[] {
                                        ++g_frames;
                                        Runner_PostQuit();
                                    },
                                    CountGameEnd};
    // The previous loop ended with the flag cleared, so it has to be set again or no frame would
    // run.
    g_RunState.running = true;
    Runner_RunMainLoopWith(quitting);
    EXPECT_EQ(g_frames, 1);
    EXPECT_EQ(g_gameEnds, 1);

    // "-headless": no frame; the game is still running, so no game end either.
    g_frames = g_gameEnds = 0;
    g_RunState.noMainLoop = true;
    g_RunState.running = true;
    Runner_RunMainLoopWith(counting);
    EXPECT_EQ(g_frames, 0);
    EXPECT_EQ(g_gameEnds, 0);
}
