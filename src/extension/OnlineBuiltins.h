// The online-service built-ins (achievements, leaderboards, challenges, ratings, analytics, cloud saves). This
// platform has none of those services: the built-ins check their arguments, post achievements into the
// achievement cache's hands only while achievements are available (never here) and otherwise answer neutrally.
#pragma once

// Creates the achievement cache's lock, empties the cache, loads its file and sets achievements unavailable.
void Online_Init();
// Registers the group's built-ins (part of the device and OS group).
void InitOnlineFunctions();
