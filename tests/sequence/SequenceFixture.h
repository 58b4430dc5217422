// Fixture of the sequence area's tests: every piece of runner state back to its start (the collector's heap, the
// sequence, curve, timeline and tag tables with it), data files loaded as the start-up loads them, and the two
// consoles' output captured in files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "datapack/FormWriter.h"
#include "datapack/RunnerChunks.h"
#include "datapack/ScriptChunks.h"
#include "room/Cameras.h"
#include "runner/GameData.h"
#include "script/BuiltinFunctions.h"
#include "script/Constants.h"
#include "sequence/TagManager.h"
#include "sequence/TimeLine.h"
#include "support/HeapFixture.h"
#include "support/RunnerReset.h"

class SequenceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sequence-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        Console_SetDebugOutputFile((m_dir + "/debug.txt").c_str());
        Console_SetOutputFile((m_dir + "/output.txt").c_str());
        Reset();
    }
    void TearDown() override
    {
        Reset();
        Console_SetDebugOutputFile(nullptr);
        Console_SetOutputFile(nullptr);
        std::remove((m_dir + "/debug.txt").c_str());
        std::remove((m_dir + "/output.txt").c_str());
        rmdir(m_dir.c_str());
    }

    static void Reset()
    {
        g_CameraManager.FreeAll(); // the default camera a load makes
        TimeLine_Free();
        TagManager::Reset();
        Code_Constant_Free();
        RunnerReset_All();
        Code_Variable_Init(0, 0, 0);
        ZBObjectBase_SetGameRunning(true);
    }

    // A data file of a GEN8 header (newer tool version unless told otherwise), the scripts given, and the chunks
    // the callback writes.
    template <typename Fn>
    static std::vector<uint8_t> Build(Fn&& chunks, const std::vector<std::string>& scripts = {}, bool newerTool = true)
    {
        datapack::FormWriter f;
        datapack::Gen8 g;
        g.majorToolVersion = newerTool ? 2 : 1;
        datapack::WriteGEN8(f, g);
        if (!scripts.empty()) {
            std::vector<datapack::ScriptRecord> records;
            for (size_t i = 0; i < scripts.size(); ++i)
                records.push_back({scripts[i], static_cast<uint32_t>(i), true});
            datapack::WriteSCPT(f, records);
        }
        chunks(f);
        return f.Build();
    }

    // Loads an image as the start-up does: the header pass, then the chunk walk.
    static bool Load(const std::vector<uint8_t>& bytes)
    {
        g_LoadedGame.image = bytes;
        const auto& img = g_LoadedGame.image;
        if (!LoadGameHeader(img.data(), static_cast<uint32_t>(img.size()))) return false;
        return ProcessChunks(img.data(), static_cast<uint32_t>(img.size()));
    }

    std::string DebugLog() const { return ReadFile(m_dir + "/debug.txt"); }
    std::string OutputLog() const { return ReadFile(m_dir + "/output.txt"); }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A built-in call through the registry; the error message it raises goes to *error ("" when none).
    static RValue Call(const char* name, std::vector<RValue> args, std::string* error = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_MakeUndefined();
        if (error != nullptr) error->clear();
        try {
            VM_CallBuiltinArray(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), id, args.data());
        } catch (const ZBQILException& e) {
            if (error != nullptr) *error = MessageOf(e);
        }
        for (RValue& a : args)
            RValue_Free(&a);
        return result;
    }
    static double Real(const char* name, std::vector<RValue> args, std::string* error = nullptr)
    {
        RValue r = Call(name, std::move(args), error);
        const double v = RValue_Kind(&r) == KIND_REAL || RValue_Kind(&r) == KIND_BOOL ? r.real : NAN;
        RValue_Free(&r);
        return v;
    }
    static std::string Text(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        std::string s = RValue_Kind(&r) == KIND_STRING && r.str != nullptr && r.str->m_text != nullptr ? r.str->m_text
                                                                                                        : "<not a string>";
        RValue_Free(&r);
        return s;
    }
    static std::string MessageOf(const ZBQILException& e)
    {
        const RValue& v = e.Value();
        if (RValue_Kind(&v) != KIND_OBJECT || v.obj == nullptr) return "<no message>";
        int32_t id = Code_Variable_Find(nullptr, "message");
        const RValue* cell = id < 0 ? nullptr : v.obj->FindVar(id);
        if (cell == nullptr || RValue_Kind(cell) != KIND_STRING || cell->str == nullptr) return "<no message>";
        return cell->str->m_text != nullptr ? cell->str->m_text : "";
    }
    static RValue S(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return v;
    }
    static RValue N(double v) { return RValue_MakeReal(v); }

    std::string m_dir;
};
