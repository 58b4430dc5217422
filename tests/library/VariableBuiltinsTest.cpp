/*
 * Checks the built-ins that read, write, list and remove variables by name, on structs, on the
 * global object and on instances. Values are written with one built-in and read back with another,
 * so a test also shows that the struct and instance forms reach the same storage. A target that
 * does not exist and a name that was never set have their own quiet results, which scripts can
 * tell apart. The fixture registers the built-in variables and a world of two objects, the second
 * a child of the first.
 */
#include "LibraryFixture.h"
#include "library/VariableFunctions.h"
#include "script/BuiltinVariableList.h"
#include "script/ScriptFixture.h"

namespace {

class VariableBuiltins : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Without this registration the lookup of "x" in the global test would have nothing to
        // find.
        Variable_BuiltIn_Init();
        m_world.objectNames = {"obj_parent", "obj_child"};
        m_world.parents = {{1, 0}};
        Instance_SetWorld(&m_world);
    }
    void TearDown() override
    {
        LibraryFixture::TearDown();
        m_world.room.clear();
    }
    // Keeps the array's own order, so a comparison with its result also checks the order of the
    // names.
    std::vector<std::string> Names(const RValue& array)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < array.arr->m_length; ++i)
            out.push_back(TextOf(array.arr->m_elements[i]));
        return out;
    }
    FakeWorld m_world;
};

TEST_F(VariableBuiltins, StructMembers)
{
    RValue s = Obj(NewStruct());
    EXPECT_EQ(Real("variable_struct_exists", {s, S("hp")}), 0);
    // The post form returns the value from before the write: undefined at first, then 10 when 12
    // is written. The pre form returns the new value, 14.
    RValue post = Call("variable_struct_set_post", {s, S("hp"), R(10)});
    EXPECT_EQ(RValue_Kind(&post), KIND_UNDEFINED);
    EXPECT_EQ(Real("variable_struct_exists", {s, S("hp")}), 1);
    EXPECT_EQ(Real("variable_struct_get", {s, S("hp")}), 10);
    EXPECT_EQ(Real("variable_struct_set_post", {s, S("hp"), R(12)}), 10);
    EXPECT_EQ(Real("variable_struct_set_pre", {s, S("hp"), R(14)}), 14);
    Call("variable_struct_set", {s, S("name"), S("ship")});
    // The instance built-ins accept a struct too. This third name makes the count 3.
    Call("variable_instance_set", {s, S("speed"), R(3)});
    EXPECT_EQ(Text("variable_instance_get", {s, S("name")}), "ship");
    EXPECT_EQ(Real("variable_struct_names_count", {s}), 3);

    // The names come in the map's slot order.
    std::vector<std::string> expected;
    // The expected order comes from walking the object itself, because it depends on the slots and
    // not on the order of the writes.
    s.obj->ForEachVariable([&](int32_t id, RValue*) { expected.push_back(Code_Variable_GetName(nullptr, 0, id)); });
    EXPECT_EQ(Names(Call("variable_struct_get_names", {s})), expected);

    Call("variable_struct_remove", {s, S("hp")});
    EXPECT_EQ(Real("variable_struct_exists", {s, S("hp")}), 0);
    EXPECT_EQ(Real("variable_struct_names_count", {s}), 2);
    EXPECT_EQ(RValue_Kind(&Keep(Call("variable_struct_get", {s, S("hp")}))), KIND_UNDEFINED);
    Call("variable_struct_remove", {s, S("never_named")});
    EXPECT_EQ(Real("variable_struct_names_count", {s}), 2);

    // Members of the prototype read through and count as existing.
    ZBObjectBase* child = NewStruct();
    // Reading and the existence test follow the prototype, but the count covers only the object's
    // own variables, so it stays 0.
    child->m_prototype = s.obj;
    EXPECT_EQ(Text("variable_struct_get", {Obj(child), S("name")}), "ship");
    EXPECT_EQ(Real("variable_struct_exists", {Obj(child), S("name")}), 1);
    EXPECT_EQ(Real("variable_struct_names_count", {Obj(child)}), 0);
}

TEST_F(VariableBuiltins, DirectForms)
{
    RValue s = Obj(NewStruct());
    RValue name = S("lives");
    RValue three = R(3);
    // The direct forms take pointers to the values and are called here with no self and no other
    // instance.
    Variable_StructSet(nullptr, nullptr, &s, &name, &three);
    EXPECT_EQ(Real("variable_struct_get", {s, name}), 3);
    Variable_StructRemove(nullptr, nullptr, &s, &name);
    EXPECT_EQ(Real("variable_struct_exists", {s, name}), 0);
}

TEST_F(VariableBuiltins, GlobalVariables)
{
    EXPECT_EQ(Real("variable_global_exists", {S("score")}), 0);
    RValue r = Call("variable_global_exists", {S("score")});
    EXPECT_EQ(RValue_Kind(&r), KIND_BOOL);
    Call("variable_global_set", {S("score"), R(250)});
    EXPECT_EQ(Real("variable_global_exists", {S("score")}), 1);
    EXPECT_EQ(Real("variable_global_get", {S("score")}), 250);
    EXPECT_EQ(RValue_Kind(&Keep(Call("variable_global_get", {S("missing")}))), KIND_UNDEFINED);

    // An instance built-in name is not a global: reads give undefined and writes change nothing.
    ASSERT_GE(Variable_BuiltIn_Find("x"), 0);
    ASSERT_LT(Variable_BuiltIn_Find("x"), Variable_BuiltIn_InstanceCount());
    EXPECT_EQ(RValue_Kind(&Keep(Call("variable_global_get", {S("x")}))), KIND_UNDEFINED);
    Call("variable_global_set", {S("x"), R(5)});
    EXPECT_EQ(RValue_Kind(&Keep(Call("variable_global_get", {S("x")}))), KIND_UNDEFINED);
}

TEST_F(VariableBuiltins, InstanceTargets)
{
    CInstance* parent = m_world.Add(0);
    CInstance* child = m_world.Add(1);
    CInstance* sleeping = m_world.Add(1, INSTANCE_FLAG_DEACTIVATED);
    int32_t childId = m_world.IdOf(child);
    Call("variable_instance_set", {R(childId), S("power"), R(7)});
    EXPECT_EQ(Real("variable_instance_get", {R(childId), S("power")}), 7);
    // An object index names its own and its descendants' active instances.
    EXPECT_EQ(Real("variable_instance_exists", {R(0), S("power")}), 1);
    // The parent instance has no such variable, so the 1 for object 0 above came from the child.
    EXPECT_EQ(Real("variable_instance_exists", {R(m_world.IdOf(parent)), S("power")}), 0);

    GCOwnerScope owner(AsObjectArg(sleeping));
    // Written straight into the deactivated instance's storage. Asking object 1 for it then gives
    // 0: the active child lacks the variable and the sleeping instance is passed over.
    RValue* cell = AsObjectArg(sleeping)->FindOrAllocVar(Code_Variable_GetId("secret"));
    *cell = R(1);
    EXPECT_EQ(Real("variable_instance_exists", {R(1), S("secret")}), 0);

    // Without a target nothing is read or written.
    EXPECT_EQ(RValue_Kind(&Keep(Call("variable_instance_get", {R(99999999), S("power")}))), KIND_UNDEFINED);
    // -1 marks a target that was not found, which 0 could not, as an instance without variables
    // has 0 names.
    EXPECT_EQ(Real("variable_instance_names_count", {R(99999999)}), -1);
    EXPECT_EQ(Names(Call("variable_instance_get_names", {R(childId)})), std::vector<std::string>{"power"});
    // self names the calling instance.
    RValue viaSelf = CallWith("variable_instance_get", {R(-1), S("power")}, child);
    EXPECT_EQ(viaSelf.real, 7);
}

} // namespace
