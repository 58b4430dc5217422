; The bytecode sample: a ball moves right (a script with arguments moves it), bounces off a wall (Collision
; events; the ball's throws an exception on its first bounce and catches it), the wall keeps a struct whose
; method counts the steps, copies the ball's state into globals inside a with-block, and after 60 steps reports
; the state, saves the screen and ends the game with exit code 3.

code qil_GlobalScript_scr_sample
    push.d 0
    pop.v.d global.caught
    push.d 0
    pop.v.d global.wall_hits
    exit
end

; step_towards(position, speed): position + speed
code qil_Script_step_towards args 2
    push.v arg.0
    push.v arg.1
    add.v.v
    ret.v
end

; A method of the wall's struct: counts its calls in the struct.
code qil_Script_bump
    push.v self.count
    push.d 1
    add.d.v
    pop.v.v self.count
    push.v self.count
    ret.v
end

code qil_Object_o_ball_Create_0
    push.d 2
    pop.v.d self.speed_x
    push.d 0
    pop.v.d self.hits
    exit
end

code qil_Object_o_ball_Step_0
    push.v self.speed_x
    push.v self.x
    call qil_Script_step_towards 2
    pop.v.v self.x
    exit
end

; Bouncing: the speed turns round; the first bounce is thrown and caught.
code qil_Object_o_ball_Collision_1 locals e
    push.v self.speed_x
    neg.v
    pop.v.v self.speed_x
    push.v self.hits
    push.d 1
    add.d.v
    pop.v.v self.hits
    pushi.e -1
    conv.i.v
    pushpos catch
    conv.i.v
    call @@try_hook@@ 2
    popz.v
    push.v self.hits
    push.d 1
    cmp.eq.d.v
    bf untried
    push.s "bounced"
    conv.s.v
    call @@throw@@ 1
    popz.v
untried:
    call @@try_unhook@@ 0
    popz.v
    b after
catch:
    pop.v.v local.e
    call @@try_unhook@@ 0
    popz.v
    call @@finish_catch@@ 0
    popz.v
    push.v global.caught
    push.d 1
    add.d.v
    pop.v.v global.caught
after:
    exit
end

; draw_set_colour(c_red); draw_rectangle(x - 8, y - 8, x + 7, y + 7, false)
code qil_Object_o_ball_Draw_0
    push.d 255
    conv.d.v
    call draw_set_colour 1
    popz.v
    push.d 0
    conv.d.v
    push.v self.y
    push.d 7
    add.d.v
    push.v self.x
    push.d 7
    add.d.v
    push.v self.y
    push.d 8
    sub.d.v
    push.v self.x
    push.d 8
    sub.d.v
    call draw_rectangle 5
    popz.v
    exit
end

; stats = { count: 0 }; stats.bump = method(stats, bump)
code qil_Object_o_wall_Create_0
    push.d 0
    pop.v.d self.frames
    push.d 0
    conv.d.v
    push.s "count"
    conv.s.v
    call @@NewObject@@ 2
    pop.v.v self.stats
    pushfn qil_Script_bump
    conv.i.v
    push.v self.stats
    call method 2
    push.v self.stats
    pop.v.v stacktop.bump
    exit
end

code qil_Object_o_wall_Step_0
    push.v self.frames
    push.d 1
    add.d.v
    pop.v.v self.frames
    ; bumps = stats.bump()
    push.v self.stats
    push.v self.stats
    push.v stacktop.bump
    callv 0
    pop.v.v self.bumps
    ; with (o_ball) { global.ball_hits = hits; global.ball_x = x }
    pushi.e 0
    pushenv wend
wbody:
    push.v self.hits
    pop.v.v global.ball_hits
    push.v self.x
    pop.v.v global.ball_x
wend:
    popenv wbody
    push.v self.frames
    push.d 60
    cmp.eq.d.v
    bf done
    push.s "sample: hits="
    conv.s.v
    push.v global.ball_hits
    call string 1
    add.v.v
    push.s " caught="
    conv.s.v
    add.v.v
    push.v global.caught
    call string 1
    add.v.v
    push.s " bumps="
    conv.s.v
    add.v.v
    push.v self.bumps
    call string 1
    add.v.v
    push.s " wall_hits="
    conv.s.v
    add.v.v
    push.v global.wall_hits
    call string 1
    add.v.v
    push.s " ball_x="
    conv.s.v
    add.v.v
    push.v global.ball_x
    call string 1
    add.v.v
    call show_debug_message 1
    popz.v
    push.s "sample_frame.png"
    conv.s.v
    call screen_save 1
    popz.v
    push.d 3
    conv.d.v
    call game_end 1
    popz.v
done:
    exit
end

code qil_Object_o_wall_Collision_0
    push.v global.wall_hits
    push.d 1
    add.d.v
    pop.v.v global.wall_hits
    exit
end

; draw_set_colour(c_white); draw_rectangle(x - 8, y - 8, x + 7, y + 7, false)
code qil_Object_o_wall_Draw_0
    push.d 16777215
    conv.d.v
    call draw_set_colour 1
    popz.v
    push.d 0
    conv.d.v
    push.v self.y
    push.d 7
    add.d.v
    push.v self.x
    push.d 7
    add.d.v
    push.v self.y
    push.d 8
    sub.d.v
    push.v self.x
    push.d 8
    sub.d.v
    call draw_rectangle 5
    popz.v
    exit
end
