// Records the drawing built-ins the game calls (by name, with their arguments as reals or texts) instead of
// drawing, while it lives; the built-in table gets its routines back when it ends. Game tests check the vertices,
// primitives and drawing state a routine asks for.
#pragma once

#include <string>
#include <vector>

#include "core/RValue.h"
#include "script/BuiltinFunctions.h"

class DrawRecorder
{
public:
    struct Call
    {
        std::string name;
        std::vector<double> args;
        std::vector<std::string> texts; // string arguments, in order
    };
    // One primitive: its kind, and the vertices added between its begin and its end.
    struct Primitive
    {
        int32_t kind = 0;
        std::vector<std::pair<double, double>> vertices;
        std::vector<double> alphas; // the draw alpha set last before each vertex (-1: not set since recording began)
    };

    DrawRecorder()
    {
        s_active = this;
        Install<0>();
    }
    ~DrawRecorder()
    {
        for (size_t i = 0; i < kCount; ++i)
            if (m_saved[i] != nullptr) Code_Function_Replace(kNames[i], m_saved[i]);
        s_active = nullptr;
    }
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;

    const std::vector<Call>& Calls() const { return m_calls; }
    void Clear() { m_calls.clear(); }
    std::vector<Call> Named(const std::string& name) const
    {
        std::vector<Call> out;
        for (const Call& c : m_calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    // The primitives completed so far, in order.
    std::vector<Primitive> Primitives() const
    {
        std::vector<Primitive> out;
        Primitive open;
        bool inside = false;
        double alpha = -1;
        for (const Call& c : m_calls) {
            if (c.name == "draw_set_alpha") alpha = c.args.at(0);
            if (c.name == "draw_primitive_begin") {
                open = Primitive{static_cast<int32_t>(c.args.at(0)), {}, {}};
                inside = true;
            } else if (c.name == "draw_vertex" && inside) {
                open.vertices.emplace_back(c.args.at(0), c.args.at(1));
                open.alphas.push_back(alpha);
            } else if (c.name == "draw_primitive_end" && inside) {
                out.push_back(open);
                inside = false;
            }
        }
        return out;
    }

private:
    static constexpr const char* kNames[] = {"draw_vertex",          "draw_primitive_begin", "draw_primitive_end",
                                             "draw_set_alpha",       "draw_set_colour",      "draw_sprite_ext",
                                             "draw_text_ext",        "draw_text_ext_transformed",
                                             "draw_rectangle",       "draw_set_halign",      "draw_set_valign",
                                             "draw_text",            "draw_text_transformed", "draw_set_color",
                                             "draw_surface_ext"};
    static constexpr size_t kCount = sizeof(kNames) / sizeof(kNames[0]);

    template <size_t N> static void Shim(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
    {
        Call c;
        c.name = kNames[N];
        for (int32_t i = 0; i < argc; ++i) {
            if (RValue_Kind(&args[i]) == KIND_STRING) {
                c.texts.emplace_back(args[i].str != nullptr ? args[i].str->Text() : "");
                c.args.push_back(0);
            } else {
                c.args.push_back(RValue_ToReal(&args[i]));
            }
        }
        s_active->m_calls.push_back(std::move(c));
        RValue_Free(&result);
        result = RValue_MakeUndefined();
    }
    template <size_t N> void Install()
    {
        if constexpr (N < kCount) {
            int32_t id = -1;
            if (Code_Function_Find(kNames[N], &id) && id >= 0) {
                Code_Function_Get(id, nullptr, &m_saved[N], nullptr);
                Code_Function_Replace(kNames[N], &Shim<N>);
            }
            Install<N + 1>();
        }
    }

    static inline DrawRecorder* s_active = nullptr;
    std::vector<Call> m_calls;
    BuiltinRoutine m_saved[kCount] = {};
};
