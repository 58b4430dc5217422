// Fixture of the tests that run the input events in a game: the frame driver with a headless window, object types
// whose events log "<object>:<type>.<number>", and every instance given a 20 x 20 box with its origin at the top
// left (the sprite area is not part of these tests).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CInstance.h"
#include "core/InstanceServices.h"
#include "input/InputState.h"
#include "room/EventDispatch.h"
#include "room/Room.h"
#include "runner/RunState.h"
#include "runner/RunnerFixture.h"
#include "support/FrameDriver.h"
#include "support/InputReset.h"

inline bool GameInput_Square20(int32_t index, InstanceSpriteInfo* out)
{
    if (index != 0) return false;
    *out = InstanceSpriteInfo{};
    out->frameCount = 1;
    out->width = out->height = 20;
    out->bboxRight = out->bboxBottom = 19;
    return true;
}

inline void GameInput_LogEvent(CInstance* self, CInstance*)
{
    FrameDriver::Current()->Log(std::to_string(self->m_objectIndex) + ":" + std::to_string(Current_Event_Type) + "." +
                                std::to_string(Current_Event_Number));
}

class GameInputFixture : public RunnerFixture
{
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        code = D().Code("qil_Object_obj_logger_Keyboard_0", routine);
    }
    void TearDown() override
    {
        driver.reset();
        if (m_servicesChanged) {
            InstanceServices services = Instance_Services();
            services.getSprite = m_previousGetSprite;
            Instance_SetServices(&services);
        }
        InputReset_All();
        RunnerFixture::TearDown();
    }
    FrameDriver& D() { return *driver; }
    // Starts the game; then every instance's sprite is the 20 x 20 box.
    bool Start()
    {
        if (!D().Start()) return false;
        InstanceServices services = Instance_Services();
        m_previousGetSprite = services.getSprite;
        m_servicesChanged = true;
        services.getSprite = GameInput_Square20;
        Instance_SetServices(&services);
        if (Run_Room != nullptr)
            for (CInstance* i = Run_Room->ActiveHead(); i != nullptr; i = i->m_roomNext)
                Compute_BoundingBox(i, true);
        return true;
    }
    // An object type whose listed events all run the fixture's routine.
    int32_t Object(const std::string& name, const std::vector<std::pair<int32_t, int32_t>>& events)
    {
        std::vector<std::vector<int32_t>> list;
        for (auto [type, number] : events)
            list.push_back({type, number, code});
        int32_t index = D().AddObject(name, list);
        D().objects[static_cast<size_t>(index)].sprite = 0;
        return index;
    }
    std::unique_ptr<FrameDriver> driver = std::make_unique<FrameDriver>();
    // The routine every listed event runs; a derived fixture may set it before SetUp.
    CompiledEventRoutine routine = GameInput_LogEvent;
    int32_t code = -1;

private:
    bool (*m_previousGetSprite)(int32_t, InstanceSpriteInfo*) = nullptr;
    bool m_servicesChanged = false;
};
