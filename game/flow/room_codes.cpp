// The rooms' pre-create codes: each gives one placed instance a value that differs from its object's default,
// after the object's PreCreate event and before its Create event.
#include "GameFunctions.h"
#include "GameScript.h"

// rm_gameplay: the obj_player instance carrying this code is the second player.
void qil_RoomCC_rm_gameplay_0_PreCreate(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_RoomCC_rm_gameplay_0_PreCreate");
    SELF_VAR(player_index) = 1;
}

// rm_menu: the background draws its main-menu line pattern.
void qil_RoomCC_rm_menu_0_PreCreate(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_RoomCC_rm_menu_0_PreCreate");
    SELF_VAR(type) = 1;
}

// rm_highscores: the background draws the pattern of the screens.
void qil_RoomCC_rm_highscores_0_PreCreate(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_RoomCC_rm_highscores_0_PreCreate");
    SELF_VAR(type) = 2;
}

// rm_credits: the background draws the pattern of the screens.
void qil_RoomCC_rm_credits_0_PreCreate(CInstance* self, CInstance* other)
{
    GAME_EVENT("qil_RoomCC_rm_credits_0_PreCreate");
    SELF_VAR(type) = 2;
}
