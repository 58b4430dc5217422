// The interpreter's arithmetic and logic operators. Each has a typed form, which works on the declared slot
// types of its operands (the right operand on top, type 1; the left below it, type 2), and a strict form,
// selected by bits 8-11 of the word, which reads both as full values and converts them by the object model's
// rules.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/RunTimeError.h"
#include "core/StringConversion.h"
#include "core/ValueOperators.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/TypeConversion.h"
#include "script/InterpreterFastPaths.h"
#include "script/InterpreterMachine.h"

namespace {

// The enumerators index kArithNames, so a new operator must be added at the same position in both.
enum ArithOp
{
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_REM,
    OP_MOD,
    OP_AND,
    OP_OR,
    OP_XOR,
    OP_SHL,
    OP_SHR,
};

// These names are printed in the run-time error messages, one for each ArithOp in the same order.
const char* const kArithNames[] = {"DoAdd", "DoSub", "DoMul", "DoDiv", "DoRem", "DoMod",
                                   "DoAnd", "DoOr",  "DoXor", "DoShl", "DoShr"};

// Working types.
enum Work
{
    // W_D covers typed doubles and floats and also a bool held in a V slot. W_B comes from a typed
    // bool slot alone, so the two kinds of bool take different paths in ComputeTyped.
    W_D,
    W_I,
    W_L,
    W_B,
    W_S,
    W_ERR,
};

// Only the payload that matches work has a meaning: d for W_D, i for both W_I and W_B, l for W_L,
// s for W_S. Each operand read this way has to go through ReleaseOperand once the result is
// computed.
struct Operand
{
    Work work = W_ERR;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr; // held reference (typed S or a V string kept as S)
    // Decides who owns the string. When this is set, s merely repeats value.str and the reference
    // belongs to value.
    bool isValue = false;   // read from a V slot
    RValue value{};         // that value, released afterwards
};

// Gives up the one reference an operand holds. A V string appears both in s and in value, so the
// two branches exclude each other; releasing both would drop the same reference twice.
void ReleaseOperand(Operand& o)
{
    if (o.isValue) {
        RValue_Free(&o.value);
    } else if (o.s != nullptr) {
        o.s->Release();
    }
    o.s = nullptr;
}

// Turns a null string or null text into "", so that the parsers and the %s in the messages get a
// real pointer.
const char* TextOf(const RefString* s)
{
    return s != nullptr && s->m_text != nullptr ? s->m_text : "";
}

// Parses a string operand as a real: a failure raises the conversion error and, with errors silenced, reports
// the operator's string message and goes on with 0.
double ParseReal(VMExec* exec, const char* op, int side, bool sideInMessage, const RefString* s)
{
    double d = 0;
    if (VM_TryStringToReal(TextOf(s), &d)) return d;
    VM_ThrowError("unable to convert string \"%s\" to float", TextOf(s));
    // The flag is set only for V strings under DoDiv and DoRem, so "1.5x" as the right side of a
    // division reports "DoDiv :1:", while a typed string reports "DoDiv ::".
    if (sideInMessage && side == 1)
        VM_ReportError(exec, "%s :1: Execution Engine - Cannot operate on string type", op);
    else
        VM_ReportError(exec, "%s :: Execution Engine - Cannot operate on string type", op);
    return 0;
}

// The message of a V operand whose kind has no working type (side 1: right, 2: left).
void OperandKindError(VMExec* exec, ArithOp op, int side, uint32_t kind)
{
    // A null result marks a kind without wording of its own; the fallback text depends on the
    // operator and is filled in below.
    const char* what = kind == KIND_ARRAY       ? "illegal array use"
                       : kind == KIND_PTR       ? "illegal pointer use"
                       : kind == KIND_UNDEFINED ? "undefined value"
                                                : nullptr;
    // Multiplication prints the bare text with neither name nor side. An array on the left is
    // called malformed, while an array on the right is called illegal array use.
    if (op == OP_MUL) {
        if (what == nullptr || (side == 2 && kind == KIND_ARRAY)) what = "Variable is malformed";
        VM_ReportError(exec, "%s", what);
        return;
    }
    if (what == nullptr) what = "Malformed variable";
    // The right side of a left shift is printed without a number; its left side falls through to
    // the common form and reads "DoShl :2:".
    if (op == OP_SHL && side == 1) {
        VM_ReportError(exec, "DoShl :: %s", what);
        return;
    }
    VM_ReportError(exec, "%s :%d: %s", kArithNames[op], side, what);
}

// Reads one typed operand; returns the slot width. Strings stay S for add and mul and are parsed otherwise.
int32_t ReadOperand(const uint8_t* slot, uint32_t type, ArithOp op, int side, VMExec* exec, Operand* o)
{
    // Addition may join strings and multiplication may repeat them, so both need the text itself.
    // Under the other operators a string is only good as a number and is parsed at once.
    const bool keepStrings = op == OP_ADD || op == OP_MUL;
    switch (type) {
    case VM_TYPE_DOUBLE:
        o->work = W_D;
        o->d = VM_Load<double>(slot);
        return 8;
    case VM_TYPE_FLOAT:
        o->work = W_D;
        o->d = VM_Load<float>(slot);
        return 4;
    case VM_TYPE_INT:
        o->work = W_I;
        o->i = VM_Load<int32_t>(slot);
        return 4;
    case VM_TYPE_LONG:
        o->work = W_L;
        o->l = VM_Load<int64_t>(slot);
        return 8;
    case VM_TYPE_BOOL:
        o->work = W_B;
        o->i = VM_Load<int32_t>(slot);
        return 4;
    case VM_TYPE_STRING:
        // The reference leaves the stack with the slot and is held by the operand from here on. It
        // stays in s even when the text is parsed below, so that ReleaseOperand still drops it.
        o->s = VM_Load<RefString*>(slot);
        if (keepStrings) {
            o->work = W_S;
        } else {
            o->work = W_D;
            o->d = ParseReal(exec, kArithNames[op], side, false, o->s);
        }
        return 8;
    case VM_TYPE_VARIABLE: {
        // Set before the kind is looked at, so that a value of an unusable kind, such as an array,
        // is freed too.
        o->isValue = true;
        o->value = VM_LoadValue(slot);
        const uint32_t kind = RValue_Kind(&o->value);
        switch (kind) {
        // A bool in a V slot keeps its number in the real field, so it is computed as a double
        // from here on.
        case KIND_REAL:
        case KIND_BOOL:
            o->work = W_D;
            o->d = o->value.real;
            break;
        case KIND_INT32:
            o->work = W_I;
            o->i = o->value.v32;
            break;
        case KIND_INT64:
            o->work = W_L;
            o->l = o->value.v64;
            break;
        case KIND_STRING:
            if (keepStrings) {
                o->work = W_S;
                // An alias of the value's own string, without a new reference.
                o->s = o->value.str;
            } else {
                o->work = W_D;
                o->d = ParseReal(exec, kArithNames[op], side, op == OP_REM || op == OP_DIV, o->value.str);
            }
            break;
        default:
            // The slot width is still returned after the error, because Binary needs it to find
            // the left operand and to place the result.
            o->work = W_ERR;
            OperandKindError(exec, op, side, kind);
            break;
        }
        return 16;
    }
    default:
        o->work = W_ERR;
        // The width comes from the slot table, so the stack position stays right even for a type
        // that has no arithmetic.
        return VM_SLOT_SIZE[type];
    }
}

// Declared classes of the result-slot table.
enum Decl
{
    DC_D,
    DC_I,
    DC_L,
    DC_B,
    DC_S,
    DC_V,
    DC_NONE,
};

// Maps a declared slot type to its row or column in ResultSlot. Float and double share a class, so
// two floats in 4-byte slots produce an 8-byte double.
Decl DeclOf(uint32_t type)
{
    switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_FLOAT: return DC_D;
    case VM_TYPE_INT: return DC_I;
    case VM_TYPE_LONG: return DC_L;
    case VM_TYPE_BOOL: return DC_B;
    case VM_TYPE_STRING: return DC_S;
    case VM_TYPE_VARIABLE: return DC_V;
    default: return DC_NONE;
    }
}

// The result slot's width for the declared pair; 0 when the pair has none.
int32_t ResultSlot(ArithOp op, Decl l, Decl r)
{
    // Only declared types are looked at, not the run-time kind of a V, so the width for an
    // instruction is fixed. VM_BinaryResultWidth relies on this to answer without executing
    // anything.
    auto numeric = [](Decl d) { return d == DC_D || d == DC_I || d == DC_L; };
    if ((numeric(l) || l == DC_V) && (numeric(r) || r == DC_V)) {
        // A V on either side makes the result a full 16-byte value. Shifts with a declared long
        // beside a V are the exception: they have no entry, and Binary reports an execution error
        // for them.
        if (l == DC_V || r == DC_V) return (op == OP_SHL || op == OP_SHR) && (l == DC_L || r == DC_L) ? 0 : 16;
        // Only two ints stay in 4 bytes. An int beside a long or a double is widened, so the
        // result takes 8.
        return l == DC_I && r == DC_I ? 4 : 8;
    }
    const bool sBesideV = (l == DC_S && r == DC_V) || (l == DC_V && r == DC_S);
    const bool bBesideV = (l == DC_B && r == DC_V) || (l == DC_V && r == DC_B);
    const bool bb = l == DC_B && r == DC_B;
    switch (op) {
    case OP_ADD:
        // A typed string on the right of a typed number is read as a number, so the result keeps
        // the width of the left side. The reverse order, with the typed string on the left, has no
        // entry.
        if (r == DC_S && (l == DC_D || l == DC_L)) return 8;
        if (r == DC_S && l == DC_I) return 4;
        if (l == DC_S && r == DC_S) return 8;
        return sBesideV ? 16 : 0;
    case OP_SUB: return sBesideV ? 16 : 0;
    case OP_MUL:
        if (sBesideV) return 16;
        // ComputeTyped has no product of two strings, so Binary reports the error and stores an
        // integer 0 in these 4 bytes.
        if (l == DC_S && r == DC_S) return 4;
        // A typed string beside a typed count repeats the string (kept in an 8-byte slot).
        if (r == DC_S && (l == DC_D || l == DC_I)) return 8;
        return 0;
    case OP_AND:
    case OP_OR:
        if (bb) return 4;
        if (bBesideV) return 16;
        // A typed bool beside a typed double combines as a double.
        if ((l == DC_B && r == DC_D) || (l == DC_D && r == DC_B)) return 8;
        return 0;
    case OP_XOR:
    case OP_SHL:
    case OP_SHR: return bb ? 4 : 0;
    // Division, remainder and modulo accept only numbers and V. A typed string or bool beside any
    // of these has no width, even where its text would parse as a number.
    default: return 0;
    }
}

// What was computed, before it is fitted to the declared slot. A string in s is a reference owned
// by the result until StoreResult passes it on or releases it.
struct Result
{
    Work work = W_ERR;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr;
};

// Writes the result in the declared width, which was chosen apart from the working type. It
// consumes r.s in each case: the reference is either moved into the slot or released.
void StoreResult(uint8_t* slot, int32_t width, const Result& r)
{
    if (width == 16) {
        RValue v = RValue_MakeUndefined();
        switch (r.work) {
        case W_D: v = RValue_MakeReal(r.d); break;
        case W_I: v = RValue_MakeInt32(r.i); break;
        case W_L: v = RValue_MakeInt64(r.l); break;
        case W_B: v = RValue_MakeBool(r.i != 0); break;
        // The reference moves into the value as it is; adding another one here would leak the
        // string.
        case W_S:
            v.str = r.s;
            v.kind = KIND_STRING;
            break;
        default: v = RValue_MakeReal(0); break;
        }
        VM_StoreValue(slot, v);
    } else if (width == 8) {
        // The slot gets the raw bits of the working type. The zero left by a failure is written as
        // 0.0, whose bits are all clear, so it also reads as 0 when the slot is taken as a long.
        switch (r.work) {
        case W_D: VM_Store<double>(slot, r.d); break;
        case W_L: VM_Store<int64_t>(slot, r.l); break;
        case W_I:
        case W_B: VM_Store<int64_t>(slot, r.i); break;
        case W_S: VM_Store<RefString*>(slot, r.s); break;
        default: VM_Store<double>(slot, 0.0); break;
        }
    } else if (width == 4) {
        switch (r.work) {
        // Two ints, two bools and an int plus a string all yield W_I or W_B, so a real arrives at
        // a 4-byte slot only as the zero of a failed operation.
        case W_D: VM_Store<int32_t>(slot, Real_ToInt32(r.d)); break;
        case W_L: VM_Store<int32_t>(slot, static_cast<int32_t>(r.l)); break;
        case W_I:
        case W_B: VM_Store<int32_t>(slot, r.i); break;
        default:
            VM_Store<int32_t>(slot, 0);
            // A reference does not fit in four bytes, so a string that gets here is released
            // instead of being lost.
            if (r.s != nullptr) r.s->Release();
            break;
        }
    } else if (r.work == W_S && r.s != nullptr) {
        r.s->Release();
    }
}

// Builds a new string and leaves both inputs and their references alone. A null input counts as
// empty. The copies go by m_length, not by a search for the end of the text.
RefString* Concatenate(const RefString* a, const RefString* b)
{
    const int32_t la = a != nullptr ? a->m_length : 0;
    const int32_t lb = b != nullptr ? b->m_length : 0;
    RefString* s = RefString::CreateOfSize(la + lb);
    if (la > 0) std::memcpy(s->m_text, a->m_text, static_cast<size_t>(la));
    if (lb > 0) std::memcpy(s->m_text + la, b->m_text, static_cast<size_t>(lb));
    return s;
}

// Returns a new reference in each case, so the caller can store the result without checking how it
// came about. A zero or negative count and an empty text both give the empty string.
RefString* Repeat(const RefString* text, int64_t n)
{
    const int32_t length = text != nullptr ? text->m_length : 0;
    if (n <= 0 || length == 0) return RefString::Create("");
    // Dividing the limit avoids an overflow that multiplying first could cause. With a length of 3
    // the largest accepted count is 715827882, which gives 2147483646 bytes and still fits the
    // 32-bit length.
    if (n > (INT32_MAX - 1) / length) {
        VM_ThrowError("string repeated %lld times would be too long", static_cast<long long>(n));
        return RefString::Create("");
    }
    RefString* s = RefString::CreateOfSize(static_cast<int32_t>(n * length));
    for (int64_t k = 0; k < n; ++k)
        std::memcpy(s->m_text + k * length, text->m_text, static_cast<size_t>(length));
    return s;
}

int64_t TruncD(double d)
{
    return Real_ToInt64(d);
}

// x / y for a y that is not 0: the most negative integer divided by -1 wraps to itself.
template <typename T> T WrappedQuotient(T x, T y)
{
    using Unsigned = std::make_unsigned_t<T>;
    // Dividing the smallest integer by -1 is undefined in C++ and traps on common processors, so
    // -1 is handled as an unsigned negation. For 32 bits, 0 - 0x80000000 is 0x80000000 again,
    // which is -2147483648; 7 gives -7 as usual.
    return y == -1 ? static_cast<T>(Unsigned{0} - static_cast<Unsigned>(x)) : x / y;
}

// Numeric pair: D when either is D, I when both are I, L otherwise. False after a division by zero.
bool ComputeNumeric(VMExec* exec, ArithOp op, const Operand& a, const Operand& b, uint32_t word, Result* r)
{
    const bool anyD = a.work == W_D || b.work == W_D;
    const bool bothI = a.work == W_I && b.work == W_I;
    auto asD = [](const Operand& o) { return o.work == W_D ? o.d : o.work == W_I ? double(o.i) : double(o.l); };
    auto asL = [](const Operand& o) { return o.work == W_D ? TruncD(o.d) : o.work == W_I ? int64_t{o.i} : o.l; };
    const char* name = kArithNames[op];
    // The false makes ComputeTyped replace the working type with a real zero, so any type set in r
    // before the test does not matter.
    auto divZero = [&]() {
        VM_ReportError(exec, "%s :: Divide by zero", name);
        return false;
    };
    // The 32-bit case of the integer forms of a D pair: the left is I and the right D.
    const bool narrow = a.work == W_I && b.work == W_D;
    switch (op) {
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
        if (anyD) {
            const double x = asD(a), y = asD(b);
            r->work = W_D;
            r->d = op == OP_ADD ? x + y : op == OP_SUB ? x - y : x * y;
        } else if (bothI) {
            // Two ints stay 32 bits wide and do not grow to a long on overflow, because their
            // declared slot has room for 4 bytes only.
            r->work = W_I;
            r->i = op == OP_ADD   ? RValue_WrapAdd32(a.i, b.i)
                   : op == OP_SUB ? RValue_WrapSub32(a.i, b.i)
                                  : RValue_WrapMul32(a.i, b.i);
        } else {
            const int64_t x = asL(a), y = asL(b);
            r->work = W_L;
            r->l = op == OP_ADD   ? RValue_WrapAdd64(x, y)
                   : op == OP_SUB ? RValue_WrapSub64(x, y)
                                  : RValue_WrapMul64(x, y);
        }
        return true;
    case OP_DIV:
        if (anyD) {
            r->work = W_D;
            // A real divisor of zero is not reported: 5.0 / 0 gives infinity and 0.0 / 0 gives
            // NaN. Only the integer branches below raise the divide-by-zero error.
            r->d = asD(a) / asD(b);
        } else if (bothI) {
            r->work = W_I;
            if (b.i == 0) return divZero();
            r->i = WrappedQuotient(a.i, b.i);
        } else {
            const int64_t x = asL(a), y = asL(b);
            r->work = W_L;
            if (y == 0) return divZero();
            r->l = WrappedQuotient(x, y);
        }
        return true;
    // This operator gives the whole quotient, not what is left over: 7 and 2 give 3. The leftover
    // is computed by OP_MOD.
    case OP_REM:
        if (anyD) {
            const bool dLeftLRight = a.work == W_D && b.work == W_L;
            // A double divided by a long is the one mixed pair that yields a long. The 64-bit
            // branch fills both d and l so that either working type finds its payload.
            r->work = dLeftLRight ? W_L : W_D;
            if (narrow) {
                const int32_t x = a.i, y = Real_ToInt32(b.d);
                // The test is made on the converted divisor, so a small fraction that converts to
                // 0 counts as a division by zero as well.
                if (y == 0) return divZero();
                // The negation is done in double, so -2147483648 with -1.0 gives 2147483648.0. The
                // 64-bit branch below wraps the corresponding case through WrappedQuotient.
                r->d = y == -1 ? -double(x) : double(x / y);
            } else {
                const int64_t x = asL(a), y = asL(b);
                if (y == 0) return divZero();
                const int64_t q = WrappedQuotient(x, y);
                r->d = double(q);
                r->l = q;
            }
        } else if (bothI) {
            r->work = W_I;
            if (b.i == 0) return divZero();
            r->i = WrappedQuotient(a.i, b.i);
        } else {
            const int64_t x = asL(a), y = asL(b);
            r->work = W_L;
            if (y == 0) return divZero();
            r->l = WrappedQuotient(x, y);
        }
        return true;
    case OP_MOD:
        if (anyD) {
            const double y = asD(b);
            r->work = W_D;
            // A divisor closer to zero than 1e-10 is treated as zero: 1e-11 is reported, 1e-9 is
            // used.
            if (std::fabs(y) < 1e-10) return divZero();
            // The result takes the sign of the left operand: -7.0 and 3.0 give -1.0, as the
            // integer branches do with %.
            r->d = std::fmod(asD(a), y);
        } else if (bothI) {
            r->work = W_I;
            if (b.i == 0) return divZero();
            // Any integer modulo -1 is 0. It is answered directly because the smallest integer %
            // -1 overflows in the underlying division.
            r->i = b.i == -1 ? 0 : a.i % b.i;
        } else {
            const int64_t x = asL(a), y = asL(b);
            r->work = W_L;
            if (y == 0) return divZero();
            r->l = y == -1 ? 0 : x % y;
        }
        return true;
    case OP_AND:
    case OP_OR:
    case OP_XOR: {
        // Works in 64 bits for ints too. They are sign-extended on the way in, so cutting the
        // result back to 32 bits gives the same bits as a 32-bit operation.
        auto combine = [op](int64_t x, int64_t y) { return op == OP_AND ? (x & y) : op == OP_OR ? (x | y) : (x ^ y); };
        if (anyD) {
            r->work = W_D;
            // Reals are combined as 64-bit integers and turned back into a real, so 6.0 and 3 give
            // 2.0 under AND. Results beyond 2^53 may lose low bits in the double.
            r->d = double(combine(asL(a), asL(b)));
        } else if (bothI) {
            r->work = W_I;
            r->i = static_cast<int32_t>(combine(a.i, b.i));
        } else {
            r->work = W_L;
            r->l = combine(asL(a), asL(b));
        }
        return true;
    }
    case OP_SHL:
    case OP_SHR: {
        const bool right = op == OP_SHR;
        // The flag bit has an effect on right shifts only; a left shift ignores it.
        const bool clearSign = right && (word & 0x8000u) != 0;
        // The width of the shift follows the left operand when it is an int. An int 1 shifted left
        // by a real 33.0 has its count masked to 1 and gives 2.0, while a real 1.0 shifted by an
        // int 33 takes the 64-bit branch and gives 8589934592.0.
        if (bothI || (anyD && narrow)) {
            const int32_t x = a.i;
            // The mask keeps the count between 0 and 31, since a C++ shift by a negative or too
            // large count is undefined. A count of 33 shifts by 1, and -1 shifts by 31.
            const int32_t n = static_cast<int32_t>(asL(b) & 31);
            // The left shift runs on unsigned bits so that a negative number, or one that
            // overflows, has a defined result.
            int32_t v = right ? (x >> n) : static_cast<int32_t>(static_cast<uint32_t>(x) << n);
            if (clearSign) v &= 0x7FFFFFFF;
            if (bothI) {
                r->work = W_I;
                r->i = v;
            } else {
                r->work = W_D;
                r->d = double(v);
            }
        } else {
            const int64_t x = asL(a);
            // Same rule at 64 bits: the count is kept between 0 and 63, so 65 shifts by 1.
            const int32_t n = static_cast<int32_t>(asL(b) & 63);
            int64_t v = right ? (x >> n) : static_cast<int64_t>(static_cast<uint64_t>(x) << n);
            if (clearSign) v &= INT64_MAX;
            if (anyD) {
                r->work = W_D;
                r->d = double(v);
            } else {
                r->work = W_L;
                r->l = v;
            }
        }
        return true;
    }
    }
    return false;
}

// Computes a typed pair; false when the pair has no operation (the caller reports the execution error).
bool ComputeTyped(VMExec* exec, ArithOp op, Operand& a, Operand& b, uint32_t word, Result* r, bool* reported)
{
    // Bools are left out on purpose of this test, so typed bools fall through to the logical
    // branches below.
    const auto numeric = [](Work w) { return w == W_D || w == W_I || w == W_L; };
    if (numeric(a.work) && numeric(b.work)) {
        *reported = !ComputeNumeric(exec, op, a, b, word, r);
        // The failure has already been reported, so the pair is returned as handled with a real
        // zero. Returning false instead would make Binary add a second message.
        if (*reported) r->work = W_D;
        return true;
    }
    if (op == OP_ADD) {
        if (a.work == W_S && b.work == W_S) {
            r->work = W_S;
            // Both texts are copied into a new string, so Binary can release the operands
            // afterwards.
            r->s = Concatenate(a.s, b.s);
            return true;
        }
        // Only the number-plus-string order is handled. The text is read in the working type of
        // the number: 5 + "3" with an int on the left gives the int 8.
        if (b.work == W_S && numeric(a.work)) {
            const char* text = TextOf(b.s);
            if (a.work == W_D) {
                double d = 0;
                if (!VM_TryStringToReal(text, &d)) VM_ThrowError("unable to convert string \"%s\" to float", text);
                r->work = W_D;
                // The parsed number passes through a 32-bit integer before it is added, so 1.5 +
                // "2" gives 3.5 but a fraction in the text does not survive.
                r->d = a.d + double(Real_ToInt32(d));
                return true;
            }
            int64_t n = 0;
            if (!VM_TryStringToInt64(text, &n)) VM_ThrowError("unable to convert string \"%s\" to int64", text);
            if (a.work == W_I) {
                r->work = W_I;
                // The text is read as 64 bits and cut to its low 32. "4294967297" becomes 1, so 5
                // plus that text is 6.
                r->i = RValue_WrapAdd32(a.i, static_cast<int32_t>(n));
            } else {
                r->work = W_L;
                r->l = RValue_WrapAdd64(a.l, n);
            }
            return true;
        }
        return false;
    }
    if (op == OP_MUL) {
        // The count must be a double or an int on the left and the text on the right: 3 * "ab"
        // gives "ababab". A long count or a string on the left ends in the execution error.
        if (b.work == W_S && (a.work == W_D || a.work == W_I)) {
            const int64_t n = a.work == W_D ? TruncD(a.d) : a.i;
            r->work = W_S;
            r->s = Repeat(b.s, n);
            return true;
        }
        return false;
    }
    if (op == OP_AND || op == OP_OR || op == OP_XOR) {
        if (a.work == W_B && b.work == W_B) {
            // Two bools are combined by truth, not by bits, and the result is 0 or 1. Stored
            // values 2 and 1 therefore give 1 under AND, where 2 & 1 would be 0.
            const bool x = a.i != 0, y = b.i != 0;
            r->work = W_B;
            r->i = op == OP_AND ? (x && y) : op == OP_OR ? (x || y) : (x != y);
            return true;
        }
        // A V bool arrives here as W_D, so this branch also serves a typed bool beside a V bool.
        // XOR has no mixed form.
        if (op != OP_XOR && ((a.work == W_B && b.work == W_D) || (a.work == W_D && b.work == W_B))) {
            const Operand& boolean = a.work == W_B ? a : b;
            const Operand& real = a.work == W_B ? b : a;
            // AND uses the bool's stored integer, OR counts only a stored 1 as set. With a stored
            // 1 and 6.0, AND gives 0.0 and OR gives 7.0.
            const int64_t bv = op == OP_AND ? int64_t{boolean.i} : (boolean.i == 1 ? 1 : 0);
            r->work = W_D;
            r->d = double(op == OP_AND ? (bv & TruncD(real.d)) : (bv | TruncD(real.d)));
            return true;
        }
    }
    return false;
}

// ---- strict forms ----

struct StrictMessages
{
    // Text of the ReferenceError for an operand that has no value yet.
    const char* unsetLeft;
    const char* unsetRight;
    // Text of the TypeError that Convert raises when an operand cannot become a number.
    const char* failLeft;
    const char* failRight;
};

// Reads both operands as full values (right first); false when an operand is unset (the ReferenceError has
// been raised). The caller releases both values.
bool ReadStrictPair(uint32_t word, uint8_t** sp, RValue* left, RValue* right, const StrictMessages& m)
{
    // Each read returns the address just past its slot, so the left operand is found without
    // knowing the width of the right one. The stack pointer ends past both even when the function
    // then fails.
    const uint8_t* p = VM_SlotToValue(*sp, VM_Type1(word), right);
    p = VM_SlotToValue(p, VM_Type2(word), left);
    *sp = const_cast<uint8_t*>(p);
    // The left side is tested first although it was read last, so when both are unset the error
    // names the left.
    if (RValue_Kind(left) == KIND_UNSET) {
        JS_ThrowReferenceError(m.unsetLeft);
        return false;
    }
    if (RValue_Kind(right) == KIND_UNSET) {
        JS_ThrowReferenceError(m.unsetRight);
        return false;
    }
    return true;
}

// A conversion: false when it failed (the TypeError raised, or an exception pending).
bool Convert(int status, const char* message)
{
    if (status == JS_STATUS_OK) return true;
    // Only this status comes without an exception. Any other failure has one pending already, and
    // raising a TypeError over it would hide the first error.
    if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError(message);
    return false;
}

// Expects a value that a conversion has already made numeric. It does no check of its own: a kind
// other than the two integer ones is read through the real field.
double NumberOf(const RValue* v)
{
    const uint32_t k = RValue_Kind(v);
    if (k == KIND_INT32) return v->v32;
    if (k == KIND_INT64) return double(v->v64);
    return v->real;
}

// The remainder by ECMAScript's rules: 5 % 0 is NaN, 5 % Infinity is 5 and -7 % 3 is -1. A zero on
// the left is returned as it is, which keeps the sign of -0.
double EcmaRemainder(double x, double y)
{
    if (std::isnan(y) || std::isnan(x) || std::isinf(x) || y == 0) return JS_NaN();
    if (std::isinf(y) || (x == 0 && y != 0)) return x;
    return std::fmod(x, y);
}

// Picks the messages, pops both operands, converts left before right and pushes one 16-byte value.
// On any failure it returns with the operands popped and nothing pushed, leaving the exception to
// tell the caller that no result is there.
uint8_t* StrictBinary(ArithOp op, uint32_t word, uint8_t* sp, VMExec* exec)
{
    (void)exec;
    // For addition, selector 1 is the form that may join strings and selector 2 adds numbers only.
    // The other operators do not tell their strict selectors apart here.
    const uint32_t selector = VM_KindField(word);
    StrictMessages m{};
    switch (op) {
    case OP_ADD:
        if (selector == 1)
            m = {"could not find variable before '+' operator", "could not find variable after '+' operator",
                 "Could not convert left-hand-side of add operator to a number",
                 "Could not convert right-hand-side of add operator to a number"};
        else
            m = {"could not find variable before '+'", "could not find variable after '+'",
                 "Could not convert left-hand-side of add operator to a number # 2",
                 "Could not convert right-hand-side of add operator to a number # 2"};
        break;
    case OP_SUB:
        m = {"could not find variable before '-'", "could not find variable after '-'",
             "Could not convert left-hand-side of subtraction operator to a number",
             "Could not convert right-hand-side of subtraction operator to a number"};
        break;
    case OP_MUL:
        m = {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
             "Could not convert left-hand-side of '*' operator to a number",
             "Could not convert right-hand-side of '*' operator to a number"};
        break;
    case OP_DIV:
        m = {"could not find lhs variable on div", "could not find lhs variable on div",
             "Could not convert left-hand-side of '*' operator to a number",
             "Could not convert right-hand-side of '*' operator to a number"};
        break;
    case OP_MOD:
        m = {"could not find lhs variable on mod", "could not find lhs variable on mod",
             "Could not convert left-hand-side of '%' operator to a number",
             "Could not convert right-hand-side of '%' operator to a number"};
        break;
    case OP_AND:
        m = {"could not find variable before '&'", "could not find variable after '&'",
             "DoAdd - could not convert lhs expr to a number", "DoAdd - could not convert rhs expr to a number"};
        break;
    case OP_OR:
        m = {"could not find variable before '|'", "could not find variable after '|'",
             "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
        break;
    case OP_XOR:
        m = {"could not find variable before '^'", "could not find variable after '^'",
             "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"};
        break;
    case OP_SHL:
        m = {"could not find variable before '<<'", "could not find variable after '<<'",
             "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
        break;
    case OP_SHR:
        // The flag separates the unsigned shift from the signed one. The two share their unset
        // texts and differ in the number at the end of the conversion texts.
        if ((word & 0x8000u) != 0)
            m = {"could not find variable before '>>'", "could not find variable after '>>'",
                 "DoOr - could not convert lhs expr to a number #1", "DoOr - could not convert rhs expr to a number #1"};
        else
            m = {"could not find variable before '>>'", "could not find variable after '>>'",
                 "DoOr - could not convert lhs expr to a number #2", "DoOr - could not convert rhs expr to a number #2"};
        break;
    default: break;
    }
    // All four start as undefined so that done can free them from any exit, even before they have
    // been filled.
    RValue left = RValue_MakeUndefined(), right = RValue_MakeUndefined();
    RValue a = RValue_MakeUndefined(), b = RValue_MakeUndefined();
    // Every return goes through this. Its argument is evaluated first, so a result is pushed
    // before the operands are freed and must not borrow anything from them.
    auto done = [&](uint8_t* p) {
        RValue_Free(&left);
        RValue_Free(&right);
        RValue_Free(&a);
        RValue_Free(&b);
        return p;
    };
    if (!ReadStrictPair(word, &sp, &left, &right, m)) return done(sp);

    // Both sides are reduced to primitives before the choice between joining and adding. One
    // string is enough to join: 1 + "2" gives "12", while 1 + true gives 2.
    if (op == OP_ADD && selector == 1) {
        if (!Convert(F_JS_ToPrimitive(&a, &left, KIND_UNDEFINED),
                     "Could not convert left-hand-side of add operator to a primitive") ||
            !Convert(F_JS_ToPrimitive(&b, &right, KIND_UNDEFINED),
                     "Could not convert right-hand-side of add operator to a primitive"))
            return done(sp);
        if (RValue_Kind(&a) == KIND_STRING || RValue_Kind(&b) == KIND_STRING) {
            RValue sa = RValue_MakeUndefined(), sb = RValue_MakeUndefined();
            // If the left text succeeds and the right one fails, the left has to be freed as well,
            // so both are freed on this path.
            if (F_JS_ToString(&sa, &a) != JS_STATUS_OK || F_JS_ToString(&sb, &b) != JS_STATUS_OK) {
                RValue_Free(&sa);
                RValue_Free(&sb);
                return done(sp);
            }
            RValue v = RValue_MakeUndefined();
            // The joined string is a fresh reference taken over by v, which is why sa and sb can
            // be released before the push.
            v.str = Concatenate(sa.str, sb.str);
            v.kind = KIND_STRING;
            RValue_Free(&sa);
            RValue_Free(&sb);
            return done(VM_PushValue(sp, v));
        }
        RValue na = RValue_MakeUndefined(), nb = RValue_MakeUndefined();
        const bool ok = Convert(F_JS_ToNumber(&na, &a, false), m.failLeft) &&
                        Convert(F_JS_ToNumber(&nb, &b, false), m.failRight);
        // Read before the success test because na and nb are freed next. After a failed conversion
        // the sum has no meaning and is dropped with the return below.
        const double sum = NumberOf(&na) + NumberOf(&nb);
        RValue_Free(&na);
        RValue_Free(&nb);
        if (!ok) return done(sp);
        return done(VM_PushValue(sp, RValue_MakeReal(sum)));
    }

    // Splits the operators by how they convert: these five work on 32-bit integers, the rest on
    // doubles.
    const bool integer = op == OP_AND || op == OP_OR || op == OP_XOR || op == OP_SHL || op == OP_SHR;
    if (!integer) {
        // The order matters: a conversion may run script code of an object, and a failure on the
        // left must keep the right from being converted.
        if (!Convert(F_JS_ToNumber(&a, &left, false), m.failLeft) ||
            !Convert(F_JS_ToNumber(&b, &right, false), m.failRight))
            return done(sp);
        const double x = NumberOf(&a), y = NumberOf(&b);
        double r = 0;
        switch (op) {
        case OP_ADD: r = x + y; break;
        case OP_SUB: r = x - y; break;
        case OP_MUL: r = x * y; break;
        // Division by zero raises nothing here and gives infinity or NaN, unlike the integer
        // branches of the typed form.
        case OP_DIV: r = x / y; break;
        case OP_MOD: r = EcmaRemainder(x, y); break;
        default: break;
        }
        return done(VM_PushValue(sp, RValue_MakeReal(r)));
    }
    // The left side of the flagged right shift is taken as unsigned, which brings zeros in from
    // the top.
    const bool logical = op == OP_SHR && (word & 0x8000u) != 0;
    if (!Convert(logical ? F_JS_ToUint32(&a, &left) : F_JS_ToInt32(&a, &left), m.failLeft) ||
        !Convert(op == OP_SHR ? F_JS_ToUint32(&b, &right) : F_JS_ToInt32(&b, &right), m.failRight))
        return done(sp);
    // 32-bit integers, signed or unsigned, are exact in a double, so the way through NumberOf
    // loses nothing.
    const int64_t x = static_cast<int64_t>(NumberOf(&a)), y = static_cast<int64_t>(NumberOf(&b));
    double r = 0;
    switch (op) {
    case OP_AND: r = static_cast<int32_t>(x & y); break;
    case OP_OR: r = static_cast<int32_t>(x | y); break;
    case OP_XOR: r = static_cast<int32_t>(x ^ y); break;
    // The shift runs on unsigned bits and is then read as signed, so 1 << 31 gives -2147483648.
    case OP_SHL: r = static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)); break;
    case OP_SHR:
        // With -8 and 1, the logical form shifts 4294967288 and gives 2147483644, while the signed
        // form gives -4. The unsigned result may exceed the int32 range, so it goes straight to
        // double.
        r = logical ? double(static_cast<uint32_t>(x) >> (y & 31)) : double(static_cast<int32_t>(x) >> (y & 31));
        break;
    default: break;
    }
    return done(VM_PushValue(sp, RValue_MakeReal(r)));
}

// Decides between the two forms from the selector. OP_REM has no strict form, and the bitwise
// operators treat any selector other than 0 as strict. Selectors not accepted here run the typed
// form.
bool IsStrict(ArithOp op, uint32_t word)
{
    const uint32_t k = VM_KindField(word);
    switch (op) {
    case OP_ADD: return k == 1 || k == 2;
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD: return k == 1;
    case OP_REM: return false;
    default: return k != 0;
    }
}

// Kept out of line: the operators' handlers try the pair of reals first and stay short.
[[gnu::noinline]] uint8_t* Binary(ArithOp op, uint32_t word, uint8_t* sp, VMExec* exec)
{
    // A strict instruction may end without a result on the stack, whereas the typed path below
    // stores one even after an error.
    if (IsStrict(op, word)) return StrictBinary(op, word, sp, exec);
    const uint32_t rt = VM_Type1(word), lt = VM_Type2(word);
    Operand right, left;
    // The right operand is on top, so its width gives the address of the left. An unusable kind on
    // the right is therefore reported before one on the left.
    const int32_t wr = ReadOperand(sp, rt, op, 1, exec, &right);
    const int32_t wl = ReadOperand(sp + wr, lt, op, 2, exec, &left);
    // Worked out even when an operand has failed, because a result of the declared width is still
    // stored.
    const int32_t width = ResultSlot(op, DeclOf(lt), DeclOf(rt));
    uint8_t* end = sp + wr + wl;
    Result r;
    // Such an operand ends the computation here and skips the general message below.
    bool reported = right.work == W_ERR || left.work == W_ERR;
    if (!reported) {
        // The table is asked first, so a pair without an entry is refused even if it could be
        // computed: a typed double minus a typed string fails although the string was parsed to a
        // real.
        if (width == 0 || !ComputeTyped(exec, op, left, right, word, &r, &reported)) {
            if (op == OP_SUB)
                VM_ReportError(exec, "DoSub:: Execution Error");
            else
                VM_ReportError(exec, "%s :: Execution Error", kArithNames[op]);
            reported = true;
            if (r.work == W_S && r.s != nullptr) r.s->Release();
            r = Result{};
        }
    }
    // The strings must live until this point, because concatenating and repeating read their text
    // through the operands.
    ReleaseOperand(right);
    ReleaseOperand(left);
    if (reported && r.work == W_ERR) r.work = W_D;
    // A pair without an entry leaves a 16-byte value holding 0. VM_BinaryResultWidth gives the
    // same 16, and the two must stay in step.
    const int32_t slot = width > 0 ? width : 16;
    // The stack grows downwards, so the result ends where the left operand ended. A double over an
    // int takes 12 bytes and leaves an 8-byte result at sp + 4; an int over a string with no entry
    // also takes 12 and leaves its 16 bytes at sp - 4.
    uint8_t* out = end - slot;
    StoreResult(out, slot, r);
    return out;
}

// ---- unary operators ----

uint8_t* StrictUnary(bool negate, uint32_t word, uint8_t* sp, VMExec*)
{
    // For the minus handler, 1 negates and 2 only converts to a number. For the not handler, 1 is
    // the logical form and 2 the bitwise one.
    const uint32_t selector = VM_KindField(word);
    RValue v = RValue_MakeUndefined();
    // The operand is popped here, so each failing return below leaves the stack without it and
    // without a result.
    sp = const_cast<uint8_t*>(VM_SlotToValue(sp, VM_Type1(word), &v));
    RValue n = RValue_MakeUndefined();
    auto done = [&](uint8_t* p) {
        RValue_Free(&v);
        RValue_Free(&n);
        return p;
    };
    if (negate) {
        if (RValue_Kind(&v) == KIND_UNSET) {
            JS_ThrowReferenceError(selector == 1 ? "could not find lhs variable in unary-"
                                                 : "could not find lhs variable in unary - #2");
            return done(sp);
        }
        if (!Convert(F_JS_ToNumber(&n, &v, false), "Unary - could not convert expr to a number")) return done(sp);
        const double d = NumberOf(&n);
        // Selector 2 keeps the sign, so the operand is just turned into a number.
        return done(VM_PushValue(sp, RValue_MakeReal(selector == 1 ? -d : d)));
    }
    if (selector == 1) {
        if (RValue_Kind(&v) == KIND_UNSET) {
            JS_ThrowReferenceError("could not find lhs variable in logical not");
            return done(sp);
        }
        // The logical form is the only one here that leaves a 4-byte integer, 0 or 1, instead of a
        // 16-byte value.
        const int32_t b = JS_ToBoolean(&v) ? 0 : 1;
        sp -= 4;
        VM_Store<int32_t>(sp, b);
        return done(sp);
    }
    if (RValue_Kind(&v) == KIND_UNSET) {
        JS_ThrowReferenceError("could not find lhs variable in binary not");
        return done(sp);
    }
    if (!Convert(F_JS_ToInt32(&n, &v), "Unary ~ could not convert expr to a number")) return done(sp);
    // The complement is taken on 32 bits and stored as a real: 5 gives -6.0.
    return done(VM_PushValue(sp, RValue_MakeReal(double(~static_cast<int32_t>(NumberOf(&n))))));
}

// Toggles the top bit of the double, so 0.0 becomes -0.0, which subtracting from zero would not
// give. The bits are copied with memcpy because reading a double through an integer pointer is
// undefined.
double FlipSign(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    bits ^= 0x8000000000000000ull;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Rewrites the operand in its own slot and returns the same sp, except for a typed string, whose
// result has another width and is pushed anew.
uint8_t* Unary(bool negate, uint32_t word, uint8_t* sp, VMExec* exec)
{
    if (VM_KindField(word) == 1 || VM_KindField(word) == 2) return StrictUnary(negate, word, sp, exec);
    const char* name = negate ? "DoNeg" : "DoNot";
    // The same failure rule as ParseReal with this operator's name: raise the error, then report
    // and continue with 0 if execution goes on.
    auto parse = [&](RefString* s) {
        double d = 0;
        if (!VM_TryStringToReal(TextOf(s), &d)) {
            VM_ThrowError("unable to convert string \"%s\" to float", TextOf(s));
            VM_ReportError(exec, "%s :: Execution Engine - Cannot operate on string type", name);
            d = 0;
        }
        return d;
    };
    // Reals are complemented through a 64-bit integer, so 5.0 gives -6.0.
    auto notReal = [](double d) { return double(~Real_ToInt64(d)); };
    switch (VM_Type1(word)) {
    case VM_TYPE_DOUBLE: {
        const double d = VM_Load<double>(sp);
        VM_Store<double>(sp, negate ? FlipSign(d) : notReal(d));
        return sp;
    }
    case VM_TYPE_FLOAT: {
        const float f = VM_Load<float>(sp);
        // A float is complemented through 32 bits, unlike the double above.
        VM_Store<float>(sp, negate ? -f : float(~Real_ToInt32(f)));
        return sp;
    }
    case VM_TYPE_INT: {
        const int32_t i = VM_Load<int32_t>(sp);
        // Negating through unsigned makes the smallest integer wrap to itself; the plain signed
        // negation would be undefined for it.
        VM_Store<int32_t>(sp, negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(i)) : ~i);
        return sp;
    }
    case VM_TYPE_BOOL: {
        const int32_t i = VM_Load<int32_t>(sp);
        // On a typed bool the not operator is logical and gives 0 or 1, while minus works on the
        // integer, so 1 becomes -1 in the same slot.
        VM_Store<int32_t>(sp, negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(i)) : (i == 0 ? 1 : 0));
        return sp;
    }
    case VM_TYPE_LONG: {
        const int64_t l = VM_Load<int64_t>(sp);
        VM_Store<int64_t>(sp, negate ? static_cast<int64_t>(0ull - static_cast<uint64_t>(l)) : ~l);
        return sp;
    }
    case VM_TYPE_STRING: {
        RefString* s = VM_Load<RefString*>(sp);
        const double d = parse(s);
        // Released only after parsing, which reads the text. The 8-byte slot is then dropped and a
        // 16-byte value pushed, so the operand's type on the stack changes from string to V.
        if (s != nullptr) s->Release();
        sp += 8;
        return VM_PushValue(sp, RValue_MakeReal(negate ? -d : notReal(d)));
    }
    case VM_TYPE_VARIABLE: {
        RValue v = VM_LoadValue(sp);
        switch (RValue_Kind(&v)) {
        case KIND_REAL:
        // Only the payload changes; the value keeps its kind, so a bool stays marked as a bool.
        case KIND_BOOL: v.real = negate ? FlipSign(v.real) : notReal(v.real); break;
        case KIND_INT32: v.v32 = negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(v.v32)) : ~v.v32; break;
        case KIND_INT64: v.v64 = negate ? static_cast<int64_t>(0ull - static_cast<uint64_t>(v.v64)) : ~v.v64; break;
        case KIND_STRING: {
            const double d = parse(v.str);
            // The text belongs to v, so it can be freed only after the parse and before v is
            // overwritten with the number.
            RValue_Free(&v);
            v = RValue_MakeReal(negate ? -d : notReal(d));
            break;
        }
        default:
            if (negate) {
                const uint32_t k = RValue_Kind(&v);
                VM_ReportError(exec, "DoNeg :1: %s",
                               k == KIND_ARRAY       ? "illegal array use"
                               : k == KIND_PTR       ? "illegal pointer use"
                               : k == KIND_UNDEFINED ? "undefined value"
                                                     : "Malformed variable");
            } else {
                VM_ReportError(exec, RValue_Kind(&v) == KIND_ARRAY ? "DoNot :: illegal array use"
                                                                   : "DoNot :: Malformed variable");
            }
            // The operand is left in its slot unchanged and the stack still owns it, so nothing is
            // freed here.
            return sp;
        }
        VM_StoreValue(sp, v);
        return sp;
    }
    default: return sp;
    }
}

} // namespace

// Tells the width of the result of a binary instruction without running it: -1 for a strict form,
// 0 for an opcode that is not one of these operators, otherwise the bytes that Binary will leave.
int32_t VM_BinaryResultWidth(uint32_t word)
{
    ArithOp op;
    switch (VM_Opcode(word)) {
    case VM_OP_MUL: op = OP_MUL; break;
    case VM_OP_DIV: op = OP_DIV; break;
    case VM_OP_REM: op = OP_REM; break;
    case VM_OP_MOD: op = OP_MOD; break;
    case VM_OP_ADD: op = OP_ADD; break;
    case VM_OP_SUB: op = OP_SUB; break;
    case VM_OP_AND: op = OP_AND; break;
    case VM_OP_OR: op = OP_OR; break;
    case VM_OP_XOR: op = OP_XOR; break;
    case VM_OP_SHL: op = OP_SHL; break;
    case VM_OP_SHR: op = OP_SHR; break;
    default: return 0;
    }
    if (IsStrict(op, word)) return -1;
    const int32_t width = ResultSlot(op, DeclOf(VM_Type2(word)), DeclOf(VM_Type1(word)));
    // The same fallback as in Binary; if one changes, the other must too, or the expected stack
    // depth will be wrong.
    return width > 0 ? width : 16;
}


// The shortcut deals with a pair of reals completely when it returns true, so Binary must run only
// after it returns false, with the operands still in place.
uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    if (VM_TryRealOperator(word, sp, [](double l, double r) { return l + r; })) return sp;
    return Binary(OP_ADD, word, sp, exec);
}
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    if (VM_TryRealOperator(word, sp, [](double l, double r) { return l - r; })) return sp;
    return Binary(OP_SUB, word, sp, exec);
}
uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    if (VM_TryRealOperator(word, sp, [](double l, double r) { return l * r; })) return sp;
    return Binary(OP_MUL, word, sp, exec);
}
// Has no shortcut for two reals, so each division goes through the operand reading in Binary.
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    return Binary(OP_DIV, word, sp, exec);
}
// Runs the typed form whatever the selector says, and leaves the whole quotient.
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    return Binary(OP_REM, word, sp, exec);
}
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    return Binary(OP_MOD, word, sp, exec);
}
uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    return Binary(OP_AND, word, sp, exec);
}
uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    return Binary(OP_OR, word, sp, exec);
}
uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    return Binary(OP_XOR, word, sp, exec);
}
uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    return Binary(OP_SHL, word, sp, exec);
}
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    return Binary(OP_SHR, word, sp, exec);
}
// Also carries the strict conversion to a number, which selector 2 picks and which leaves the sign
// alone.
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    return Unary(true, word, sp, exec);
}
// One handler for the logical and the bitwise not: the typed form chooses by slot type, the strict
// form by selector.
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    return Unary(false, word, sp, exec);
}

// Reads one slot as a full value and returns the address just past it. References are moved out of
// the slot, not counted again, so the caller must free the value and must not use the slot
// afterwards.
const uint8_t* VM_SlotToValue(const uint8_t* slot, uint32_t type, RValue* out)
{
    switch (type) {
    case VM_TYPE_DOUBLE: *out = RValue_MakeReal(VM_Load<double>(slot)); return slot + 8;
    case VM_TYPE_FLOAT: *out = RValue_MakeReal(VM_Load<float>(slot)); return slot + 4;
    // Ints and longs become reals, so the strict forms see one number kind. A long beyond 2^53 may
    // lose its low bits on the way.
    case VM_TYPE_INT: *out = RValue_MakeReal(VM_Load<int32_t>(slot)); return slot + 4;
    case VM_TYPE_LONG: *out = RValue_MakeReal(double(VM_Load<int64_t>(slot))); return slot + 8;
    case VM_TYPE_BOOL: *out = RValue_MakeBool(VM_Load<int32_t>(slot) != 0); return slot + 4;
    case VM_TYPE_VARIABLE: *out = VM_LoadValue(slot); return slot + 16;
    case VM_TYPE_STRING:
        *out = RValue_MakeUndefined();
        // The value takes over the slot's reference, which RValue_Free later releases.
        out->str = VM_Load<RefString*>(slot);
        out->kind = KIND_STRING;
        return slot + 8;
    // An undefined takes no room on the stack, so the address does not move.
    case VM_TYPE_UNDEFINED: *out = RValue_MakeUndefined(); return slot;
    // Leaves out as it was, so callers set it to undefined before the call.
    default: return slot;
    }
}
