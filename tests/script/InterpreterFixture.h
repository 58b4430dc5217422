// Fixture of the interpreter tests: the interpreter installed over the script fixture, code entries made from
// assembled bytecode, scripts whose code entries run such bytecode, and runs that return the result or the
// error they raised.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ScriptFixture.h"
#include "core/WindowMessages.h"
#include "datapack/ScriptChunks.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "script/BytecodeEntries.h"
#include "script/Interpreter.h"
#include "script/VMBuffer.h"
#include "support/BytecodeAssembler.h"

class InterpreterFixture : public ScriptFixture
{
protected:
    using A = BytecodeAssembler;
    static constexpr int32_t kOwnCodeIndex = 1000000;

    void SetUp() override
    {
        ScriptFixture::SetUp();
        VM_Install();
        JS_InitPropertyLayer();
        JS_InitErrorObjects(nullptr);
        Debug_ResetBreakpoints();
        g_VMDebugger = VMDebuggerState{};
        JS_SetScriptErrorObjects(false);
        g_PendingException.exceptionPending = false;
        g_PendingException.handlerFound = false;
        VM_ClearErrorOccurred();
    }
    void TearDown() override
    {
        for (RValue& v : m_results)
            RValue_Free(&v);
        m_results.clear();
        m_codes.clear();
        Code_ClearBytecodeEntries();
        Debug_ResetBreakpoints();
        g_VMDebugger = VMDebuggerState{};
        VM_SetStringTable(nullptr);
        WindowMessages_SetPump(nullptr);
        RValue_Free(&g_PendingException.value);
        g_PendingException = PendingException{};
        ScriptFixture::TearDown();
    }

    // A code entry over the assembled code (kept until the test ends).
    CCode* MakeCode(const A& a, int32_t arguments = 0, int32_t locals = 0, uint32_t flags = 0,
                    const char* name = "test_code")
    {
        m_bytes.push_back(a.Finish());
        // Indices past any code table: the entry takes nothing from the table of the scripts' code.
        auto code = std::make_unique<CCode>(kOwnCodeIndex + static_cast<int32_t>(m_codes.size()), CODE_KIND_CODE);
        code->m_bytecode = m_bytes.back().data();
        code->m_bytecodeLength = static_cast<int32_t>(m_bytes.back().size());
        code->m_argumentCount = static_cast<uint16_t>(arguments);
        code->m_localsCount = static_cast<uint16_t>(locals);
        code->m_codeFlags = flags;
        code->m_name = name;
        m_codes.push_back(std::move(code));
        return m_codes.back().get();
    }

    // Scripts 0 .. n-1 (ids 100000 + i) whose code entries run the given programs.
    void MakeScripts(const std::vector<const A*>& programs, const std::vector<int32_t>& declared = {})
    {
        std::vector<datapack::ScriptRecord> records;
        for (size_t i = 0; i < programs.size(); ++i)
            records.push_back({std::string("qil_Script_s") + std::to_string(i), static_cast<uint32_t>(i)});
        datapack::FormWriter w;
        datapack::WriteSCPT(w, records);
        m_image = GameImage{w.Build()};
        ASSERT_TRUE(m_image.LoadScripts());
        // The code table a game file's "CODE" chunk gives: entry i runs program i.
        std::vector<BytecodeEntry> entries;
        for (size_t i = 0; i < programs.size(); ++i) {
            m_bytes.push_back(programs[i]->Finish());
            BytecodeEntry e;
            e.name = "test_script";
            e.code = m_bytes.back().data();
            e.length = static_cast<int32_t>(m_bytes.back().size());
            e.arguments = static_cast<uint16_t>(i < declared.size() ? declared[i] : 0);
            entries.push_back(e);
        }
        Code_SetBytecodeEntries(std::move(entries));
        ASSERT_TRUE(Script_PrepareAll());
        for (size_t i = 0; i < programs.size(); ++i)
            ASSERT_NE(Script_Get(static_cast<int32_t>(i))->GetCode(), nullptr);
    }

    RValue Run(CCode* code, ZBObjectBase* self = nullptr, int32_t argc = 0, RValue* args = nullptr,
               ZBObjectBase* other = nullptr)
    {
        RValue result = RValue_MakeUndefined();
        VM_RunCode(code, self, other, &result, nullptr, argc, args, nullptr);
        m_results.push_back(result);
        return result;
    }
    RValue Run(const A& a, ZBObjectBase* self = nullptr) { return Run(MakeCode(a), self); }

    // The message of the error a run raised ("" when it raised none).
    std::string RunError(const A& a, ZBObjectBase* self = nullptr)
    {
        CCode* code = MakeCode(a);
        return ErrorOf([&] {
            RValue r = RValue_MakeUndefined();
            VM_RunCode(code, self, nullptr, &r, nullptr, 0, nullptr, nullptr);
            RValue_Free(&r);
        });
    }

    static double Real(const RValue& v) { return v.real; }

    std::deque<std::vector<uint8_t>> m_bytes;
    std::vector<std::unique_ptr<CCode>> m_codes;
    std::vector<RValue> m_results;
    GameImage m_image;
};
