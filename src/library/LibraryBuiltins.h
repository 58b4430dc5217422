// The built-in routines of the library and the two registration routines that enter them into the built-in
// function table: InitMathFunctions (values, types, arrays, random, math, strings, geometry, weak references)
// and InitMiscFunctions (events, external calls, debug output, alarms, variables, the collector, dates, game
// speed, extension options).
#pragma once

#include <cstdint>

#include "core/RValue.h"
#include "library/LibrarySupport.h"

// name (as scripts call it), routine, registered argument count (-1: any)
#define LIBRARY_MATH_FUNCTIONS(X)                                                                                      \
    X("is_bool", F_IsBool, 1)                                                                                          \
    X("is_real", F_IsReal, 1)                                                                                          \
    X("is_numeric", F_IsNumeric, 1)                                                                                    \
    X("is_string", F_IsString, 1)                                                                                      \
    X("is_array", F_IsArray, 1)                                                                                        \
    X("is_undefined", F_IsUndefined, 1)                                                                                \
    X("is_int32", F_IsInt32, 1)                                                                                        \
    X("is_int64", F_IsInt64, 1)                                                                                        \
    X("is_ptr", F_IsPtr, 1)                                                                                            \
    X("is_vec3", F_IsVec3, 1)                                                                                          \
    X("is_vec4", F_IsVec4, 1)                                                                                          \
    X("is_matrix", F_IsMatrix, 1)                                                                                      \
    X("is_struct", F_IsStruct, 1)                                                                                      \
    X("zbAsm", F_ZbAsm, 1)                                                                                             \
    X("method", F_Method, 2)                                                                                           \
    X("method_get_index", F_MethodGetIndex, 1)                                                                         \
    X("method_get_self", F_MethodGetSelf, 1)                                                                           \
    X("is_method", F_IsMethod, 1)                                                                                      \
    X("is_nan", F_IsNan, 1)                                                                                            \
    X("is_infinity", F_IsInfinity, 1)                                                                                  \
    X("typeof", F_TypeOf, 1)                                                                                           \
    X("instanceof", F_InstanceOf, 1)                                                                                   \
    X("array_length", F_ArrayLength, 1)                                                                                \
    X("array_length_1d", F_ArrayLength, 1)                                                                             \
    X("array_length_2d", F_ArrayLength2D, 2)                                                                           \
    X("array_height_2d", F_ArrayHeight2D, 1)                                                                           \
    X("array_get", F_ArrayGet, 2)                                                                                      \
    X("array_set", F_ArraySet, 3)                                                                                      \
    X("array_set_pre", F_ArraySetPre, 3)                                                                               \
    X("array_set_post", F_ArraySetPost, 3)                                                                             \
    X("array_get_2D", F_ArrayGet2D, 3)                                                                                 \
    X("array_set_2D", F_ArraySet2D, 4)                                                                                 \
    X("array_set_2D_pre", F_ArraySet2DPre, 4)                                                                          \
    X("array_set_2D_post", F_ArraySet2DPost, 4)                                                                        \
    X("array_equals", F_ArrayEquals, 2)                                                                                \
    X("array_create", F_ArrayCreate, -1)                                                                               \
    X("array_copy", F_ArrayCopy, 5)                                                                                    \
    X("array_resize", F_ArrayResize, 2)                                                                                \
    X("array_push", F_ArrayPush, -1)                                                                                   \
    X("array_pop", F_ArrayPop, 1)                                                                                      \
    X("array_insert", F_ArrayInsert, -1)                                                                               \
    X("array_delete", F_ArrayDelete, 3)                                                                                \
    X("array_sort", F_ArraySort, 2)                                                                                    \
    X("@@array_set_owner@@", F_ArraySetOwner, 1)                                                                       \
    X("random", F_Random, 1)                                                                                           \
    X("random_range", F_RandomRange, 2)                                                                                \
    X("irandom", F_IRandom, 1)                                                                                         \
    X("irandom_range", F_IRandomRange, 2)                                                                              \
    X("random_set_seed", F_RandomSetSeed, 1)                                                                           \
    X("random_get_seed", F_RandomGetSeed, 0)                                                                           \
    X("randomize", F_Randomize, 0)                                                                                     \
    X("randomise", F_Randomize, 0)                                                                                     \
    X("abs", F_Abs, 1)                                                                                                 \
    X("round", F_Round, 1)                                                                                             \
    X("floor", F_Floor, 1)                                                                                             \
    X("ceil", F_Ceil, 1)                                                                                               \
    X("sign", F_Sign, 1)                                                                                               \
    X("frac", F_Frac, 1)                                                                                               \
    X("sqrt", F_Sqrt, 1)                                                                                               \
    X("sqr", F_Sqr, 1)                                                                                                 \
    X("exp", F_Exp, 1)                                                                                                 \
    X("ln", F_Ln, 1)                                                                                                   \
    X("log2", F_Log2, 1)                                                                                               \
    X("log10", F_Log10, 1)                                                                                             \
    X("sin", F_Sin, 1)                                                                                                 \
    X("cos", F_Cos, 1)                                                                                                 \
    X("tan", F_Tan, 1)                                                                                                 \
    X("arcsin", F_ArcSin, 1)                                                                                           \
    X("arccos", F_ArcCos, 1)                                                                                           \
    X("arctan", F_ArcTan, 1)                                                                                           \
    X("arctan2", F_ArcTan2, 2)                                                                                         \
    X("dsin", F_DSin, 1)                                                                                               \
    X("dcos", F_DCos, 1)                                                                                               \
    X("dtan", F_DTan, 1)                                                                                               \
    X("darcsin", F_DArcSin, 1)                                                                                         \
    X("darccos", F_DArcCos, 1)                                                                                         \
    X("darctan", F_DArcTan, 1)                                                                                         \
    X("darctan2", F_DArcTan2, 2)                                                                                       \
    X("degtorad", F_DegToRad, 1)                                                                                       \
    X("radtodeg", F_RadToDeg, 1)                                                                                       \
    X("power", F_Power, 2)                                                                                             \
    X("logn", F_LogN, 2)                                                                                               \
    X("min", F_Min, -1)                                                                                                \
    X("max", F_Max, -1)                                                                                                \
    X("mean", F_Mean, -1)                                                                                              \
    X("median", F_Median, -1)                                                                                          \
    X("choose", F_Choose, -1)                                                                                          \
    X("clamp", F_Clamp, 3)                                                                                             \
    X("lerp", F_Lerp, 3)                                                                                               \
    X("real", F_Real, 1)                                                                                               \
    X("bool", F_Bool, 1)                                                                                               \
    X("string", F_String, 1)                                                                                           \
    X("int64", F_Int64, 1)                                                                                             \
    X("ptr", F_Ptr, 1)                                                                                                 \
    X("string_format", F_StringFormat, 3)                                                                              \
    X("chr", F_Chr, 1)                                                                                                 \
    X("ansi_char", F_AnsiChar, 1)                                                                                      \
    X("ord", F_Ord, 1)                                                                                                 \
    X("string_length", F_StringLength, 1)                                                                              \
    X("string_pos", F_StringPos, 2)                                                                                    \
    X("string_pos_ext", F_StringPosExt, 3)                                                                             \
    X("string_last_pos", F_StringLastPos, 2)                                                                           \
    X("string_last_pos_ext", F_StringLastPosExt, 3)                                                                    \
    X("string_copy", F_StringCopy, 3)                                                                                  \
    X("string_char_at", F_StringCharAt, 2)                                                                             \
    X("string_ord_at", F_StringOrdAt, 2)                                                                               \
    X("string_byte_length", F_StringByteLength, 1)                                                                     \
    X("string_byte_at", F_StringByteAt, 2)                                                                             \
    X("string_set_byte_at", F_StringSetByteAt, 3)                                                                      \
    X("string_delete", F_StringDelete, 3)                                                                              \
    X("string_insert", F_StringInsert, 3)                                                                              \
    X("string_lower", F_StringLower, 1)                                                                                \
    X("string_upper", F_StringUpper, 1)                                                                                \
    X("string_repeat", F_StringRepeat, 2)                                                                              \
    X("string_letters", F_StringLetters, 1)                                                                            \
    X("string_digits", F_StringDigits, 1)                                                                              \
    X("string_lettersdigits", F_StringLettersDigits, 1)                                                                \
    X("string_replace", F_StringReplace, 3)                                                                            \
    X("string_replace_all", F_StringReplaceAll, 3)                                                                     \
    X("string_count", F_StringCount, 2)                                                                                \
    X("string_hash_to_newline", F_StringHashToNewline, 1)                                                              \
    X("point_distance", F_PointDistance, 4)                                                                            \
    X("point_direction", F_PointDirection, 4)                                                                          \
    X("lengthdir_x", F_LengthdirX, 2)                                                                                  \
    X("lengthdir_y", F_LengthdirY, 2)                                                                                  \
    X("point_distance_3d", F_PointDistance3D, 6)                                                                       \
    X("dot_product", F_DotProduct, 4)                                                                                  \
    X("dot_product_normalised", F_DotProductNormalised, 4)                                                             \
    X("dot_product_normalized", F_DotProductNormalised, 4)                                                             \
    X("dot_product_3d", F_DotProduct3D, 6)                                                                             \
    X("dot_product_3d_normalised", F_DotProduct3DNormalised, 6)                                                        \
    X("dot_product_3d_normalized", F_DotProduct3DNormalised, 6)                                                        \
    X("math_set_epsilon", F_MathSetEpsilon, 1)                                                                         \
    X("math_get_epsilon", F_MathGetEpsilon, 0)                                                                         \
    X("angle_difference", F_AngleDifference, 2)                                                                        \
    X("weak_ref_create", F_WeakRefCreate, 1)                                                                           \
    X("weak_ref_alive", F_WeakRefAlive, 1)                                                                             \
    X("weak_ref_any_alive", F_WeakRefAnyAlive, -1)

// Groups of the miscellaneous registration; the conditional ones depend on the loaded data's flags.
#define LIBRARY_MISC_EVENTS(X)                                                                                         \
    X("event_inherited", F_EventInherited, 0)                                                                          \
    X("event_perform", F_EventPerform, 2)                                                                              \
    X("event_perform_async", F_EventPerformAsync, 2)                                                                   \
    X("event_user", F_EventUser, 1)                                                                                    \
    X("event_perform_object", F_EventPerformObject, 3)
// The list does nothing until a macro is passed as X; that macro then receives script name,
// routine and argument count once per row. With the declaring macro further down, the
// external_free row becomes LIBRARY_BUILTIN(F_ExternalFree); and its name and count drop out.
// external_define and external_call are registered with -1, so the table fixes no argument count
// for them, while external_free is entered with one. The next #define follows without a blank
// line, so a backslash left after the last row would splice that directive into this list.
#define LIBRARY_MISC_EXTERNAL(X)                                                                                       \
    X("external_define", F_ExternalDefine, -1)                                                                         \
    X("external_call", F_ExternalCall, -1)                                                                             \
    X("external_free", F_ExternalFree, 1)
// Unlike the event, external, variable, collector and date lists, this one is not handed to the
// declaring macro below, so a row added here brings no declaration with it from this header's
// expansions. window_handle and window_device share F_AwaitingOwner with the GIF and clipboard
// rows, so a change to that routine reaches all of them. Splitting one name off means pointing its
// row at a routine of its own, with the script name and argument count left as they are so that
// existing scripts still match the entry.
#define LIBRARY_MISC_DEBUG(X)                                                                                          \
    X("window_handle", F_AwaitingOwner, 0)                                                                             \
    X("window_device", F_AwaitingOwner, 0)                                                                             \
    X("show_debug_message", F_ShowDebugMessage, 1)                                                                     \
    X("show_debug_overlay", F_ShowDebugOverlay, 1)                                                                     \
    X("debug_event", F_DebugEvent, 1)                                                                                  \
    X("debug_get_callstack", F_DebugGetCallstack, 0)
// All four names lead to F_AwaitingOwner, though they are registered with 3, 2, 1 and any number
// of arguments; the routine therefore cannot take a fixed argument count for granted, nor tell
// from its own identity which name was called. The list is kept apart from the debug rows because
// its registration is conditional: a row moved from here into a neighbouring list would be
// registered under that list's rule instead. It is not expanded for declarations either, and the
// one routine it needs is declared by hand at the end of the declarations.
#define LIBRARY_MISC_GIF(X)                                                                                            \
    X("gif_add_surface", F_AwaitingOwner, 3)                                                                           \
    X("gif_save", F_AwaitingOwner, 2)                                                                                  \
    X("gif_save_buffer", F_AwaitingOwner, 1)                                                                           \
    X("gif_open", F_AwaitingOwner, -1)
// Five routines serve two names each: the struct forms of exists, get, set, get_names and
// names_count use the same routine and count as the instance forms, so a change to
// F_VariableInstanceGet, for example, alters both variable_instance_get and variable_struct_get.
// Three struct rows have routines of their own: set_pre, set_post and remove. The 18 rows thus
// name 13 different routines. The global forms take one argument fewer than their instance
// counterparts: 1 against 2 for exists and get, 2 against 3 for set. Keep the counts of paired
// rows equal, since one routine has to handle both.
#define LIBRARY_MISC_VARIABLES(X)                                                                                      \
    X("alarm_set", F_AlarmSet, 2)                                                                                      \
    X("alarm_get", F_AlarmGet, 1)                                                                                      \
    X("variable_global_exists", F_VariableGlobalExists, 1)                                                             \
    X("variable_global_get", F_VariableGlobalGet, 1)                                                                   \
    X("variable_global_set", F_VariableGlobalSet, 2)                                                                   \
    X("variable_instance_exists", F_VariableInstanceExists, 2)                                                         \
    X("variable_instance_get", F_VariableInstanceGet, 2)                                                               \
    X("variable_instance_set", F_VariableInstanceSet, 3)                                                               \
    X("variable_instance_get_names", F_VariableInstanceGetNames, 1)                                                    \
    X("variable_instance_names_count", F_VariableInstanceNamesCount, 1)                                                \
    X("variable_struct_exists", F_VariableInstanceExists, 2)                                                           \
    X("variable_struct_get", F_VariableInstanceGet, 2)                                                                 \
    X("variable_struct_set", F_VariableInstanceSet, 3)                                                                 \
    X("variable_struct_set_pre", F_VariableStructSetPre, 3)                                                            \
    X("variable_struct_set_post", F_VariableStructSetPost, 3)                                                          \
    X("variable_struct_get_names", F_VariableInstanceGetNames, 1)                                                      \
    X("variable_struct_names_count", F_VariableInstanceNamesCount, 1)                                                  \
    X("variable_struct_remove", F_VariableStructRemove, 2)
// These rows form a list of their own because they are registered conditionally, yet their
// routines are declared below whatever the flags say: the declarations are made at compile time,
// while the flags come with the loaded data. A script name can therefore be absent from the
// function table although its routine is compiled in. Setting and reading are separate rows with
// separate routines: gc_enable takes one argument and gc_is_enabled none, and gc_target_frame_time
// takes one and gc_get_target_frame_time none. A new collector built-in belongs here if it is to
// follow the same condition.
#define LIBRARY_MISC_COLLECTOR(X)                                                                                      \
    X("gc_collect", F_GCCollect, 0)                                                                                    \
    X("gc_enable", F_GCEnable, 1)                                                                                      \
    X("gc_is_enabled", F_GCIsEnabled, 0)                                                                               \
    X("gc_get_stats", F_GCGetStats, 0)                                                                                 \
    X("gc_target_frame_time", F_GCTargetFrameTime, 1)                                                                  \
    X("gc_get_target_frame_time", F_GCGetTargetFrameTime, 0)
// Besides the dates, this list carries the clipboard, game speed and extension rows, so whatever
// is done with the list applies to those as well. The argument counts follow the kind of routine:
// creating or validating a date takes 6, reading a part or making a text takes 1, and the inc,
// compare and span rows take 2. Seven units, from second to year, have both an inc and a span row,
// so a new unit needs a row in each set to stay even. The three clipboard rows share
// F_AwaitingOwner, which makes the expansion below declare that routine three times.
#define LIBRARY_MISC_DATES(X)                                                                                          \
    X("clipboard_has_text", F_AwaitingOwner, 0)                                                                        \
    X("clipboard_set_text", F_AwaitingOwner, 1)                                                                        \
    X("clipboard_get_text", F_AwaitingOwner, 0)                                                                        \
    X("date_current_datetime", F_DateCurrentDateTime, 0)                                                               \
    X("date_create_datetime", F_DateCreateDateTime, 6)                                                                 \
    X("date_valid_datetime", F_DateValidDateTime, 6)                                                                   \
    X("date_date_of", F_DateDateOf, 1)                                                                                 \
    X("date_time_of", F_DateTimeOf, 1)                                                                                 \
    X("date_get_year", F_DateGetYear, 1)                                                                               \
    X("date_get_month", F_DateGetMonth, 1)                                                                             \
    X("date_get_day", F_DateGetDay, 1)                                                                                 \
    X("date_get_weekday", F_DateGetWeekday, 1)                                                                         \
    X("date_get_hour", F_DateGetHour, 1)                                                                               \
    X("date_get_minute", F_DateGetMinute, 1)                                                                           \
    X("date_get_second", F_DateGetSecond, 1)                                                                           \
    X("date_get_day_of_year", F_DateGetDayOfYear, 1)                                                                   \
    X("date_get_hour_of_year", F_DateGetHourOfYear, 1)                                                                 \
    X("date_get_minute_of_year", F_DateGetMinuteOfYear, 1)                                                             \
    X("date_get_second_of_year", F_DateGetSecondOfYear, 1)                                                             \
    X("date_get_week", F_DateGetWeek, 1)                                                                               \
    X("date_days_in_month", F_DateDaysInMonth, 1)                                                                      \
    X("date_days_in_year", F_DateDaysInYear, 1)                                                                        \
    X("date_leap_year", F_DateLeapYear, 1)                                                                             \
    X("date_is_today", F_DateIsToday, 1)                                                                               \
    X("date_inc_year", F_DateIncYear, 2)                                                                               \
    X("date_inc_month", F_DateIncMonth, 2)                                                                             \
    X("date_inc_week", F_DateIncWeek, 2)                                                                               \
    X("date_inc_day", F_DateIncDay, 2)                                                                                 \
    X("date_inc_hour", F_DateIncHour, 2)                                                                               \
    X("date_inc_minute", F_DateIncMinute, 2)                                                                           \
    X("date_inc_second", F_DateIncSecond, 2)                                                                           \
    X("date_compare_datetime", F_DateCompareDateTime, 2)                                                               \
    X("date_compare_date", F_DateCompareDate, 2)                                                                       \
    X("date_compare_time", F_DateCompareTime, 2)                                                                       \
    X("date_second_span", F_DateSecondSpan, 2)                                                                         \
    X("date_minute_span", F_DateMinuteSpan, 2)                                                                         \
    X("date_hour_span", F_DateHourSpan, 2)                                                                             \
    X("date_day_span", F_DateDaySpan, 2)                                                                               \
    X("date_week_span", F_DateWeekSpan, 2)                                                                             \
    X("date_month_span", F_DateMonthSpan, 2)                                                                           \
    X("date_year_span", F_DateYearSpan, 2)                                                                             \
    X("date_date_string", F_DateDateString, 1)                                                                         \
    X("date_time_string", F_DateTimeString, 1)                                                                         \
    X("date_datetime_string", F_DateDateTimeString, 1)                                                                 \
    X("date_set_timezone", F_DateSetTimezone, 1)                                                                       \
    X("date_get_timezone", F_DateGetTimezone, 0)                                                                       \
    X("game_set_speed", F_GameSetSpeed, 2)                                                                             \
    X("game_get_speed", F_GameGetSpeed, 1)                                                                             \
    X("extension_get_string", F_ExtensionGetString, 2)

// Turns one list row into one declaration and uses the routine alone: the clamp row, with F_Clamp
// and 3, becomes LIBRARY_BUILTIN(F_Clamp); and nothing else. Since name and count are dropped, the
// compiler does not compare a row's count with what the routine reads, so a wrong count passes
// through here unnoticed. The semicolon is part of this macro, which is why the expansions below
// have none. LIBRARY_BUILTIN has to be known before the first expansion, so the includes must stay
// above. The #undef afterwards keeps this helper from leaking into files that include the header.
#define LIBRARY_DECLARE_BUILTIN(name, routine, count) LIBRARY_BUILTIN(routine);
// Declaring from the same rows that carry the script names means a routine added to an expanded
// list needs no second edit in this header. Aliases produce repeated declarations: F_ArrayLength,
// F_Randomize, F_DotProductNormalised and F_DotProduct3DNormalised each appear twice in the math
// list. C++ accepts a function declared again with the same signature, but LIBRARY_BUILTIN must
// then remain a pure declaration; if it ever produced a definition, these aliases would stop the
// build. The debug and GIF lists are not expanded here; the four lines after the date list name
// routines directly instead.
LIBRARY_MATH_FUNCTIONS(LIBRARY_DECLARE_BUILTIN)
LIBRARY_MISC_EVENTS(LIBRARY_DECLARE_BUILTIN)
LIBRARY_MISC_EXTERNAL(LIBRARY_DECLARE_BUILTIN)
LIBRARY_MISC_VARIABLES(LIBRARY_DECLARE_BUILTIN)
LIBRARY_MISC_COLLECTOR(LIBRARY_DECLARE_BUILTIN)
LIBRARY_MISC_DATES(LIBRARY_DECLARE_BUILTIN)
LIBRARY_BUILTIN(F_ShowDebugMessage);
// Written out by hand because its row, show_debug_overlay with one argument, sits in the debug
// list, which the expansions above leave out. Renaming the routine therefore takes an edit both
// here and in that row, where a routine from an expanded list would need just the row changed.
LIBRARY_BUILTIN(F_ShowDebugOverlay);
// Belongs to the debug_event row of the debug list and follows the same rule: the name here and
// the name in the row have to match, since neither is generated from the other.
LIBRARY_BUILTIN(F_DebugEvent);
// Nine rows use this routine: two window rows, four GIF rows and three clipboard rows, with
// registered counts from 0 to 3 and, for gif_open, any number. The date list has already declared
// it through its clipboard rows, so this is a repeat that C++ allows. It still matters: if the
// clipboard rows were given routines of their own, this line would be the one remaining
// declaration for the window and GIF rows, whose lists are not expanded above. Remove it only when
// no row in any list names the routine.
LIBRARY_BUILTIN(F_AwaitingOwner);
#undef LIBRARY_DECLARE_BUILTIN

// Registers the math group, one entry per name, in its fixed order.
void InitMathFunctions();
// Registers the miscellaneous group in its fixed order; the external-call, GIF and collector built-ins only
// as the loaded data's flags allow (Library_SetDataFlags).
void InitMiscFunctions();
