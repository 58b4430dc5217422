; The walk-through of docs/bytecode.md: one object, o_player, in one room. Its Create event keeps a speed, an
; array and a struct; its Step event moves it while the Right key is held and, on the 30th step, reports its state
; through a script and ends the game with exit code 4; its Room Start and Draw events and the room's creation code
; show when each runs.

; The script file's body: a global-init piece, run once before the first room.
code qil_GlobalScript_scr_walk
    push.d 0
    pop.v.d global.steps
    exit
end

; say(text): show_debug_message("walk: " + text)
code qil_Script_say args 1
    push.s "walk: "
    conv.s.v
    push.v arg.0
    add.v.v
    call show_debug_message 1
    popz.v
    push.d 0
    conv.d.v
    ret.v
end

code rm_walk_create
    push.s "room creation code"
    conv.s.v
    call qil_Script_say 1
    popz.v
    exit
end

code qil_Object_o_player_Create_0
    push.d 2
    pop.v.d self.walk_speed       ; walk_speed = 2
    push.d 0
    conv.d.v
    push.d 3
    conv.d.v
    call array_create 2           ; array_create(3, 0): the first argument on top
    pop.v.v self.trail
    push.d 5
    push.i 1
    pop.v.d self.trail[]          ; trail[1] = 5: the value, then the index
    push.d 0
    conv.d.v
    push.s "hits"
    conv.s.v
    call @@NewObject@@ 2
    pop.v.v self.stats            ; stats = { hits: 0 }
    push.d 3
    push.v self.stats
    pop.v.d stacktop.hits         ; stats.hits = 3: the value, then the struct
    push.s "create"
    conv.s.v
    call qil_Script_say 1
    popz.v
    exit
end

code qil_Object_o_player_Other_4
    push.s "room start"
    conv.s.v
    call qil_Script_say 1
    popz.v
    exit
end

code qil_Object_o_player_Step_0
    push.d 39                     ; vk_right
    conv.d.v
    call keyboard_check 1
    conv.v.b
    bf still
    push.v self.x
    push.v self.walk_speed
    add.v.v
    pop.v.v self.x                ; x += walk_speed
still:
    push.v global.steps
    push.d 1
    add.d.v
    pop.v.v global.steps
    push.v global.steps
    push.d 30
    cmp.eq.d.v
    bf done
    ; say("x=" + string(x) + " trail1=" + string(trail[1]) + " hits=" + string(stats.hits))
    push.s "x="
    conv.s.v
    push.v self.x
    call string 1
    add.v.v
    push.s " trail1="
    conv.s.v
    add.v.v
    push.i 1
    push.v self.trail[]           ; trail[1]
    call string 1
    add.v.v
    push.s " hits="
    conv.s.v
    add.v.v
    push.v self.stats
    push.v stacktop.hits          ; stats.hits
    call string 1
    add.v.v
    call qil_Script_say 1
    popz.v
    push.d 4
    conv.d.v
    call game_end 1
    popz.v
done:
    exit
end

; draw_set_colour(c_yellow); draw_rectangle(x - 4, y - 4, x + 4, y + 4, false)
code qil_Object_o_player_Draw_0
    push.d 65535
    conv.d.v
    call draw_set_colour 1
    popz.v
    push.d 0
    conv.d.v
    push.v self.y
    push.d 4
    add.d.v
    push.v self.x
    push.d 4
    add.d.v
    push.v self.y
    push.d 4
    sub.d.v
    push.v self.x
    push.d 4
    sub.d.v
    call draw_rectangle 5
    popz.v
    exit
end
