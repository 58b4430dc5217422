// scr_scores: the high-score tables. A table is a priority queue of the JSON texts of HighScoreEntry structs
// {name, points, starting_sector, ending_sector, time, chains} with the points as priorities; a table that was
// never saved starts with eight default entries.
#include "GameFunctions.h"
#include "GameScript.h"

using game::Value;

namespace {

// The body of one default entry's struct literal: its row's name and points, then the four values it is given.
RValue* DefaultEntry(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args, const char* name,
                     double points)
{
    SELF_VAR(name) = name;
    SELF_VAR(points) = points;
    SELF_VAR(starting_sector) = ARG(0);
    SELF_VAR(ending_sector) = ARG(1);
    SELF_VAR(time) = ARG(2);
    SELF_VAR(chains) = ARG(3);
    return result;
}

} // namespace

#define DEFAULT_ENTRY(number, name, points)                                                                            \
    RValue* qil_Script____struct___##number##_create_high_score_table_qil_GlobalScript_scr_scores(                      \
        CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)                                \
    {                                                                                                                  \
        GAME_SCRIPT("qil_Script____struct___" #number "_create_high_score_table_qil_GlobalScript_scr_scores");         \
        return DefaultEntry(self, other, result, argc, args, name, points);                                            \
    }

DEFAULT_ENTRY(9, "ZEPH", 50000)
DEFAULT_ENTRY(10, "KLON", 10000)
DEFAULT_ENTRY(11, "BRIO", 5000)
DEFAULT_ENTRY(12, "HALO", 1000)
DEFAULT_ENTRY(13, "NOVA", 500)
DEFAULT_ENTRY(14, "JADE", 100)
DEFAULT_ENTRY(15, "ONYX", 50)
DEFAULT_ENTRY(16, "QUIX", 10)

// create_high_score_table(text): a new table, holding the eight defaults when the text is empty, else what the
// saved text holds (nothing when it is no table text).
RValue* qil_Script_create_high_score_table(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                                           RValue** args)
{
    GAME_SCRIPT("qil_Script_create_high_score_table");
    static const struct
    {
        CompiledScriptRoutine literal;
        double points;
    } defaults[] = {
        {qil_Script____struct___9_create_high_score_table_qil_GlobalScript_scr_scores, 50000},
        {qil_Script____struct___10_create_high_score_table_qil_GlobalScript_scr_scores, 10000},
        {qil_Script____struct___11_create_high_score_table_qil_GlobalScript_scr_scores, 5000},
        {qil_Script____struct___12_create_high_score_table_qil_GlobalScript_scr_scores, 1000},
        {qil_Script____struct___13_create_high_score_table_qil_GlobalScript_scr_scores, 500},
        {qil_Script____struct___14_create_high_score_table_qil_GlobalScript_scr_scores, 100},
        {qil_Script____struct___15_create_high_score_table_qil_GlobalScript_scr_scores, 50},
        {qil_Script____struct___16_create_high_score_table_qil_GlobalScript_scr_scores, 10},
    };
    Value text = ARG(0);
    Value table = CALL_BUILTIN(ds_priority_create)();
    if (text == "") {
        for (const auto& row : defaults) {
            Value entry = game::New(row.literal, self, other, -1, -1, -1, -1);
            CALL_BUILTIN(ds_priority_add)(table, CALL_BUILTIN(json_stringify)(entry), row.points);
        }
    } else {
        CALL_BUILTIN(ds_priority_read)(table, text);
    }
    return game::Return(result, table);
}

// The file's body: create_high_score_table as a method of the global struct.
RValue* qil_GlobalScript_scr_scores(CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue** args)
{
    GAME_SCRIPT("qil_GlobalScript_scr_scores");
    GLOBAL_VAR(create_high_score_table) = game::Method(qil_Script_create_high_score_table, game::Global());
    return result;
}
