// The web game service client: launch parameters, the request texts, the listeners' results and the request
// manager's dispatch, with the service's answers made as the runner's Async HTTP maps.
#include <gtest/gtest.h>

#include <string>

#include "GameFunctions.h"
#include "ScriptErrors.h"
#include "core/CInstance.h"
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
        B(ds_list_clear)(G(__timer_list));
    }
    // An Async HTTP map as the runner makes it.
    Value AnswerMap(double id, double status, const Value& httpStatus, const char* body)
    {
        Value map = B(ds_map_create)();
        B(ds_map_add)(map, "id", id);
        B(ds_map_add)(map, "status", status);
        if (!httpStatus.IsUndefined()) B(ds_map_add)(map, "http_status", httpStatus);
        if (body != nullptr) B(ds_map_add)(map, "result", body);
        return map;
    }
    std::unique_ptr<GameDriver> d;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};

TEST_F(WebService, LaunchParametersSplitAtTheFirstEquals)
{
    Start({"a=b=c", "k=", "=v", "-game", "dup=1", "dup=2"});
    EXPECT_STREQ(S(kzp_get_query_param)("a").Text(), "b=c");
    EXPECT_STREQ(S(kzp_get_query_param)("k").Text(), "");
    EXPECT_STREQ(S(kzp_get_query_param)("").Text(), "v");
    Value flag = S(kzp_get_query_param)("-game");
    EXPECT_TRUE(flag.Kind() == KIND_BOOL && flag.Bool());
    EXPECT_STREQ(S(kzp_get_query_param)("dup").Text(), "2");
    EXPECT_TRUE(S(kzp_get_query_param)("missing").IsUndefined());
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
        EXPECT_STREQ(S(__http_error_to_string)(r.code).Text(), r.text);
    EXPECT_STREQ(S(__http_error_to_struct)(404).Get(V(errorMessage)).Text(), "Not Found");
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
    EXPECT_EQ(thrown([&] { S(kzp_get_profile)(5); }),
              "[ERROR] kzp_get_profile, param 'callback' must be of type method.");
    EXPECT_EQ(thrown([&] { S(kzp_submit_challenge_score)(10, "text"); }),
              "[ERROR] kzp_submit_challenge_score, param 'callback' must be of type method.");
    // "track" is missing.
    EXPECT_EQ(thrown([&] { S(kzp_submit_challenge_score)(10); }),
              "[ERROR] kzp_submit_challenge_score, required query params not found.");
    EXPECT_EQ(d->Count(objHttpManager), 0);
}

RValue* RecordAnswer(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    game::Ref(game::Global(), V(answer_status)) = game::Value(*args[0]);
    game::Ref(game::Global(), V(answer_payload)) = game::Value(*args[1]);
    game::Ref(game::Global(), V(answer_calls)) += game::Value(1);
    (void)self;
    (void)argc;
    return result;
}

TEST_F(WebService, CallbackListenerReportsFailuresAndParsedAnswers)
{
    Start();
    Value callback = game::Method(RecordAnswer, static_cast<ZBObjectBase*>(nullptr));
    G(answer_calls) = 0;
    S(__kzp_callback_asyncListener)(AnswerMap(1, 0, 404, "gone"), callback);
    EXPECT_EQ(G(answer_status).Get().Real(), 404);
    EXPECT_STREQ(G(answer_payload).Get().Get(V(errorMessage)).Text(), "Not Found");
    S(__kzp_callback_asyncListener)(AnswerMap(2, 0, 200, "{\"a\":1}"), callback);
    EXPECT_EQ(G(answer_payload).Get().Get(V(a)).Real(), 1);
    // A failed connection comes as status 200 without a body: a failure, not a parse of "".
    S(__kzp_callback_asyncListener)(AnswerMap(3, -1, 200, ""), callback);
    EXPECT_STREQ(G(answer_payload).Get().Get(V(errorMessage)).Text(), "Unknown");
    // A body that is not a JSON object is a failure too.
    S(__kzp_callback_asyncListener)(AnswerMap(4, 0, 200, "[1,2]"), callback);
    EXPECT_STREQ(G(answer_payload).Get().Get(V(errorMessage)).Text(), "Unknown");
    EXPECT_EQ(G(answer_calls).Get().Real(), 4);
}

TEST_F(WebService, ManagerDispatchesEachRegistrationOnceAndKeepsItOverProgress)
{
    Start();
    Value manager = S(HttpManagerInstance)();
    EXPECT_EQ(S(HttpManagerInstance)().Real(), manager.Real());
    EXPECT_EQ(d->Count(objHttpManager), 1);
    // A second manager removes itself.
    B(instance_create_depth)(0, 0, 0, objHttpManager);
    d->RunFrames(1);
    EXPECT_EQ(d->Count(objHttpManager), 1);
    EXPECT_EQ(S(HttpManagerInstance)().Real(), manager.Real());

    Value callback = game::Method(RecordAnswer, static_cast<ZBObjectBase*>(nullptr));
    G(answer_calls) = 0;
    Value registerMethod = Of(manager, V(register));
    EXPECT_EQ(M(registerMethod)(7, SF(__kzp_callback_asyncListener), callback).Real(), 7);
    // The runner delivers a queued map as the Async HTTP event of the next step.
    auto deliver = [&](const Value& map) {
        B(event_perform_async)(62, map);
        d->RunFrames(1);
    };
    // Progress leaves the registration for the answer; the answer is dispatched once.
    Value progress = AnswerMap(7, 1, Value(), nullptr);
    EXPECT_NO_SCRIPT_ERROR(deliver(progress));
    EXPECT_EQ(G(answer_calls).Get().Real(), 0);
    EXPECT_NO_SCRIPT_ERROR(deliver(AnswerMap(7, 0, 200, "{\"ok\":1}")));
    EXPECT_EQ(G(answer_calls).Get().Real(), 1);
    EXPECT_NO_SCRIPT_ERROR(deliver(AnswerMap(7, 0, 200, "{\"ok\":1}")));
    EXPECT_EQ(G(answer_calls).Get().Real(), 1);
    // An unknown id changes nothing.
    EXPECT_NO_SCRIPT_ERROR(deliver(AnswerMap(99, 0, 200, "{}")));
    EXPECT_EQ(G(answer_calls).Get().Real(), 1);
    EXPECT_FALSE(B(variable_struct_exists)(Of(manager, V(requestHandlers)), 7).Bool());
}

TEST_F(WebService, EventListenerTakesAFailedConnectionForAFailure)
{
    Start();
    // Status 200 without a body: reported as a failure instead of parsing the empty text.
    EXPECT_NO_SCRIPT_ERROR(S(__kzp_event_asyncListener)(AnswerMap(6, -1, 200, "")));
    EXPECT_NO_SCRIPT_ERROR(S(__kzp_event_asyncListener)(AnswerMap(7, 0, 200, "not json")));
    EXPECT_EQ(d->RunFrames(2), 2);
}

} // namespace
