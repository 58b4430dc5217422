// The interpreter's conversions (conv), comparisons (set) and stack operations (dup, popz).
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/RunTimeError.h"
#include "core/StringConversion.h"
#include "core/ValueText.h"
#include "core/ZBObjectBase.h"
#include "objectmodel/Comparison.h"
#include "objectmodel/Properties.h"
#include "objectmodel/ScriptErrors.h"
#include "objectmodel/TypeConversion.h"
#include "script/InterpreterFastPaths.h"
#include "script/InterpreterMachine.h"

namespace {

// Lets a null string, or one without text, count as empty, so that the result can go straight to
// strcmp or a %s format.
const char* ConvText(const RefString* s)
{
    return s != nullptr && s->m_text != nullptr ? s->m_text : "";
}

RefString* NewText(const char* format, ...) __attribute__((format(printf, 1, 2)));
RefString* NewText(const char* format, ...)
{
    // 64 bytes are ample for the %g, %d and %lld texts made here; vsnprintf would cut off anything
    // longer. The caller owns the new string.
    char buffer[64];
    va_list list;
    va_start(list, format);
    std::vsnprintf(buffer, sizeof buffer, format, list);
    va_end(list);
    return RefString::Create(buffer);
}

// A source value of the typed conversion.
struct Source
{
    // A float has no code of its own here because DoConv widens it to a double. A bool is kept in
    // i. A string in s is an owned reference, which PushTyped must either pass on or release.
    uint32_t type; // D, I, L, B, S (VMType codes)
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr;
    bool fromValueString = false; // a V string: converts to bool by exact comparison with "true"
};

// Writes src to the stack as the target type. sp must already be past the source slot. A string's
// reference moves into the result for variable and string targets, which return early, and is
// released at the end for the rest.
uint8_t* PushTyped(uint8_t* sp, uint32_t target, const Source& src, VMExec* exec, bool* ok)
{
    *ok = true;
    // After a failed parse the error is raised and the output is 0, so the slot is still written
    // with a defined value of the right width.
    auto parseReal = [&](double* out) {
        if (VM_TryStringToReal(ConvText(src.s), out)) return true;
        VM_ThrowError("unable to convert string \"%s\" to float", ConvText(src.s));
        *out = 0;
        return false;
    };
    auto parseInt = [&](int64_t* out) {
        if (VM_TryStringToInt64(ConvText(src.s), out)) return true;
        VM_ThrowError("unable to convert string \"%s\" to int64", ConvText(src.s));
        *out = 0;
        return false;
    };
    // The value as each kind of number.
    double asD = 0;
    int64_t asL = 0;
    switch (src.type) {
    case VM_TYPE_DOUBLE: asD = src.d; asL = Real_ToInt64(src.d); break;
    case VM_TYPE_INT: asD = src.i; asL = src.i; break;
    case VM_TYPE_LONG: asD = double(src.l); asL = src.l; break;
    case VM_TYPE_BOOL: asD = src.i != 0 ? 1.0 : 0.0; asL = src.i != 0 ? 1 : 0; break;
    default: break;
    }
    const bool isString = src.type == VM_TYPE_STRING;
    switch (target) {
    case VM_TYPE_DOUBLE: {
        double d = asD;
        if (isString) parseReal(&d);
        sp -= 8;
        VM_Store<double>(sp, d);
        break;
    }
    case VM_TYPE_FLOAT: {
        double d = asD;
        if (isString) parseReal(&d);
        sp -= 4;
        VM_Store<float>(sp, static_cast<float>(d));
        break;
    }
    case VM_TYPE_INT: {
        int64_t l = asL;
        // A double goes to 32 bits by its own conversion, not by cutting down the 64-bit result.
        if (src.type == VM_TYPE_DOUBLE) l = Real_ToInt32(src.d);
        if (isString) parseInt(&l);
        sp -= 4;
        // A 64-bit source, or a string parsed as one, keeps only its low 32 bits: 4294967297
        // becomes 1.
        VM_Store<int32_t>(sp, static_cast<int32_t>(l));
        break;
    }
    case VM_TYPE_LONG: {
        int64_t l = asL;
        if (isString) parseInt(&l);
        sp -= 8;
        VM_Store<int64_t>(sp, l);
        break;
    }
    case VM_TYPE_BOOL: {
        bool b = false;
        // The rule depends on the source type. A double must exceed 0.5, so 0.5 is false. An int
        // or long must be positive, so -1 is false. A bool only has to be nonzero.
        if (src.type == VM_TYPE_DOUBLE) b = src.d > 0.5;
        else if (src.type == VM_TYPE_INT) b = src.i > 0;
        else if (src.type == VM_TYPE_LONG) b = src.l > 0;
        else if (src.type == VM_TYPE_BOOL) b = src.i != 0;
        else if (isString && src.fromValueString) b = std::strcmp(ConvText(src.s), "true") == 0;
        else if (isString) b = VM_StringToBool(ConvText(src.s), true, nullptr);
        sp -= 4;
        VM_Store<int32_t>(sp, b ? 1 : 0);
        break;
    }
    case VM_TYPE_VARIABLE: {
        RValue v = RValue_MakeUndefined();
        switch (src.type) {
        case VM_TYPE_DOUBLE: v = RValue_MakeReal(src.d); break;
        // An int becomes a real value, while a long keeps its 64 bits as an int64 value.
        case VM_TYPE_INT: v = RValue_MakeReal(src.i); break;
        case VM_TYPE_LONG: v = RValue_MakeInt64(src.l); break;
        case VM_TYPE_BOOL: v = RValue_MakeBool(src.i != 0); break;
        case VM_TYPE_STRING:
            // The reference moves into the value.
            v.str = src.s;
            v.kind = KIND_STRING;
            // Returning here skips the release below, which would free the string the new value
            // now holds.
            return VM_PushValue(sp, v);
        default: break;
        }
        return VM_PushValue(sp, v);
    }
    case VM_TYPE_STRING: {
        RefString* text = nullptr;
        switch (src.type) {
        // %g keeps six significant digits, so 1234567.0 becomes "1.23457e+06".
        case VM_TYPE_DOUBLE: text = NewText("%g", src.d); break;
        case VM_TYPE_INT: text = NewText("%d", src.i); break;
        case VM_TYPE_LONG: text = NewText("%lld", static_cast<long long>(src.l)); break;
        case VM_TYPE_BOOL: text = RefString::Create(src.i != 0 ? "true" : "false"); break;
        case VM_TYPE_STRING:
            text = src.s;
            sp -= 8;
            VM_Store<RefString*>(sp, text);
            return sp;
        default: break;
        }
        sp -= 8;
        VM_Store<RefString*>(sp, text);
        break;
    }
    default:
        *ok = false;
        VM_ReportError(exec, "DoConv :: Execution Error");
        break;
    }
    // Reached only when the string was read and not handed on, so its reference ends here.
    if (isString && src.s != nullptr) src.s->Release();
    return sp;
}

} // namespace

// Pops a value of the first type and pushes it as the second. Kind bits 1 and 2 select the
// JavaScript conversions to boolean and to number, which ignore the second type. Otherwise the
// operand is unpacked into a Source and PushTyped does the conversion.
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    const uint32_t from = VM_Type1(word), to = VM_Type2(word);
    const uint32_t strict = VM_KindField(word);
    if ((strict & 3u) != 0) {
        RValue v = RValue_MakeUndefined();
        // Reads the operand and moves sp past it, so the error returns below leave the stack
        // without the operand and without a result.
        sp = const_cast<uint8_t*>(VM_SlotToValue(sp, from, &v));
        if (RValue_Kind(&v) == KIND_UNSET) {
            JS_ThrowReferenceError("could not find lhs variable on conv");
            return sp;
        }
        // Bit 1 is tested first and wins if both bits are set. The result is a 4-byte int, unlike
        // the 16-byte value pushed for bit 2.
        if ((strict & 1u) != 0) {
            const bool b = JS_ToBoolean(&v);
            RValue_Free(&v);
            sp -= 4;
            VM_Store<int32_t>(sp, b ? 1 : 0);
            return sp;
        }
        RValue n = RValue_MakeUndefined();
        const int status = F_JS_ToNumber(&n, &v, false);
        RValue_Free(&v);
        if (status != JS_STATUS_OK) {
            RValue_Free(&n);
            // Only this status raises a TypeError here. Any other failure returns with nothing
            // pushed.
            if (status == JS_STATUS_CANNOT_CONVERT) JS_ThrowTypeError("DoConv - could not convert expr to a number");
            return sp;
        }
        // An int64 result is turned into a real, so values beyond 2^53 may lose their lowest
        // digits.
        const double d = RValue_Kind(&n) == KIND_INT64 ? double(n.v64) : n.real;
        RValue_Free(&n);
        return VM_PushValue(sp, RValue_MakeReal(d));
    }

    Source src;
    src.type = from;
    switch (from) {
    case VM_TYPE_DOUBLE: src.d = VM_Load<double>(sp); sp += 8; break;
    // The type is changed together with the value, because PushTyped knows no float source.
    case VM_TYPE_FLOAT: src.type = VM_TYPE_DOUBLE; src.d = VM_Load<float>(sp); sp += 4; break;
    case VM_TYPE_INT: src.i = VM_Load<int32_t>(sp); sp += 4; break;
    case VM_TYPE_LONG: src.l = VM_Load<int64_t>(sp); sp += 8; break;
    case VM_TYPE_BOOL: src.i = VM_Load<int32_t>(sp); sp += 4; break;
    case VM_TYPE_STRING: src.s = VM_Load<RefString*>(sp); sp += 8; break;
    case VM_TYPE_VARIABLE: {
        RValue v = VM_LoadValue(sp);
        switch (RValue_Kind(&v)) {
        case KIND_REAL:
        // A bool value keeps its payload in real, so it is converted by the rules for doubles.
        case KIND_BOOL: src.type = VM_TYPE_DOUBLE; src.d = v.real; break;
        case KIND_STRING:
            src.type = VM_TYPE_STRING;
            // The value is not freed, since its reference moves to src and PushTyped settles it.
            src.s = v.str;
            src.fromValueString = true;
            break;
        case KIND_INT32: src.type = VM_TYPE_INT; src.i = v.v32; break;
        case KIND_INT64:
        case KIND_OBJECT:
            // An object's reference bits as a 64-bit integer (the reference is given up with the slot).
            src.type = VM_TYPE_LONG;
            src.l = v.v64;
            break;
        case KIND_UNDEFINED:
        case KIND_NULL:
            // Undefined and null have just one legal conversion, to a false bool. The error
            // returns leave sp on the operand.
            if (to == VM_TYPE_BOOL) {
                src.type = VM_TYPE_BOOL;
                src.i = 0;
                break;
            }
            VM_ReportError(exec, "DoConv :1: illegal undefined/null use");
            return sp;
        case KIND_ARRAY: VM_ReportError(exec, "DoConv :1: illegal array use"); return sp;
        case KIND_PTR: VM_ReportError(exec, "DoConv :1: illegal pointer use"); return sp;
        case KIND_UNSET: VM_ReportError(exec, "DoConv :1: Could not find variable"); return sp;
        default: VM_ReportError(exec, "DoConv :1: Malformed variable"); return sp;
        }
        sp += 16;
        break;
    }
    default: VM_ReportError(exec, "DoConv :: Execution Error"); return sp;
    }
    bool ok = false;
    return PushTyped(sp, to, src, exec, &ok);
}

// Gives the same result as DoConv from int to variable: a real value. The int's 4 bytes are popped
// before the 16-byte slot is pushed.
uint8_t* VM_FastConvIntToVar(uint32_t, uint8_t* sp, const uint8_t*, VMExec*)
{
    const int32_t i = VM_Load<int32_t>(sp);
    return VM_PushValue(sp + 4, RValue_MakeReal(i));
}

// ---- comparisons ----

namespace {

// Says which field of CmpOperand holds the operand: d for C_D and C_F, l for C_I, C_L and C_B, s
// for C_S, arr for C_ARRAY. C_UNDEF has no payload, and C_ERR means that the operand cannot be
// compared.
enum CmpType
{
    C_D,
    C_I,
    C_L,
    C_B,
    C_S,
    C_F,
    C_UNDEF,
    C_ARRAY,
    C_ERR,
};

struct CmpOperand
{
    CmpType t = C_ERR;
    double d = 0;
    int64_t l = 0;
    RefString* s = nullptr;
    RefDynamicArrayOfRValue* arr = nullptr;
    // For a variable operand this is the owner, and s or arr only borrow from it. For a plain
    // string slot s itself is the owned reference.
    RValue value{};
    bool isValue = false;
};

// Reads one operand without releasing it and returns its width in bytes, which is how
// CompareOperands finds the second one. side is only used in the error text.
int32_t ReadCmp(const uint8_t* slot, uint32_t type, int side, VMExec* exec, CmpOperand* o)
{
    switch (type) {
    case VM_TYPE_DOUBLE: o->t = C_D; o->d = VM_Load<double>(slot); return 8;
    case VM_TYPE_FLOAT: o->t = C_F; o->d = VM_Load<float>(slot); return 4;
    case VM_TYPE_INT: o->t = C_I; o->l = VM_Load<int32_t>(slot); return 4;
    case VM_TYPE_LONG: o->t = C_L; o->l = VM_Load<int64_t>(slot); return 8;
    case VM_TYPE_BOOL: o->t = C_B; o->l = VM_Load<int32_t>(slot); return 4;
    case VM_TYPE_STRING: o->t = C_S; o->s = VM_Load<RefString*>(slot); return 8;
    case VM_TYPE_VARIABLE: {
        o->isValue = true;
        o->value = VM_LoadValue(slot);
        switch (RValue_Kind(&o->value)) {
        case KIND_REAL:
        case KIND_BOOL: o->t = C_D; o->d = o->value.real; break;
        case KIND_STRING: o->t = C_S; o->s = o->value.str; break;
        case KIND_INT32:
        case KIND_PTR:
        case KIND_OBJECT: o->t = C_I; o->l = static_cast<int32_t>(o->value.v64 & 0xFFFFFFFF); break;
        case KIND_INT64: o->t = C_L; o->l = o->value.v64; break;
        case KIND_UNDEFINED: o->t = C_UNDEF; break;
        case KIND_ARRAY: o->t = C_ARRAY; o->arr = o->value.arr; break;
        default:
            o->t = C_ERR;
            VM_ReportError(exec, "DoSet :%d: Malformed variable", side);
            break;
        }
        return 16;
    }
    default: o->t = C_ERR; return VM_SLOT_SIZE[type];
    }
}

void ReleaseCmp(CmpOperand& o)
{
    // One or the other, never both: for a variable holding a string, freeing the value already
    // releases what s points to.
    if (o.isValue)
        RValue_Free(&o.value);
    else if (o.s != nullptr)
        o.s->Release();
}

// Kinds 1 to 6 are <, <=, ==, !=, >= and >, judged on left minus right with tolerance e. If e were
// 0.01, a difference of 0.005 would make <=, == and >= true and the other three false; a
// difference of exactly e still counts as equal. A NaN difference makes all six false.
bool Decide(int kind, double diff, double e)
{
    switch (kind) {
    case 1: return diff < -e;
    case 2: return diff <= e;
    case 3: return diff >= -e && diff <= e;
    case 4: return diff < -e || diff > e;
    case 5: return diff >= -e;
    case 6: return diff > e;
    default: return false;
    }
}

// The same six kinds without tolerance, for results that have only a sign, such as that of strcmp.
bool DecideOrder(int kind, int order)
{
    switch (kind) {
    case 1: return order < 0;
    case 2: return order <= 0;
    case 3: return order == 0;
    case 4: return order != 0;
    case 5: return order >= 0;
    case 6: return order > 0;
    default: return false;
    }
}

// Typed comparison; false in *ok means an error was reported.
bool CompareTyped(int kind, CmpOperand& a, CmpOperand& b, VMExec* exec)
{
    const double e = g_MathEpsilon;
    const bool equality = kind == 3 || kind == 4;
    if (a.t == C_ARRAY || b.t == C_ARRAY) {
        // Arrays may be tested for equality against anything. An ordering is accepted only when
        // each side is an array or undefined, and its answer is then false.
        const bool allowed = equality || ((a.t == C_ARRAY || a.t == C_UNDEF) && (b.t == C_ARRAY || b.t == C_UNDEF));
        if (!allowed) {
            VM_ReportError(exec, "illegal array use");
            return false;
        }
        // Arrays are equal when both sides refer to the same array. The contents are not compared.
        const bool same = a.t == C_ARRAY && b.t == C_ARRAY && a.arr == b.arr;
        return kind == 3 ? same : kind == 4 ? !same : false;
    }
    // Two undefined values count as equal, so <=, == and >= hold.
    if (a.t == C_UNDEF && b.t == C_UNDEF) return DecideOrder(kind, 0);
    auto isNum = [](CmpType t) { return t == C_D || t == C_I || t == C_L || t == C_B; };
    // A string against a number: parsed in the number's type.
    if ((a.t == C_S) != (b.t == C_S) && (isNum(a.t) || isNum(b.t) || a.t == C_F || b.t == C_F)) {
        // The references let the text be parsed whichever side it is on. For "12" < 13 with an int
        // on the right, parsed becomes the long 12, the difference is -1 and the answer is true.
        CmpOperand& str = a.t == C_S ? a : b;
        CmpOperand& num = a.t == C_S ? b : a;
        const char* text = ConvText(str.s);
        CmpOperand parsed;
        bool good = false;
        if (num.t == C_D || num.t == C_F) {
            parsed.t = C_D;
            good = VM_TryStringToReal(text, &parsed.d);
        } else if (num.t == C_I || num.t == C_L) {
            parsed.t = C_L;
            good = VM_TryStringToInt64(text, &parsed.l);
        } else {
            parsed.t = C_B;
            bool bv = false;
            good = VM_TryStringToBool(text, &bv);
            parsed.l = bv ? 1 : 0;
        }
        if (!good) {
            // Text that is not a number is simply unequal to every number, so == gives false and
            // != true without an error. Only an ordering raises one.
            if (equality) return kind == 4;
            if (parsed.t == C_D) VM_ThrowError("unable to convert string \"%s\" to float", text);
            else if (parsed.t == C_L) VM_ThrowError("unable to convert string \"%s\" to int64", text);
            else VM_ThrowError("unable to convert string \"%s\" to bool", text);
            return false;
        }
        // The field d already holds the widened float, so changing the tag is enough for the
        // numeric branch to accept it.
        if (num.t == C_F) num.t = C_D;
        // Restores the original sides, since swapping them would turn < into >. Neither side is a
        // string any more, so the recursion goes just one level deep.
        CmpOperand& l = a.t == C_S ? parsed : num;
        CmpOperand& r = a.t == C_S ? num : parsed;
        return CompareTyped(kind, l, r, exec);
    }
    if (a.t == C_S && b.t == C_S) return DecideOrder(kind, std::strcmp(ConvText(a.s), ConvText(b.s)));
    if (isNum(a.t) && isNum(b.t)) {
        if (a.t == C_D || b.t == C_D) {
            const double x = a.t == C_D ? a.d : double(a.l);
            const double y = b.t == C_D ? b.d : double(b.l);
            double diff = x - y;
            if (std::isnan(diff)) {
                // Infinities of the same sign subtract to NaN but count as equal. Two NaNs get a
                // difference beyond the tolerance, so with a positive epsilon !=, >= and > hold. A
                // NaN on one side only stays NaN, and every kind is false.
                if (std::isinf(x) && std::isinf(y)) diff = 0;
                else if (std::isnan(x) && std::isnan(y)) diff = 2 * e;
            }
            // With a bool on one side, only the difference as a whole number counts.
            if ((a.t == C_B || b.t == C_B) && !std::isnan(diff)) diff = double(Real_ToInt32(diff));
            return Decide(kind, diff, e);
        }
        // Subtracted as unsigned because signed overflow is undefined in C++; a difference too
        // large for 64 bits wraps round.
        const int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(a.l) - static_cast<uint64_t>(b.l));
        return Decide(kind, double(diff), e);
    }
    // What is left, such as undefined against a number or a string, is unequal and has no order,
    // so only != is true.
    return kind == 4;
}

uint8_t* PushBool(uint8_t* sp, bool b)
{
    sp -= 4;
    VM_Store<int32_t>(sp, b ? 1 : 0);
    return sp;
}

// Handles the kinds from 7 up with JavaScript rules: 7 to 10 are <, >, <= and >=, 11 is the in
// operator, 12 and 13 are == and !=, and 14 and above are === and !==. Both operands are popped in
// every case, but a bool is pushed only when the comparison succeeded.
uint8_t* CompareStrict(int kind, uint32_t word, uint8_t* sp)
{
    RValue right = RValue_MakeUndefined(), left = RValue_MakeUndefined();
    // The right operand was pushed last and so lies on top. Each read returns the address of the
    // next slot.
    const uint8_t* p = VM_SlotToValue(sp, VM_Type1(word), &right);
    p = VM_SlotToValue(p, VM_Type2(word), &left);
    sp = const_cast<uint8_t*>(p);
    // Each return below goes through this, so that both operands are freed on the error paths too.
    auto done = [&](uint8_t* q) {
        RValue_Free(&left);
        RValue_Free(&right);
        return q;
    };
    const bool leftUnset = RValue_Kind(&left) == KIND_UNSET, rightUnset = RValue_Kind(&right) == KIND_UNSET;
    if (kind >= 7 && kind <= 10) {
        if (leftUnset || rightUnset) {
            JS_ThrowReferenceError("could not find lhs variable on assignment");
            return done(sp);
        }
        RValue r = RValue_MakeUndefined();
        // < and >=: (left, right) left first; > and <=: (right, left) right first.
        const bool leftFirst = kind == 7 || kind == 10;
        const int status = leftFirst ? JS_RelationalCompare(&r, &left, &right, true)
                                     : JS_RelationalCompare(&r, &right, &left, false);
        if (status != JS_STATUS_OK) {
            RValue_Free(&r);
            return done(sp);
        }
        bool result = false;
        // An undefined result means that the operands have no order, as with NaN. It has to be
        // tested before negating, or 3 <= NaN would come out true as "not greater".
        if (RValue_Kind(&r) != KIND_UNDEFINED) {
            const bool less = r.real != 0;
            result = kind == 7 || kind == 8 ? less : !less;
        }
        RValue_Free(&r);
        return done(PushBool(sp, result));
    }
    if (kind == 11) {
        if (leftUnset) {
            JS_ThrowReferenceError("could not find variable before 'in'");
            return done(sp);
        }
        if (rightUnset) {
            JS_ThrowReferenceError("could not find variable after 'in'");
            return done(sp);
        }
        if (RValue_Kind(&right) != KIND_OBJECT || right.obj == nullptr) {
            JS_ThrowTypeError("right-hand side of in operator must be an object");
            return done(sp);
        }
        RValue name = RValue_MakeUndefined();
        if (F_JS_ToString(&name, &left) != JS_STATUS_OK) {
            RValue_Free(&name);
            JS_ThrowTypeError("could not convert left-hand side of in operator to a string");
            return done(sp);
        }
        // Starting from unset makes a missing property differ from one whose value is undefined;
        // the latter counts as present.
        RValue found = RValue_MakeOfKind(KIND_UNSET);
        JS_GetProperty(right.obj, &found, ConvText(name.str));
        const bool present = RValue_Kind(&found) != KIND_UNSET;
        RValue_Free(&found);
        RValue_Free(&name);
        return done(PushBool(sp, present));
    }
    if (kind == 12 || kind == 13) {
        if (leftUnset) {
            JS_ThrowReferenceError("could not find variable before comparison");
            return done(sp);
        }
        if (rightUnset) {
            JS_ThrowReferenceError("could not find variable after comparison");
            return done(sp);
        }
        RValue r = RValue_MakeUndefined();
        if (JS_AbstractEquals(&r, &left, &right) != JS_STATUS_OK) {
            RValue_Free(&r);
            return done(sp);
        }
        const bool equal = r.real != 0;
        RValue_Free(&r);
        return done(PushBool(sp, kind == 12 ? equal : !equal));
    }
    if (leftUnset) {
        JS_ThrowReferenceError("could not find variable before '==='/'!=='");
        return done(sp);
    }
    if (rightUnset) {
        JS_ThrowReferenceError("could not find variable after '==='/'!=='");
        return done(sp);
    }
    const bool equal = JS_StrictEquals(&left, &right);
    return done(PushBool(sp, kind == 14 ? equal : !equal));
}

} // namespace


namespace {

// Every comparison but the one of two reals (kept out of DoSet, so that its fast path stays short).
[[gnu::noinline]] uint8_t* CompareOperands(int kind, uint32_t word, uint8_t* sp, VMExec* exec)
{
    // Strict kinds read their operands themselves, so they have to branch off before ReadCmp.
    if (kind >= 7) return CompareStrict(kind, word, sp);
    CmpOperand right, left;
    const int32_t wr = ReadCmp(sp, VM_Type1(word), 1, exec, &right);
    const int32_t wl = ReadCmp(sp + wr, VM_Type2(word), 2, exec, &left);
    bool result = false;
    // An operand that could not be read gives false. The bool is pushed all the same, so the stack
    // depth does not depend on the error.
    if (right.t != C_ERR && left.t != C_ERR) result = CompareTyped(kind, left, right, exec);
    // The operands are released only after the comparison, which reads their strings and arrays in
    // place.
    ReleaseCmp(right);
    ReleaseCmp(left);
    return PushBool(sp + wr + wl, result);
}

} // namespace

// Tries the comparison of two reals first and leaves everything else to CompareOperands.
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    const int kind = static_cast<int>(VM_KindField(word));
    if (VM_TryCompareReals(word, sp)) return sp;
    return CompareOperands(kind, word, sp, exec);
}

// ---- stack operations ----

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* exec)
{
    const uint32_t type = VM_Type1(word);
    const uint32_t field = word & 0xFFFFu;
    if ((field & 0x8000u) == 0) {
        // The field stores the count less one: 0 copies one item, and 1 with the variable type
        // copies two values, 32 bytes in all.
        const int32_t count = static_cast<int32_t>(field & 0x7FFFu) + 1;
        int32_t width = 0;
        switch (type) {
        case VM_TYPE_DOUBLE:
        case VM_TYPE_LONG: width = 8; break;
        case VM_TYPE_FLOAT:
        case VM_TYPE_INT:
        case VM_TYPE_BOOL: width = 4; break;
        case VM_TYPE_VARIABLE: width = 16; break;
        case VM_TYPE_STRING: width = 8; break;
        default: return sp;
        }
        const int32_t bytes = count * width;
        // Has to come before any address is taken, because making room may give back a different
        // sp.
        sp = VM_EnsureStack(exec, sp, bytes + VM_STACK_HEADROOM);
        uint8_t* copy = sp - bytes;
        std::memcpy(copy, sp, static_cast<size_t>(bytes));
        // The byte copy is complete for plain numbers. Values and strings need a reference of
        // their own, otherwise original and copy would both release the same one. The raw bits in
        // the new slot are overwritten without a free, as they own nothing.
        for (int32_t k = 0; k < count; ++k) {
            uint8_t* slot = copy + k * width;
            if (type == VM_TYPE_VARIABLE) {
                RValue source = VM_LoadValue(sp + k * width);
                RValue v = RValue_MakeUndefined();
                RValue_Copy(&v, &source);
                VM_StoreValue(slot, v);
            } else if (type == VM_TYPE_STRING) {
                const RefString* s = VM_Load<RefString*>(sp + k * width);
                // A string is duplicated as a new object from its text and length; a null string
                // stays null.
                VM_Store<RefString*>(slot, s != nullptr ? RefString::Create(s->m_text, s->m_length) : nullptr);
            }
        }
        return copy;
    }
    // Swap form: the top a items move below the next b items.
    int32_t width = 0;
    if (type == VM_TYPE_INT)
        width = 4;
    else if (type == VM_TYPE_VARIABLE)
        width = 16;
    else {
        VM_ThrowError("Argument type %d currently unhandled by DoDup swap mode", static_cast<int>(type));
        return sp;
    }
    // The low 11 bits give a and the next 4 bits give b. Field 0x8801 has a = 1 and b = 1 and
    // exchanges the top two items. With a = 2 and b = 1, the items X, Y, Z from the top become Z,
    // X, Y.
    const int32_t a = static_cast<int32_t>(field & 0x7FFu);
    const int32_t b = static_cast<int32_t>((field >> 11) & 0xFu);
    const size_t top = static_cast<size_t>(a * width), next = static_cast<size_t>(b * width);
    if (top == 0 || next == 0) return sp;
    // Sized for the largest a, 2047, at 16 bytes an item, so the copy fits whatever the field
    // holds.
    uint8_t saved[0x7FF * 16];
    std::memcpy(saved, sp, top);
    // The two ranges overlap when b is greater than a, hence memmove. Items only change places, so
    // no reference counts change.
    std::memmove(sp, sp + top, next);
    std::memcpy(sp + next, saved, top);
    return sp;
}

// Discards the top item and releases what it holds. Its width depends on the type: 16 bytes for a
// variable, 8 for a string, double or long, and 4 for the rest. An unknown type pops nothing.
uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExec* exec)
{
    // Words whose top byte is 0xFF belong to the break instruction and are passed on before their
    // type bits are read.
    if (word >= 0xFF000000u) return DoBreak(word, sp, operand, exec);
    switch (VM_Type1(word)) {
    case VM_TYPE_VARIABLE: {
        RValue v = VM_LoadValue(sp);
        if (RValue_Kind(&v) == KIND_UNSET) {
            JS_ThrowReferenceError("DoPopNull : Could not find variable");
            return sp + 16;
        }
        RValue_Free(&v);
        // The popped slot is overwritten so that no stale reference to the freed value stays
        // behind in the stack memory.
        VM_StoreValue(sp, RValue_MakeUndefined());
        return sp + 16;
    }
    case VM_TYPE_STRING: {
        RefString* s = VM_Load<RefString*>(sp);
        if (s != nullptr) s->Release();
        return sp + 8;
    }
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG: return sp + 8;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL: return sp + 4;
    default: return sp;
    }
}
