// Fixture of the gamepad tests: the fake controller back end, the gamepad group registered with its mapping
// database, the DirectInput pool and the table set up as window creation does, and the queued gamepad events
// read back from the asynchronous list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InputFixture.h"
#include "core/CommandLine.h"
#include "input/DirectInputPads.h"
#include "input/Gamepad.h"
#include "input/GamepadBuiltins.h"
#include "input/GamepadMapping.h"
#include "io/AsyncRequests.h"
#include "library/DsMap.h"
#include "library/DsTables.h"
#include "platform/gamepad/FakeGamepad.h"

class GamepadFixture : public InputFixture
{
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<platform::gamepad::FakeBackend>();
        fake = backend.get();
        platform::gamepad::SetBackend(std::move(backend));
        InputFixture::SetUp();
        g_CommandLine.noDirectInput = false;
    }
    void TearDown() override
    {
        Gamepad_Shutdown();
        GamepadMapping_FreeDatabase();
        DrainEvents();
        DS_FreeAll();
        g_CommandLine.noDirectInput = false;
        InputFixture::TearDown();
        platform::gamepad::SetBackend(std::make_unique<platform::gamepad::FakeBackend>());
    }
    // Registration, then the window's set-up: the pool and the DirectInput start, which fills the table.
    void Start()
    {
        InitGamepadFunctions();
        DInput_CreatePool();
        DInput_Init();
    }
    // The queued gamepad events as "<event_type>:<pad_index>", emptying the list.
    std::vector<std::string> DrainEvents()
    {
        std::vector<std::string> out;
        for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) {
            int32_t map = -1;
            if (r->completion == nullptr || r->completion(r, r->userData, &map) != 75) continue;
            std::string type = "?";
            double pad = -99;
            if (CDS_Map* m = DsMap_Get(map)) {
                RValue key = RValue_MakeUndefined();
                RValue_SetString(&key, "event_type");
                if (DsMapEntry* e = m->Find(&key))
                    if (RValue_Kind(&e->value) == KIND_STRING) type = e->value.str->m_text;
                RValue_Free(&key);
                RValue_SetString(&key, "pad_index");
                if (DsMapEntry* e = m->Find(&key)) pad = RValue_ToReal(&e->value);
                RValue_Free(&key);
            }
            out.push_back(type + ":" + std::to_string(static_cast<int>(pad)));
            DS_DestroyMap(map);
        }
        AsyncRequest_FreeAll();
        return out;
    }
    // One step's gamepad poll.
    void Poll() { Gamepad_Update(); }

    platform::gamepad::FakeBackend* fake = nullptr;
};
