// The web game service client: launch parameters, the request texts, the listeners' results and the request
// manager's dispatch, with the service's answers made as the runner's Async HTTP maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "FakeHttpTransport.h"
#include "GameFunctions.h"
#include "ScriptErrors.h"
#include "core/CInstance.h"
#include "script/BuiltinFunctions.h"
#include "support/GameDriver.h"

using game::Value;

namespace {

class WebService : public ::testing::Test
{
protected:
    void Start(std::vector<std::string> arguments = {})
    {
        GameDriver::Settings s;
        s.arguments = std::move(arguments);
        d = std::make_unique<GameDriver>(s);
        ASSERT_TRUE(d->Start()) << d->Error();
        // The first room's move to the next room would change rooms under the deliveries: it stays.
        CALL_BUILTIN(ds_list_clear)(GLOBAL_VAR(__timer_list));
    }
    // An Async HTTP map as the runner makes it.
    Value AnswerMap(double id, double status, const Value& httpStatus, const char* body)
    {
        Value map = CALL_BUILTIN(ds_map_create)();
        CALL_BUILTIN(ds_map_add)(map, "id", id);
        CALL_BUILTIN(ds_map_add)(map, "status", status);
        if (!httpStatus.IsUndefined()) CALL_BUILTIN(ds_map_add)(map, "http_status", httpStatus);
        if (body != nullptr) CALL_BUILTIN(ds_map_add)(map, "result", body);
        return map;
    }
    // Runs frames until the predicate holds: the transfers run on the HTTP client's worker threads, so the wait is
    // bounded in real time as well as in frames.
    bool RunUntilReal(const std::function<bool()>& done)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until || d->RunFrames(1) != 1) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Declared before the driver: the driver's end joins the transfers before the transport goes.
    std::unique_ptr<FakeHttpTransport> transport;
    std::unique_ptr<GameDriver> d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

TEST_F(WebService, LaunchParametersSplitAtTheFirstEquals)
{
    Start({"a=b=c", "k=", "=v", "-game", "dup=1", "dup=2"});
    EXPECT_STREQ(CALL_SCRIPT(kzp_get_query_param)("a").Text(), "b=c");
    EXPECT_STREQ(CALL_SCRIPT(kzp_get_query_param)("k").Text(), "");
    EXPECT_STREQ(CALL_SCRIPT(kzp_get_query_param)("").Text(), "v");
    Value flag = CALL_SCRIPT(kzp_get_query_param)("-game");
    EXPECT_TRUE(flag.Kind() == KIND_BOOL && flag.Bool());
    EXPECT_STREQ(CALL_SCRIPT(kzp_get_query_param)("dup").Text(), "2");
    EXPECT_TRUE(CALL_SCRIPT(kzp_get_query_param)("missing").IsUndefined());
}

TEST_F(WebService, ReasonTextsAndErrorRecords)
{
    Start();
    struct Row
    {
        Value code;
        const char* text;
    } rows[] = {{400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
                {405, "Method Not Allowed"}, {500, "Unknown"}, {Value(), "Unknown"}};
    for (const Row& r : rows)
        EXPECT_STREQ(CALL_SCRIPT(__http_error_to_string)(r.code).Text(), r.text);
    EXPECT_STREQ(CALL_SCRIPT(__http_error_to_struct)(404).Get(VAR_NAME(errorMessage)).Text(), "Not Found");
}

TEST_F(WebService, MisuseIsThrownBeforeAnythingIsSent)
{
    Start({"challenge=c1", "game=g1"});
    auto thrown = [&](auto&& call) -> std::string {
        try {
            call();
        } catch (const ZBQILException& e) {
            return ScriptErrorText(e);
        }
        return "";
    };
    EXPECT_EQ(thrown([&] { CALL_SCRIPT(kzp_get_profile)(5); }),
              "[ERROR] kzp_get_profile, param 'callback' must be of type method.");
    EXPECT_EQ(thrown([&] { CALL_SCRIPT(kzp_submit_challenge_score)(10, "text"); }),
              "[ERROR] kzp_submit_challenge_score, param 'callback' must be of type method.");
    // "track" is missing.
    EXPECT_EQ(thrown([&] { CALL_SCRIPT(kzp_submit_challenge_score)(10); }),
              "[ERROR] kzp_submit_challenge_score, required query params not found.");
    EXPECT_EQ(d->Count(objHttpManager), 0);
}

RValue* RecordAnswer(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    game::Ref(game::Global(), VAR_NAME(answer_status)) = game::Value(*args[0]);
    game::Ref(game::Global(), VAR_NAME(answer_payload)) = game::Value(*args[1]);
    game::Ref(game::Global(), VAR_NAME(answer_calls)) += game::Value(1);
    (void)self;
    (void)argc;
    return result;
}

TEST_F(WebService, CallbackListenerReportsFailuresAndParsedAnswers)
{
    Start();
    Value callback = game::Method(RecordAnswer, static_cast<ZBObjectBase*>(nullptr));
    GLOBAL_VAR(answer_calls) = 0;
    CALL_SCRIPT(__kzp_callback_asyncListener)(AnswerMap(1, 0, 404, "gone"), callback);
    EXPECT_EQ(GLOBAL_VAR(answer_status).Get().Real(), 404);
    EXPECT_STREQ(GLOBAL_VAR(answer_payload).Get().Get(VAR_NAME(errorMessage)).Text(), "Not Found");
    CALL_SCRIPT(__kzp_callback_asyncListener)(AnswerMap(2, 0, 200, "{\"a\":1}"), callback);
    EXPECT_EQ(GLOBAL_VAR(answer_payload).Get().Get(VAR_NAME(a)).Real(), 1);
    // A failed connection comes as status 200 without a body: a failure, not a parse of "".
    CALL_SCRIPT(__kzp_callback_asyncListener)(AnswerMap(3, -1, 200, ""), callback);
    EXPECT_STREQ(GLOBAL_VAR(answer_payload).Get().Get(VAR_NAME(errorMessage)).Text(), "Unknown");
    // A body that is not a JSON object is a failure too.
    CALL_SCRIPT(__kzp_callback_asyncListener)(AnswerMap(4, 0, 200, "[1,2]"), callback);
    EXPECT_STREQ(GLOBAL_VAR(answer_payload).Get().Get(VAR_NAME(errorMessage)).Text(), "Unknown");
    EXPECT_EQ(GLOBAL_VAR(answer_calls).Get().Real(), 4);
}

TEST_F(WebService, ManagerDispatchesEachRegistrationOnceAndKeepsItOverProgress)
{
    Start();
    Value manager = CALL_SCRIPT(HttpManagerInstance)();
    EXPECT_EQ(CALL_SCRIPT(HttpManagerInstance)().Real(), manager.Real());
    EXPECT_EQ(d->Count(objHttpManager), 1);
    // A second manager removes itself.
    CALL_BUILTIN(instance_create_depth)(0, 0, 0, objHttpManager);
    d->RunFrames(1);
    EXPECT_EQ(d->Count(objHttpManager), 1);
    EXPECT_EQ(CALL_SCRIPT(HttpManagerInstance)().Real(), manager.Real());

    Value callback = game::Method(RecordAnswer, static_cast<ZBObjectBase*>(nullptr));
    GLOBAL_VAR(answer_calls) = 0;
    Value registerMethod = TARGET_VAR(manager, register);
    EXPECT_EQ(CALL_METHOD(registerMethod)(7, SCRIPT_FN(__kzp_callback_asyncListener), callback).Real(), 7);
    // The runner delivers a queued map as the Async HTTP event of the next step.
    auto deliver = [&](const Value& map) {
        CALL_BUILTIN(event_perform_async)(62, map);
        d->RunFrames(1);
    };
    // Progress leaves the registration for the answer; the answer is dispatched once.
    Value progress = AnswerMap(7, 1, Value(), nullptr);
    EXPECT_NO_SCRIPT_ERROR(deliver(progress));
    EXPECT_EQ(GLOBAL_VAR(answer_calls).Get().Real(), 0);
    EXPECT_NO_SCRIPT_ERROR(deliver(AnswerMap(7, 0, 200, "{\"ok\":1}")));
    EXPECT_EQ(GLOBAL_VAR(answer_calls).Get().Real(), 1);
    EXPECT_NO_SCRIPT_ERROR(deliver(AnswerMap(7, 0, 200, "{\"ok\":1}")));
    EXPECT_EQ(GLOBAL_VAR(answer_calls).Get().Real(), 1);
    // An unknown id changes nothing.
    EXPECT_NO_SCRIPT_ERROR(deliver(AnswerMap(99, 0, 200, "{}")));
    EXPECT_EQ(GLOBAL_VAR(answer_calls).Get().Real(), 1);
    EXPECT_FALSE(CALL_BUILTIN(variable_struct_exists)(TARGET_VAR(manager, requestHandlers), 7).Bool());
}

TEST_F(WebService, EventListenerTakesAFailedConnectionForAFailure)
{
    Start();
    // Status 200 without a body: reported as a failure instead of parsing the empty text.
    EXPECT_NO_SCRIPT_ERROR(CALL_SCRIPT(__kzp_event_asyncListener)(AnswerMap(6, -1, 200, "")));
    EXPECT_NO_SCRIPT_ERROR(CALL_SCRIPT(__kzp_event_asyncListener)(AnswerMap(7, 0, 200, "not json")));
    EXPECT_EQ(d->RunFrames(2), 2);
}

// Queued asynchronous events, recorded as their type and their map's JSON text at the moment they are queued
// (the runner frees the map once the event has run). The queueing itself goes on as usual.
class AsyncEventRecorder
{
public:
    AsyncEventRecorder()
    {
        s_active = this;
        int32_t id = -1;
        if (Code_Function_Find("event_perform_async", &id) && id >= 0) {
            Code_Function_Get(id, nullptr, &m_saved, nullptr);
            Code_Function_Replace("event_perform_async", &Shim);
        }
    }
    ~AsyncEventRecorder()
    {
        if (m_saved != nullptr) Code_Function_Replace("event_perform_async", m_saved);
        s_active = nullptr;
    }
    AsyncEventRecorder(const AsyncEventRecorder&) = delete;
    AsyncEventRecorder& operator=(const AsyncEventRecorder&) = delete;

    std::vector<std::pair<double, std::string>> events;

private:
    static void Shim(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
    {
        if (argc >= 2)
            s_active->events.emplace_back(RValue_ToReal(&args[0]),
                                          CALL_BUILTIN(json_encode)(Value(args[1])).Text());
        s_active->m_saved(result, self, other, argc, args);
    }
    static inline AsyncEventRecorder* s_active = nullptr;
    BuiltinRoutine m_saved = nullptr;
};

class WebServiceTransfers : public WebService
{
protected:
    void SetUp() override
    {
        transport = std::make_unique<FakeHttpTransport>();
        Start({"game=g-1", "challenge=c/1?x", "track=t1"});
        GLOBAL_VAR(answer_calls) = 0;
    }
    Value Callback() { return game::Method(RecordAnswer, static_cast<ZBObjectBase*>(nullptr)); }
    bool Answered(double calls)
    {
        return RunUntilReal([&] { return GLOBAL_VAR(answer_calls).Get().Real() >= calls; });
    }
};

TEST_F(WebServiceTransfers, AChallengeScoreIsPostedToItsEncodedPathWithTheRoundedScoreAndItsHash)
{
    // Hashes of game id, challenge id, track id and the rounded score's digits, joined (from a SHA-1 tool).
    struct Row
    {
        double score;
        const char* sent;
        const char* hash;
    } rows[] = {{1234.5, "1234.0", "63f8bf4801fe7d3ce3b3c6107cb266447e8eddc4"},
                {1235.5, "1236.0", "1f8d4298c3caa4e83516d322b1ee14bb6ada2674"},
                {-2.6, "-3.0", "cbfa6a8930301b44c92bdb1e9ca558419b4862a9"}};
    transport->Answer(200, "{\"rank\":3}");
    double calls = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.score);
        Value id = CALL_SCRIPT(kzp_submit_challenge_score)(r.score, Callback());
        EXPECT_GE(id.Real(), 0);
        ASSERT_TRUE(Answered(++calls));
        auto sent = transport->Requests();
        ASSERT_EQ(sent.size(), static_cast<size_t>(calls));
        const FakeHttpTransport::Sent& s = sent.back();
        EXPECT_EQ(s.method, "POST");
        // The challenge id's "/" and "?" stay inside its path component.
        EXPECT_EQ(s.url, "https://api.kzp.invalid/gg/games/g-1/challenges/c%2F1%3Fx/scores");
        // The two headers (in the header map's order).
        std::vector<std::string> headers = s.headers;
        std::sort(headers.begin(), headers.end());
        EXPECT_EQ(headers, (std::vector<std::string>{"Access-Control-Allow-Credentials: true",
                                                     "Content-Type: application/json"}));
        // The body's three members (in the order of the struct's slots), the score written as a real.
        Value body = CALL_BUILTIN(json_parse)(s.body);
        ASSERT_TRUE(body.IsStruct()) << s.body;
        EXPECT_EQ(CALL_BUILTIN(variable_struct_names_count)(body).Real(), 3);
        EXPECT_STREQ(CALL_BUILTIN(variable_struct_get)(body, "releaseTrackId").Text(), "t1");
        EXPECT_STREQ(CALL_BUILTIN(variable_struct_get)(body, "hash").Text(), r.hash);
        std::string compact = s.body;
        compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
        EXPECT_NE(compact.find(std::string("\"score\":") + r.sent + ","), std::string::npos) << s.body;
        // The answer reaches the callback parsed.
        EXPECT_EQ(GLOBAL_VAR(answer_status).Get().Real(), 200);
        EXPECT_EQ(GLOBAL_VAR(answer_payload).Get().Get(VAR_NAME(rank)).Real(), 3);
    }
    // Each registration was used once and removed.
    Value manager = CALL_SCRIPT(HttpManagerInstance)();
    EXPECT_EQ(CALL_BUILTIN(variable_struct_names_count)(TARGET_VAR(manager, requestHandlers)).Real(), 0);
}

TEST_F(WebServiceTransfers, TheProfileIsAGetWithoutBodyAndFailuresReachTheCallbackAsErrorRecords)
{
    transport->Answer(404, "missing");
    CALL_SCRIPT(kzp_get_profile)(Callback());
    ASSERT_TRUE(Answered(1));
    auto sent = transport->Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].url, "https://api.kzp.invalid/gg/profile");
    EXPECT_EQ(sent[0].body, "");
    EXPECT_EQ(GLOBAL_VAR(answer_status).Get().Real(), 404);
    EXPECT_STREQ(GLOBAL_VAR(answer_payload).Get().Get(VAR_NAME(errorMessage)).Text(), "Not Found");

    // A connection that never came about is a failure too, not an empty text to parse.
    transport->Answer(200, "", false);
    EXPECT_NO_SCRIPT_ERROR(CALL_SCRIPT(kzp_get_profile)(Callback()));
    ASSERT_TRUE(Answered(2));
    EXPECT_STREQ(GLOBAL_VAR(answer_payload).Get().Get(VAR_NAME(errorMessage)).Text(), "Unknown");
    EXPECT_EQ(d->RunFrames(2), 2);
}

TEST_F(WebServiceTransfers, WithoutACallbackTheAnswerBecomesEvent70WithTheResponsesMembers)
{
    AsyncEventRecorder events;
    transport->Answer(200, "{\"a\":1,\"b\":\"two\"}");
    Value id = CALL_SCRIPT(kzp_submit_challenge_score)(10);
    auto event70 = [&] {
        for (const auto& e : events.events)
            if (e.first == 70) return e.second;
        return std::string();
    };
    ASSERT_TRUE(RunUntilReal([&] { return !event70().empty(); }));
    Value map = CALL_BUILTIN(json_parse)(event70());
    EXPECT_EQ(map.Get(VAR_NAME(id)).Real(), id.Real());
    EXPECT_TRUE(map.Get(VAR_NAME(success)).Bool());
    EXPECT_EQ(map.Get(VAR_NAME(a)).Real(), 1);
    EXPECT_STREQ(map.Get(VAR_NAME(b)).Text(), "two");
    EXPECT_TRUE(map.Get(VAR_NAME(errorCode)).IsUnset());

    // A failure carries its code and reason instead.
    events.events.clear();
    transport->Answer(403, "no");
    id = CALL_SCRIPT(kzp_submit_challenge_score)(10);
    ASSERT_TRUE(RunUntilReal([&] { return !event70().empty(); }));
    map = CALL_BUILTIN(json_parse)(event70());
    EXPECT_EQ(map.Get(VAR_NAME(id)).Real(), id.Real());
    EXPECT_FALSE(map.Get(VAR_NAME(success)).Bool());
    EXPECT_EQ(map.Get(VAR_NAME(errorCode)).Real(), 403);
    EXPECT_STREQ(map.Get(VAR_NAME(errorMessage)).Text(), "Forbidden");
}

} // namespace
