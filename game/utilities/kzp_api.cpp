// kzp_api: the client of the web game service: launch parameters, the profile request and the challenge-score
// submission, whose results reach a callback or asynchronous event 70 through the HTTP request manager.
#include <string>

#include "GameFunctions.h"
#include "GameScript.h"
#include "core/RunTimeError.h"

using game::Value;

namespace {

// The service's API base address (HTTPS, no trailing "/").
constexpr const char* kServiceApiBase = "https://api.kzp.invalid";

// A text as one path component: every byte other than an unreserved character as "%" and two hex digits.
Value EncodePathComponent(const Value& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Reading each byte as unsigned char keeps values above 127 positive. With a signed char, the
    // shift below would give a negative index into the digit table for any multi-byte UTF-8 text.
    for (unsigned char c : std::string(text.Text())) {
        // The ranges are spelled out instead of using isalnum, whose answer depends on the locale.
        // A "/", "?" or "#" in an id falls outside them and is encoded, so the id stays one
        // component of the path.
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits pick the first digit and the low four the second. A space is
            // 0x20, giving 2 and 0, so "a b" becomes "a%20b"; a "/" is 0x2F, giving 2 and 15, so
            // it becomes "%2F".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return Value(out);
}

// A script's misuse is thrown as a text.
[[noreturn]] void ThrowText(const char* text)
{
    // The checks that call this have no else branch and rely on it not returning. The thrown type
    // is the one ParsedResponse catches, but the try block there encloses only the JSON parsing,
    // so misuse errors reach the script that made the call.
    throw ZBQILException(Value(text).raw());
}

// Builds the headers that both requests send. The map is a data structure that is not garbage
// collected, so the caller owns it and must destroy it once http_request has taken it.
Value HeaderMap(CInstance* self, CInstance* other)
{
    Value headers = CALL_BUILTIN(ds_map_create)();
    CALL_BUILTIN(ds_map_add)(headers, "Content-Type", "application/json");
    CALL_BUILTIN(ds_map_add)(headers, "Access-Control-Allow-Credentials", "true");
    return headers;
}

// The response as a struct: undefined unless the request delivered a body (a failed connection comes with status
// 200 and no body) whose text is a JSON object.
Value ParsedResponse(CInstance* self, CInstance* other, const Value& asyncMap)
{
    // In an HTTP event a status of 0 means the request has finished. This is separate from
    // "http_status", the server's code, which both listeners test before they call here.
    if (CALL_BUILTIN(ds_map_find_value)(asyncMap, "status") != Value(0)) return Value();
    Value text = CALL_BUILTIN(ds_map_find_value)(asyncMap, "result");
    if (!text.IsString()) return Value();
    Value parsed;
    try {
        // json_parse throws on malformed text. Catching that here turns a bad body into the same
        // undefined result as a missing one, so the listeners have a single failure case to
        // handle.
        parsed = CALL_BUILTIN(json_parse)(text);
    } catch (const ZBQILException&) {
        return Value();
    }
    // Valid JSON need not be an object: "[1,2]" parses to an array and "5" to a number. Both are
    // rejected, because the event listener goes on to list the result's member names.
    return CALL_BUILTIN(is_struct)(parsed) ? parsed : Value();
}

} // namespace

RValue* qil_GlobalScript_kzp_api(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_kzp_api");
    (void)other;
    (void)argc;
    (void)args;
    auto fn = [](CompiledScriptRoutine routine) { return game::Method(routine, static_cast<ZBObjectBase*>(nullptr)); };
    GLOBAL_VAR(kzp_get_query_param) = fn(qil_Script_kzp_get_query_param);
    GLOBAL_VAR(kzp_get_profile) = fn(qil_Script_kzp_get_profile);
    GLOBAL_VAR(kzp_submit_challenge_score) = fn(qil_Script_kzp_submit_challenge_score);
    GLOBAL_VAR(__http_error_to_string) = fn(qil_Script___http_error_to_string);
    GLOBAL_VAR(__http_error_to_struct) = fn(qil_Script___http_error_to_struct);
    GLOBAL_VAR(__kzp_callback_asyncListener) = fn(qil_Script___kzp_callback_asyncListener);
    GLOBAL_VAR(__kzp_event_asyncListener) = fn(qil_Script___kzp_event_asyncListener);
    return result;
}

// The empty struct that becomes the launch-parameter cache.
RValue* qil_Script____struct___6_kzp_get_query_param_qil_GlobalScript_kzp_api(CInstance* self, CInstance* other,
                                                                               RValue* result, int32_t argc,
                                                                               RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___6_kzp_get_query_param_qil_GlobalScript_kzp_api");
    (void)other;
    (void)argc;
    (void)args;
    game::ConstructorPrologue(self, "qil_Script____struct___6_kzp_get_query_param_qil_GlobalScript_kzp_api",
                              qil_Script____struct___6_kzp_get_query_param_qil_GlobalScript_kzp_api);
    return result;
}

// keyValueSplit(text, separator): [key, value] split at the first separator, or [text, true] without one.
RValue* qil_Script_anon_kzp_get_query_param_qil_GlobalScript_kzp_api_84518_kzp_get_query_param_qil_GlobalScript_kzp_api(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(
        "qil_Script_anon_kzp_get_query_param_qil_GlobalScript_kzp_api_84518_kzp_get_query_param_qil_GlobalScript_kzp_api");
    Value text = ARG(0);
    Value separator = ARG(1);
    // string_pos counts from 1 and returns 0 when the separator does not occur, so 0 can serve as
    // the "not found" mark.
    Value position = CALL_BUILTIN(string_pos)(separator, text);
    // For "a=b=c" the position is 2: the key is the 1 character before it, and the value starts at
    // character 3. The count passed for the value is 5 - 1 = 4, more than the 3 characters left,
    // and the copy ends with the text, giving "b=c". Later separators therefore stay in the value.
    if (position != Value(0))
        return game::Return(result,
                            game::Array({CALL_BUILTIN(string_copy)(text, 1, position - Value(1)),
                                         CALL_BUILTIN(string_copy)(text, position + Value(1),
                                                                   CALL_BUILTIN(string_length)(text) - Value(1))}));
    return game::Return(result, game::Array({text, true}));
}

// kzp_get_query_param(key): the launch parameter's value (a text, or true for a word without "="), undefined when
// no word has that key. The command line is read once.
RValue* qil_Script_kzp_get_query_param(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_kzp_get_query_param");
    ZBObjectBase* statics = game::StaticsOf(qil_Script_kzp_get_query_param);
    game::Ref cached(statics, VAR_NAME(_cachedParams));
    game::Ref split(statics, VAR_NAME(keyValueSplit));
    // The method static is unset only on the first call, so it also marks whether the cache static
    // has been initialised. The cache is set to undefined here so that the test below finds it
    // empty and fills it.
    if (split.Get().IsUnset()) {
        cached = Value();
        split = game::Method(
            qil_Script_anon_kzp_get_query_param_qil_GlobalScript_kzp_api_84518_kzp_get_query_param_qil_GlobalScript_kzp_api,
            static_cast<ZBObjectBase*>(nullptr));
    }
    if (CALL_BUILTIN(is_undefined)(cached)) {
        cached = NEW(___struct___6_kzp_get_query_param_qil_GlobalScript_kzp_api);
        // The cache is filled in full before any lookup, and later calls skip this loop.
        // Parameters are stored exactly as they were given, without any percent-decoding.
        for (Value i = 0; i < CALL_BUILTIN(parameter_count)(); i += Value(1)) {
            Value pair = CALL_METHOD(split.Get())(CALL_BUILTIN(parameter_string)(i), "=");
            // Setting an existing member replaces it, so when a key is repeated the last word
            // wins: "track=a" followed by "track=b" leaves "b".
            CALL_BUILTIN(variable_struct_set)(cached, pair.At(0), pair.At(1));
        }
    }
    return game::Return(result, CALL_BUILTIN(variable_struct_get)(cached, ARG(0)));
}

// kzp_get_profile(callback): sends the profile request; returns its request id.
RValue* qil_Script_kzp_get_profile(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_Script_kzp_get_profile");
    Value callback = ARG(0);
    // The argument is checked before anything is sent, so a wrong callback type costs no request.
    // Undefined is accepted and selects the event listener below.
    if (!CALL_BUILTIN(is_undefined)(callback) && !CALL_BUILTIN(is_method)(callback))
        ThrowText("[ERROR] kzp_get_profile, param 'callback' must be of type method.");
    Value listener = CALL_BUILTIN(is_method)(callback) ? SCRIPT_FN(__kzp_callback_asyncListener)
                                                       : SCRIPT_FN(__kzp_event_asyncListener);
    Value url = Value(kServiceApiBase) + Value("/gg/profile");
    Value headers = HeaderMap(self, other);
    // The call returns an id at once and the answer arrives in a later asynchronous event. That
    // leaves time to register the listener afterwards, which has to come second because the id is
    // its key.
    Value requestId = CALL_BUILTIN(http_request)(url, "GET", headers, "");
    CALL_BUILTIN(ds_map_destroy)(headers);
    // A manager created by this call has already run its Create event when the call returns, so
    // its register method exists by the next line. That method hands back the request id, which
    // becomes this function's result.
    Value manager = CALL_SCRIPT(HttpManagerInstance)();
    return game::Return(result, CALL_METHOD(TARGET_VAR(manager, register).Get())(requestId, listener, callback));
}

// The score body {releaseTrackId, score, hash}.
RValue* qil_Script____struct___7_kzp_submit_challenge_score_qil_GlobalScript_kzp_api(CInstance* self,
                                                                                      CInstance* other,
                                                                                      RValue* result, int32_t argc,
                                                                                      RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___7_kzp_submit_challenge_score_qil_GlobalScript_kzp_api");
    (void)other;
    game::ConstructorPrologue(self, "qil_Script____struct___7_kzp_submit_challenge_score_qil_GlobalScript_kzp_api",
                              qil_Script____struct___7_kzp_submit_challenge_score_qil_GlobalScript_kzp_api);
    // The score is a member of the body, not the game's built-in score.
    game::SetMember(self, VAR_NAME(releaseTrackId), ARG(0));
    // json_stringify writes the member names as the keys of the request body, so renaming a member
    // changes what is sent to the service.
    game::SetMember(self, VAR_NAME(score), ARG(1));
    game::SetMember(self, VAR_NAME(hash), ARG(2));
    return result;
}

// kzp_submit_challenge_score(score, callback): sends the rounded score of the running challenge; returns its
// request id.
RValue* qil_Script_kzp_submit_challenge_score(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                              RValue** args)
{
    GAME_SCRIPT("qil_Script_kzp_submit_challenge_score");
    Value score = ARG(0);
    Value callback = ARG(1);
    if (!CALL_BUILTIN(is_undefined)(callback) && !CALL_BUILTIN(is_method)(callback))
        ThrowText("[ERROR] kzp_submit_challenge_score, param 'callback' must be of type method.");
    // After the check above the callback is either undefined or a method, so testing for undefined
    // is enough to choose the listener.
    Value listener = CALL_BUILTIN(is_undefined)(callback) ? SCRIPT_FN(__kzp_event_asyncListener)
                                                          : SCRIPT_FN(__kzp_callback_asyncListener);
    // Rounding comes before both the hash and the body are built, so the two carry the same
    // number. A score of 1234.6 is sent and hashed as 1235.
    score = CALL_BUILTIN(round)(score);
    Value challenge = CALL_SCRIPT(kzp_get_query_param)("challenge");
    Value track = CALL_SCRIPT(kzp_get_query_param)("track");
    Value gameId = CALL_SCRIPT(kzp_get_query_param)("game");
    // All three ids are needed: the game and challenge form the address, the track goes into the
    // body, and the hash covers all of them. Throwing here happens before the header map is
    // created, so nothing is left to free.
    if (CALL_BUILTIN(is_undefined)(challenge) || CALL_BUILTIN(is_undefined)(track) ||
        CALL_BUILTIN(is_undefined)(gameId))
        ThrowText("[ERROR] kzp_submit_challenge_score, required query params not found.");
    // A parameter given without "=" holds true, not an id: the request cannot name its challenge.
    if (!challenge.IsString() || !track.IsString() || !gameId.IsString())
        ThrowText("[ERROR] kzp_submit_challenge_score, required query params not found.");
    // The hash covers the ids as given, not their percent-encoded forms, joined without separators
    // in the order game, challenge, track, score. With "g1", "c2", "t3" and 1235 the hashed text
    // is "g1c2t31235". The order of the parts matters, since another order gives another hash.
    Value hash = CALL_BUILTIN(sha1_string_utf8)(gameId + challenge + track + CALL_BUILTIN(string)(score));
    Value url = Value(kServiceApiBase) + Value("/gg/games/") + EncodePathComponent(gameId) + Value("/challenges/") +
                EncodePathComponent(challenge) + Value("/scores");
    // The arguments are positional: the track becomes releaseTrackId, followed by the score and
    // the hash. The game and challenge ids travel only in the address and inside the hash.
    Value body = NEW(___struct___7_kzp_submit_challenge_score_qil_GlobalScript_kzp_api, track, score, hash);
    Value headers = HeaderMap(self, other);
    Value requestId = CALL_BUILTIN(http_request)(url, "POST", headers, CALL_BUILTIN(json_stringify)(body));
    CALL_BUILTIN(ds_map_destroy)(headers);
    Value manager = CALL_SCRIPT(HttpManagerInstance)();
    return game::Return(result, CALL_METHOD(TARGET_VAR(manager, register).Get())(requestId, listener, callback));
}

// __http_error_to_string(code): the reason text of a status code.
RValue* qil_Script___http_error_to_string(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                          RValue** args)
{
    GAME_SCRIPT("qil_Script___http_error_to_string");
    (void)self;
    (void)other;
    Value code = ARG(0);
    // Only a number is compared with the codes, so an undefined status, as when the event map has
    // no "http_status", falls through to the final return.
    if (code.IsNumber()) {
        if (code == Value(400)) return game::Return(result, "Bad Request");
        if (code == Value(401)) return game::Return(result, "Unauthorized");
        if (code == Value(403)) return game::Return(result, "Forbidden");
        if (code == Value(404)) return game::Return(result, "Not Found");
        if (code == Value(405)) return game::Return(result, "Method Not Allowed");
    }
    // This also covers codes outside the list, such as 500, and a 200 whose body could not be
    // used.
    return game::Return(result, "Unknown");
}

// The error record {errorMessage}.
RValue* qil_Script____struct___8___http_error_to_struct_qil_GlobalScript_kzp_api(CInstance* self, CInstance* other,
                                                                                  RValue* result, int32_t argc,
                                                                                  RValue** args)
{
    GAME_SCRIPT("qil_Script____struct___8___http_error_to_struct_qil_GlobalScript_kzp_api");
    (void)other;
    game::ConstructorPrologue(self, "qil_Script____struct___8___http_error_to_struct_qil_GlobalScript_kzp_api",
                              qil_Script____struct___8___http_error_to_struct_qil_GlobalScript_kzp_api);
    SELF_VAR(errorMessage) = ARG(0);
    return result;
}

// __http_error_to_struct(code): a new error record.
RValue* qil_Script___http_error_to_struct(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                          RValue** args)
{
    GAME_SCRIPT("qil_Script___http_error_to_struct");
    return game::Return(result, NEW(___struct___8___http_error_to_struct_qil_GlobalScript_kzp_api,
                                    CALL_SCRIPT(__http_error_to_string)(ARG(0))));
}

// __kzp_callback_asyncListener(asyncMap, callback): the callback gets the status and the parsed response, or an
// error record when the request failed (a status other than 200, no body, or a body that is not a JSON object).
RValue* qil_Script___kzp_callback_asyncListener(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                                RValue** args)
{
    GAME_SCRIPT("qil_Script___kzp_callback_asyncListener");
    Value asyncMap = ARG(0);
    Value callback = ARG(1);
    Value status = CALL_BUILTIN(ds_map_find_value)(asyncMap, "http_status");
    // The body is examined only for a 200. With any other code the result stays undefined even if
    // the server sent a JSON error object, so that object's content does not reach the callback.
    Value parsed = status == Value(200) ? ParsedResponse(self, other, asyncMap) : Value();
    // The status is passed on unchanged, so a 200 with an unusable body reaches the callback as
    // 200 together with an error record whose errorMessage is "Unknown". A callback cannot tell
    // success from the status alone.
    if (parsed.IsUndefined())
        CALL_METHOD(callback)(status, CALL_SCRIPT(__http_error_to_struct)(status));
    else
        CALL_METHOD(callback)(status, parsed);
    return result;
}

// structToMap(struct, map): copies the struct's members into the map, last name first.
RValue* qil_Script_anon___kzp_event_asyncListener_qil_GlobalScript_kzp_api_578819___kzp_event_asyncListener_qil_GlobalScript_kzp_api(
    CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT(
        "qil_Script_anon___kzp_event_asyncListener_qil_GlobalScript_kzp_api_578819___kzp_event_asyncListener_qil_GlobalScript_kzp_api");
    Value s = ARG(0);
    Value map = ARG(1);
    Value names = CALL_BUILTIN(variable_struct_get_names)(s);
    Value i = CALL_BUILTIN(array_length)(names);
    // n counts the remaining members while i is the index, lowered before use. With three names
    // the indexes run 2, 1, 0; an empty struct skips the loop and the map comes back unchanged.
    for (Value n = i; n > Value(0); n -= Value(1)) {
        i -= Value(1);
        // ds_map_set adds a missing key and replaces an existing one, so a member whose name is
        // already in the map takes over that entry.
        CALL_BUILTIN(ds_map_set)(map, names.At(i.I32()), CALL_BUILTIN(variable_struct_get)(s, names.At(i.I32())));
    }
    return game::Return(result, map);
}

// __kzp_event_asyncListener(asyncMap): the result as the map of asynchronous event 70.
RValue* qil_Script___kzp_event_asyncListener(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                             RValue** args)
{
    // The manager calls both kinds of listener with the event map and the callback. This one reads
    // only the map, because without a callback the result is announced through an event.
    GAME_SCRIPT("qil_Script___kzp_event_asyncListener");
    ZBObjectBase* statics = game::StaticsOf(qil_Script___kzp_event_asyncListener);
    game::Ref structToMap(statics, VAR_NAME(structToMap));
    if (structToMap.Get().IsUnset())
        structToMap = game::Method(
            qil_Script_anon___kzp_event_asyncListener_qil_GlobalScript_kzp_api_578819___kzp_event_asyncListener_qil_GlobalScript_kzp_api,
            static_cast<ZBObjectBase*>(nullptr));
    Value asyncMap = ARG(0);
    Value map = CALL_BUILTIN(ds_map_create)();
    // The id is the one the request function returned to its caller, which lets the receiver of
    // the event match the answer to its request. It is set before the outcome is known, so success
    // and failure both carry it.
    CALL_BUILTIN(ds_map_set)(map, "id", CALL_BUILTIN(ds_map_find_value)(asyncMap, "id"));
    Value status = CALL_BUILTIN(ds_map_find_value)(asyncMap, "http_status");
    Value parsed = status == Value(200) ? ParsedResponse(self, other, asyncMap) : Value();
    if (parsed.IsUndefined()) {
        // On failure the map holds success, errorCode and errorMessage beside the id. On success
        // it holds the members of the response instead, so a receiver should test success before
        // reading the rest.
        CALL_BUILTIN(ds_map_set)(map, "success", false);
        CALL_BUILTIN(ds_map_set)(map, "errorCode", status);
        CALL_BUILTIN(ds_map_set)(map, "errorMessage", CALL_SCRIPT(__http_error_to_string)(status));
    } else {
        CALL_BUILTIN(ds_map_set)(map, "success", true);
        CALL_METHOD(structToMap.Get())(parsed, map);
    }
    // The map is handed to the event, and the engine frees it afterwards. That is why it is not
    // destroyed here, unlike the header maps.
    CALL_BUILTIN(event_perform_async)(70, map);
    return result;
}
