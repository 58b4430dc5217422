/*
 * Checks the array builtins that scripts call, by name, and then reads the array objects directly
 * to see what changed. An array value refers to a shared array object, so a builtin that works in
 * place is checked through the same value that was passed to it. Failing calls go through ErrorOf,
 * which yields the raised text, or an empty string when nothing is raised. The ordering functions
 * for the sort tests are plain C++ functions wrapped as script functions, and two of them share a
 * call counter.
 */
#include "LibraryFixture.h"
#include "library/ArrayFunctions.h"
#include "objectmodel/FunctionObjects.h"

namespace {

class ArrayBuiltins : public LibraryFixture
{
protected:
    // An array value held in a variable cell of the global object, as scripts hold them.
    RValue* Variable(std::initializer_list<RValue> elements)
    {
        // The running number gives each call its own variable id, so two variables made in one
        // test never land in the same cell.
        RValue* cell = GC_GetGlobalObject()->FindOrAllocVar(100000 + m_nextVariable++);
        RValue a = A(elements);
        GCOwnerScope owner(GC_GetGlobalObject());
        RValue_Copy(cell, &a);
        return cell;
    }
    int32_t m_nextVariable = 0;
};

TEST_F(ArrayBuiltins, CreateResizeAndLengths)
{
    // Elements default to 0 when no fill value is given. A size of zero, a negative size and a
    // missing size give an empty array, not an error.
    EXPECT_EQ(Reals(Call("array_create", {R(3)})), (std::vector<double>{0, 0, 0}));
    EXPECT_TRUE(Reals(Call("array_create", {R(0), S("x")})).empty());
    EXPECT_TRUE(Reals(Call("array_create", {R(-2)})).empty());
    EXPECT_TRUE(Reals(Call("array_create", {})).empty());
    RValue b = A({R(1)});
    // An array used as the fill value is not cloned: both elements refer to the same object as b,
    // so a change through one would show in the other.
    RValue twice = Call("array_create", {R(2), b});
    ASSERT_EQ(twice.arr->m_length, 2);
    EXPECT_EQ(twice.arr->m_elements[0].arr, b.arr);
    EXPECT_EQ(twice.arr->m_elements[1].arr, b.arr);

    RValue a = A({R(1), R(2)});
    // Resizing works on the array object itself, which is why a shows the new length without being
    // assigned; growing from 2 to 5 appends three zeros.
    Call("array_resize", {a, R(5)});
    EXPECT_EQ(Reals(a), (std::vector<double>{1, 2, 0, 0, 0}));
    Call("array_resize", {a, R(0)});
    EXPECT_EQ(a.arr->m_length, 0);

    EXPECT_EQ(Real("array_length", {A({R(1), R(2)})}), 2);
    // The length queries differ on a value that is not an array: array_length_1d gives undefined,
    // while array_height_2d gives 0.
    EXPECT_EQ(RValue_Kind(&Keep(Call("array_length_1d", {R(5)}))), KIND_UNDEFINED);
    EXPECT_EQ(Real("array_height_2d", {A({R(1), R(2), R(3)})}), 3);
    EXPECT_EQ(Real("array_height_2d", {R(1)}), 0);
    // Row 0 holds the number 4, so it has no length and counts as 0; row 1 is an array of two. A
    // negative row also gives 0 and raises nothing.
    EXPECT_EQ(Real("array_length_2d", {A({R(4), A({R(1), R(2)})}), R(0)}), 0);
    EXPECT_EQ(Real("array_length_2d", {A({R(4), A({R(1), R(2)})}), R(1)}), 2);
    EXPECT_EQ(Real("array_length_2d", {A({R(4)}), R(-1)}), 0);
}

TEST_F(ArrayBuiltins, DeleteInsertPushPop)
{
    RValue a = A({R(1), R(2), R(3)});
    // An index equal to the length is accepted and removes nothing; one past that, 4 for three
    // elements, is the error listed in the table of texts below.
    Call("array_delete", {a, R(3), R(5)});
    EXPECT_EQ(Reals(a), (std::vector<double>{1, 2, 3}));
    // The count is cut to what is there: from index 1 of three elements, 100 removes two.
    Call("array_delete", {a, R(1), R(100)});
    EXPECT_EQ(Reals(a), (std::vector<double>{1}));

    RValue b = A({R(1)});
    // Inserting past the end first pads with zeros: with one element and index 5, places 1 to 4
    // become 0, "x" lands at 5 and the length is 6.
    Call("array_insert", {b, R(5), S("x")});
    ASSERT_EQ(b.arr->m_length, 6);
    EXPECT_EQ(TextOf(b.arr->m_elements[5]), "x");
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(b.arr->m_elements[i].real, 0);
    RValue c = A({R(1), R(4)});
    Call("array_insert", {c, R(1), R(2), R(3)});
    EXPECT_EQ(Reals(c), (std::vector<double>{1, 2, 3, 4}));

    RValue d = A({});
    Call("array_push", {d, R(1), R(2), R(3)});
    EXPECT_EQ(Reals(d), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Real("array_pop", {d}), 3);
    EXPECT_EQ(Reals(d), (std::vector<double>{1, 2}));
    RValue e = A({});
    EXPECT_EQ(RValue_Kind(&Keep(Call("array_pop", {e}))), KIND_UNDEFINED);
}

TEST_F(ArrayBuiltins, InPlaceBuiltinsChangeEverySharedReference)
{
    RValue* v = Variable({R(1)});
    RValue alias = RValue_MakeUndefined();
    {
        // The alias is a C++ local and not a field of an object, so the copy is made with no
        // owner, unlike the store in Variable.
        GCOwnerScope none(nullptr);
        RValue_Copy(&alias, v);
    }
    // The push must neither copy the array for v nor detach the alias: both still hold the same
    // object and both see the new element.
    Call("array_push", {*v, R(2)});
    EXPECT_EQ(alias.arr, v->arr);
    EXPECT_EQ(Reals(alias), (std::vector<double>{1, 2}));
    RValue_Free(&alias);
}

TEST_F(ArrayBuiltins, SortCopyAndEquals)
{
    RValue a = A({R(3), R(1), R(2)});
    Call("array_sort", {a, RValue_MakeBool(true)});
    EXPECT_EQ(Reals(a), (std::vector<double>{1, 2, 3}));
    Call("array_sort", {a, RValue_MakeBool(false)});
    EXPECT_EQ(Reals(a), (std::vector<double>{3, 2, 1}));

    RValue s = A({S("b"), S("a"), S("c")});
    Call("array_sort", {s, RValue_MakeBool(true)});
    EXPECT_EQ(TextOf(s.arr->m_elements[0]), "a");
    EXPECT_EQ(TextOf(s.arr->m_elements[2]), "c");

    // The inner arrays are separate objects with equal content, so equality here shows that nested
    // arrays are compared by value and not by reference.
    RValue e1 = A({R(1), A({R(2)})});
    RValue e2 = A({R(1), A({R(2)})});
    RValue r = Call("array_equals", {e1, e2});
    EXPECT_EQ(RValue_Kind(&r), KIND_BOOL);
    EXPECT_EQ(r.real, 1);
    EXPECT_EQ(Real("array_equals", {A({R(1)}), A({R(1), R(2)})}), 0);
    // In binary, 0.1 + 0.2 is not exactly 0.3, so this passes only if numbers are compared with a
    // tolerance.
    EXPECT_EQ(Real("array_equals", {A({R(0.1 + 0.2)}), A({R(0.3)})}), 1);

    RValue c = A({R(1), R(2), R(3)});
    // The arguments are destination, its index, source, its index and count. Source and
    // destination overlap here: copying forward element by element would read values already
    // overwritten and give 1, 1, 1, 1.
    Call("array_copy", {c, R(1), c, R(0), R(3)});
    EXPECT_EQ(Reals(c), (std::vector<double>{1, 1, 2, 3}));
    RValue d = A({R(9)});
    // The source range starts at 5, past its three elements, so nothing is copied and the
    // destination does not grow either.
    Call("array_copy", {d, R(0), A({R(1), R(2), R(3)}), R(5), R(2)});
    EXPECT_EQ(Reals(d), (std::vector<double>{9}));
    // Source indices outside the source are skipped, however long the requested range.
    RValue e = A({});
    // Source index -1 has no element, so destination 0 is left as a zero gap; source 0 to 2 go to
    // 1 to 3. The length ends at 4, not at the requested count.
    Call("array_copy", {e, R(0), A({R(1), R(2), R(3)}), R(-1), R(2147483647)});
    EXPECT_EQ(Reals(e), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(ErrorOf("array_create", {R(2147483647)}), "array_create :: size 2147483647 is too large");
}

// An ordering function: (x, y) -> y - x, so the array ends descending.
void Descending(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result = RValue_MakeReal(args[1].real - args[0].real);
}
// Counts calls of both Failing and Random. A test that depends on the exact call must reset it
// first, as the one using Failing does.
int g_calls = 0;
void Failing(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Sorting four elements takes at least three comparisons, so the third call is sure to be
    // reached in the test, after the sort has already had two answers.
    if (++g_calls == 3) VM_ThrowError("ordering failed");
    result = RValue_MakeReal(-1);
}
void Random(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The answers cycle through 0, 1 and -1 whatever the arguments are, so the same pair may be
    // ordered differently each time it is asked.
    result = RValue_MakeReal((++g_calls % 3) - 1);
}

TEST_F(ArrayBuiltins, SortWithAnOrderingFunction)
{
    RValue f = Obj(JS_NewBuiltinFunction(Descending, 2, false));
    RValue a = A({R(1), R(5), R(3), R(4)});
    Call("array_sort", {a, f});
    EXPECT_EQ(Reals(a), (std::vector<double>{5, 4, 3, 1}));

    // A number is a function id, never an order.
    Code_Function_Add("test_descending", Descending, 2, 0);
    int32_t id = -1;
    Code_Function_Find("test_descending", &id);
    RValue b = A({R(2), R(9), R(4)});
    Call("array_sort", {b, R(id)});
    EXPECT_EQ(Reals(b), (std::vector<double>{9, 4, 2}));

    // An error inside the ordering function leaves the array as it was.
    RValue failing = Obj(JS_NewBuiltinFunction(Failing, 2, false));
    RValue c = A({R(3), R(1), R(2), R(0)});
    g_calls = 0;
    EXPECT_EQ(ErrorOf("array_sort", {c, failing}), "ordering failed");
    EXPECT_EQ(Reals(c), (std::vector<double>{3, 1, 2, 0}));

    // An inconsistent ordering still ends in a permutation of the elements.
    RValue random = Obj(JS_NewBuiltinFunction(Random, 2, false));
    RValue d = A({R(1), R(2), R(3), R(4), R(5), R(6), R(7)});
    Call("array_sort", {d, random});
    std::vector<double> sorted = Reals(d);
    // The order the sort leaves is unspecified with such a function, so the result is sorted here
    // and only checked for lost or repeated elements.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ArrayBuiltins, GettersAndSetters)
{
    RValue a = A({R(1), R(2), R(3)});
    EXPECT_EQ(Real("array_get", {a, R(1)}), 2);
    // Writing past the end grows the array: index 4 of three elements sets the length to 5 and
    // fills index 3 with 0.
    Call("array_set", {a, R(4), R(7)});
    EXPECT_EQ(Reals(a), (std::vector<double>{1, 2, 3, 0, 7}));
    // The pre form returns the value just stored and the post form the one it replaced. Both calls
    // give 8, so the element is read afterwards to show that 9 was stored.
    EXPECT_EQ(Real("array_set_pre", {a, R(0), R(8)}), 8);
    EXPECT_EQ(Real("array_set_post", {a, R(0), R(9)}), 8);
    EXPECT_EQ(a.arr->m_elements[0].real, 9);

    RValue grid = A({A({R(1), R(2)}), A({R(3)})});
    EXPECT_EQ(Real("array_get_2D", {grid, R(0), R(1)}), 2);
    // Both dimensions grow at once: row 3 of a two-row grid makes the length 4, and column 1 of
    // the new row puts a 0 in column 0.
    Call("array_set_2D", {grid, R(3), R(1), R(5)});
    ASSERT_EQ(grid.arr->m_length, 4);
    EXPECT_EQ(Reals(grid.arr->m_elements[3]), (std::vector<double>{0, 5}));
    EXPECT_EQ(Real("array_set_2D_pre", {grid, R(1), R(0), R(6)}), 6);
    EXPECT_EQ(Real("array_set_2D_post", {grid, R(1), R(0), R(7)}), 6);
    EXPECT_EQ(grid.arr->m_elements[1].arr->m_elements[0].real, 7);

    // Reference mode: a pointer to the element, made a row when it is not one.
    RValue ref = Call("array_get", {a, R(2), RValue_MakeBool(true)});
    ASSERT_EQ(RValue_Kind(&ref), KIND_PTR);
    // The pointer leads to the element's own slot in a, not to a copy. The slot held the number 3,
    // which the reference request has replaced with an array.
    EXPECT_EQ(ref.ptr, &a.arr->m_elements[2]);
    EXPECT_EQ(RValue_Kind(&a.arr->m_elements[2]), KIND_ARRAY);
    Call("array_set", {ref, R(0), R(11)});
    EXPECT_EQ(a.arr->m_elements[2].arr->m_elements[0].real, 11);

    Call("@@array_set_owner@@", {R(1234)});
    EXPECT_EQ(VM_ArrayOwner, 1234);
}

TEST_F(ArrayBuiltins, ErrorsHaveTheirExactTexts)
{
    struct Case
    {
        const char* name;
        std::vector<RValue> args;
        std::string message;
    };
    RValue empty = RValue_MakeOfKind(KIND_ARRAY); // an array value without an array object
    // The texts are compared exactly, uneven as they are: array_get_2D spells its name differently
    // in its index errors, and array_set_post has a text of its own for a non-array. Some rows fix
    // the order of checks: array_delete reports a negative index or count before it notices that
    // argument 0 is not an array. An array value without an object is reported by array_get as a
    // wrong number of arguments. array_set_post refuses index 3 of one element, where array_set
    // would grow the array, since it has to return an old value.
    const std::vector<Case> cases = {
        {"array_get", {A({R(1), R(2), R(3)}), R(5)}, "array_get :: Index [5] out of range [3]"},
        {"array_get", {R(4), R(0)}, "array_get :: argument 0 is not an array 0(00000000)"},
        {"array_get", {S("s"), R(0)}, "array_get :: argument 0 is not an array 1(00000001)"},
        {"array_get", {empty, R(0)}, "array_get :: takes 2 arguments"},
        {"array_set", {A({R(1)}), R(-1), R(0)}, "array_set :: variable Index [-1] out of range [1]"},
        {"array_set", {R(1), R(0), R(0)}, "array_set :: argument 0 is not an array"},
        {"array_set", {A({}), R(0), R(0), R(0)}, "array_set :: takes 3 arguments"},
        {"array_set_pre", {R(1), R(0), R(0)}, "array_set_pre :: argument 0 is not an array"},
        {"array_set_pre", {A({}), R(-2), R(0)}, "array_set_pre :: variable Index [-2] out of range [0]"},
        {"array_set_post", {A({R(1)}), R(3), R(0)}, "array_set_post :: variable Index [3] out of range [1]"},
        {"array_set_post", {R(1), R(0), R(0)}, "trying to index a variable which is not an array"},
        {"array_get_2D", {R(1), R(0), R(0)}, "array_get_2D :: argument 0 is not an array"},
        {"array_get_2D", {A({R(1)}), R(0), R(0)}, "array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D", {A({A({R(1)})}), R(0), R(4)}, "array_get_2d :: variable Index [4] out of range [1]"},
        {"array_get_2D", {A({A({R(1)})}), R(2), R(0)}, "array_get_2d :: variable Index [2] out of range [1]"},
        {"array_set_2D", {R(1), R(0), R(0), R(0)}, "array_set_2d :: argument 0 is not an array"},
        {"array_set_2D", {A({}), R(0), R(0), R(0), R(0)}, "array_set_2d :: takes 4 arguments"},
        {"array_set_2D", {A({R(1)}), R(-1), R(0), R(0)}, "array_set_2d :: variable Index [-1] out of range [1]"},
        {"array_set_2D", {A({A({})}), R(0), R(-1), R(0)}, "array_set_2d :: variable Index [-1] out of range [0]"},
        {"array_set_2D_pre", {R(1), R(0), R(0), R(0)}, "array_set_2d_pre :: argument 0 is not an array"},
        {"array_set_2D_pre", {empty, R(0), R(0), R(0)}, "array_set_2d_pre :: takes 4 arguments"},
        {"array_set_2D_post", {R(1), R(0), R(0), R(0)}, "array_set_2d_post :: argument 0 is not an array"},
        {"array_equals", {A({}), A({}), R(1)}, "array_equals :: takes 2 arguments"},
        {"array_equals", {A({}), R(1)}, "array_equals :: argument 1 is not an array"},
        {"array_equals", {R(1), A({})}, "array_equals :: argument 0 is not an array"},
        {"array_copy", {A({}), R(0), A({}), R(0)}, "array_copy :: takes 5 arguments"},
        {"array_copy", {A({}), R(0), R(1), R(0), R(1)}, "array_copy :: argument 2 is not an array"},
        {"array_copy", {R(1), R(0), A({}), R(0), R(1)}, "array_copy :: argument 0 is not an array"},
        {"array_resize", {R(1), R(2)}, "array_resize :: argument 0 is not an array"},
        {"array_push", {R(1), R(2)}, "array_push :: argument 0 is not an array"},
        {"array_pop", {R(1)}, "array_pop :: argument 0 is not an array"},
        {"array_insert", {A({}), R(-1), R(2)}, "array_insert :: base index cannot be negative"},
        {"array_insert", {R(1), R(0), R(2)}, "array_insert :: argument 0 is not an array"},
        {"array_delete", {A({R(1), R(2), R(3)}), R(4), R(1)}, "array_delete :: index is not within the array bounds"},
        {"array_delete", {R(1), R(-1), R(1)}, "array_delete :: base index cannot be negative"},
        {"array_delete", {R(1), R(0), R(-1)}, "array_delete :: count delete cannot be negative"},
        {"array_delete", {R(1), R(0), R(1)}, "array_delete :: argument 0 is not an array"},
        {"array_sort", {R(1), RValue_MakeBool(true)}, "array_sort :: argument 0 is not an array"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.name, c.args), c.message) << c.name;
    // array_set_2D with an array value that has no array object does nothing and raises nothing.
    EXPECT_EQ(ErrorOf("array_set_2D", {empty, R(0), R(0), R(0)}), "");
}

TEST_F(ArrayBuiltins, ImmutableArraysRefuseChanges)
{
    RValue a = A({R(3), R(1)});
    // The flag sits on the array object, so it holds for every value that refers to that object.
    a.arr->m_arrayFlags |= ARRAY_FLAG_IMMUTABLE;
    // There are two texts: resize, insert, delete and also sort, though it keeps the length,
    // report a resize, while push and set report a write.
    EXPECT_EQ(ErrorOf("array_resize", {a, R(5)}), "Unable to resize an immutable array");
    EXPECT_EQ(ErrorOf("array_insert", {a, R(0), R(5)}), "Unable to resize an immutable array");
    EXPECT_EQ(ErrorOf("array_delete", {a, R(0), R(1)}), "Unable to resize an immutable array");
    EXPECT_EQ(ErrorOf("array_sort", {a, RValue_MakeBool(true)}), "Unable to resize an immutable array");
    EXPECT_EQ(ErrorOf("array_push", {a, R(5)}), "Unable to write to immutable array");
    EXPECT_EQ(ErrorOf("array_set", {a, R(0), R(5)}), "Unable to write to immutable array");
    EXPECT_EQ(Reals(a), (std::vector<double>{3, 1}));
}

TEST_F(ArrayBuiltins, ReferencesToVariablesAreFollowed)
{
    RValue* cell = Variable({R(1)});
    RValue toCell = RValue_MakePtr(cell);
    // The builtin is given a pointer to the variable instead of the array, and must push into the
    // array that the variable holds. A null pointer gets the ordinary error for a non-array.
    Call("array_push", {toCell, R(2)});
    EXPECT_EQ(Reals(*cell), (std::vector<double>{1, 2}));
    RValue null = RValue_MakePtr(nullptr);
    EXPECT_EQ(ErrorOf("array_push", {null, R(1)}), "array_push :: argument 0 is not an array");
}

} // namespace
