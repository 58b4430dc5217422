// A collector heap with the standard objects built on its global object, and the helpers the tables of the
// standard objects' tests share: members looked up and called as scripts would, texts of results, and the
// TypeError or RangeError a call raised.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "objectmodel/ArrayObject.h"
#include "objectmodel/BooleanObject.h"
#include "objectmodel/DateObject.h"
#include "objectmodel/FunctionObjects.h"
#include "objectmodel/GlobalFunctions.h"
#include "objectmodel/NumberObject.h"
#include "objectmodel/Properties.h"
#include "objectmodel/PropertyIterator.h"
#include "objectmodel/RegExpObject.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/StandardObjects.h"
#include "objectmodel/StringObject.h"
#include "objectmodel/TypeConversion.h"
#include "script/GlobalObject.h"
#include "support/HeapFixture.h"

// While it lives, every raised error is one a try record takes (the handler search answers yes), as when the
// call runs inside a script's try block: the routine that raised must end at once and leave the error pending.
struct TryRecordScope
{
    TryRecordScope() { JS_SetHandlerSearch([] { return true; }); }
    ~TryRecordScope()
    {
        JS_SetHandlerSearch(nullptr);
        g_PendingException.handlerFound = false;
    }
    TryRecordScope(const TryRecordScope&) = delete;
    TryRecordScope& operator=(const TryRecordScope&) = delete;
};

class StandardFixture : public CollectorHeapFixture
{
protected:
    void SetUp() override
    {
        CollectorHeapFixture::SetUp();
        JS_InitPropertyLayer();
        JS_SetScriptErrorObjects(true);
        JS_InitGlobals();
        m_global = GC_GetGlobalObject();
    }
    void TearDown() override
    {
        for (RValue& v : m_owned)
            RValue_Free(&v);
        m_owned.clear();
        JS_SetScriptErrorObjects(false);
        g_PendingException.value = RValue_MakeUndefined();
        g_PendingException = PendingException{};
        for (ZBObjectBase*& p : g_JSErrorPrototypes)
            p = nullptr;
        g_JSObjectPrototype = nullptr;
        g_JSFunctionPrototype = nullptr;
        g_JSArrayPrototype = nullptr;
        g_JSBooleanPrototype = nullptr;
        g_JSNumberPrototype = nullptr;
        g_JSStringPrototype = nullptr;
        g_JSDatePrototype = nullptr;
        g_JSRegExpPrototype = nullptr;
        g_JSQmObject = nullptr;
        CollectorHeapFixture::TearDown();
    }

    // A value kept until the end of the test (strings are released then).
    RValue Keep(RValue v)
    {
        m_owned.push_back(v);
        return v;
    }
    const RValue* KeepPtr(RValue v)
    {
        m_owned.push_back(v);
        return &m_owned.back();
    }
    // A kept string's address (kept once: Str already keeps what it makes).
    const RValue* StrPtr(const char* text)
    {
        Str(text);
        return &m_owned.back();
    }
    RValue Str(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        return Keep(v);
    }
    static RValue Num(double d) { return RValue_MakeReal(d); }
    static uint32_t Kind(const RValue& v) { return RValue_Kind(&v); }
    static RValue Obj(ZBObjectBase* o) { return JS_ObjectValue(o); }

    ZBObjectBase* Global(const char* name)
    {
        RValue v = RValue_MakeOfKind(KIND_UNSET);
        JS_Get(m_global, &v, name);
        return RValue_Kind(&v) == KIND_OBJECT ? v.obj : nullptr;
    }
    static ZBObjectBase* Member(ZBObjectBase* o, const char* name)
    {
        RValue v = RValue_MakeOfKind(KIND_UNSET);
        JS_Get(o, &v, name);
        return RValue_Kind(&v) == KIND_OBJECT ? v.obj : nullptr;
    }
    static RValue Get(ZBObjectBase* o, const char* name)
    {
        RValue v = RValue_MakeOfKind(KIND_UNSET);
        JS_Get(o, &v, name);
        return v;
    }

    // self.name(args...) with the member found through self's chain; the result is kept.
    RValue Call(const RValue& self, const char* name, std::initializer_list<RValue> args = {})
    {
        ZBObjectBase* s = RValue_Kind(&self) == KIND_OBJECT ? self.obj : nullptr;
        ZBObjectBase* f = nullptr;
        if (s != nullptr) f = Member(s, name);
        EXPECT_NE(f, nullptr) << name;
        return CallFunction(f, s, args);
    }
    RValue CallFunction(ZBObjectBase* f, ZBObjectBase* self, std::initializer_list<RValue> args = {})
    {
        std::vector<RValue> argv(args);
        RValue result = RValue_MakeUndefined();
        if (f != nullptr)
            JS_CallFunctionObject(self, self, &result, f, static_cast<int32_t>(argv.size()), argv.data());
        return Keep(result);
    }
    // new F(args...) through F's construct hook.
    RValue Construct(ZBObjectBase* f, std::initializer_list<RValue> args = {})
    {
        std::vector<RValue> argv(args);
        RValue result = RValue_MakeUndefined();
        auto* ref = static_cast<CScriptRef*>(f);
        if (ref != nullptr && ref->m_constructHook != nullptr)
            ref->m_constructHook(result, AsInstanceArg(f), nullptr, static_cast<int32_t>(argv.size()), argv.data());
        return Keep(result);
    }

    // The "name: message" of the script exception fn raised, or "<no error>".
    template <typename Fn> std::string Raised(Fn&& fn)
    {
        try {
            fn();
        } catch (const ZBQILException&) {
            ZBObjectBase* e = g_PendingException.value.obj;
            if (RValue_Kind(&g_PendingException.value) != KIND_OBJECT || e == nullptr) return "<not an error>";
            return StringMember(e, "name") + ": " + StringMember(e, "message");
        }
        return "<no error>";
    }

    // The text of a value: strings as they are, everything else through ToString.
    static std::string Text(const RValue& v)
    {
        if (RValue_Kind(&v) == KIND_UNSET) return "<unset>";
        RValue t = RValue_MakeOfKind(KIND_UNSET);
        if (F_JS_ToString(&t, &v) != JS_STATUS_OK) return "<no text>";
        std::string s = t.str != nullptr && t.str->m_text != nullptr ? t.str->m_text : "";
        RValue_Free(&t);
        return s;
    }

    // An Array object of the given values.
    RValue Array(std::initializer_list<RValue> values)
    {
        RValue a = RValue_MakeUndefined();
        JS_NewArray(&a, 0);
        ZBObjectBase* store = JS_ElementStoreOf(a.obj);
        uint32_t i = 0;
        for (const RValue& v : values)
            JS_ArraySetElement(store, i++, &v);
        return a;
    }
    static double Length(const RValue& a) { return Get(a.obj, "length").real; }

    ZBObjectBase* m_global = nullptr;
    std::deque<RValue> m_owned; // stays put as it grows: KeepPtr hands out addresses
};
