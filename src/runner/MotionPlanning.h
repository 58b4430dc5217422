// The two planners that move the calling instance towards a goal around other instances: the linear one goes
// straight and stops when blocked; the potential one tries directions fanning out from the goal's, within the
// largest turn it may take and looking a few steps ahead. Each has a step form (one move now) and a path form
// (the moves simulated from the current position into a path; the instance is put back).
#pragma once

#include <cstdint>

class CInstance;
class CPath;

// What the planner must avoid: the instances of one target, or all instances (check all), or solid ones only.
struct PlanObstacles
{
    bool hasTarget = false;
    int32_t target = -3;
    bool checkAll = false;
};

struct PotentialSettings
{
    float maxRotation = 30.0f;
    float rotationStep = 10.0f;
    float lookAhead = 3.0f;
    bool rotateOnSpot = true;
};

// Each float becomes at least 1.
void Plan_SetPotential(float maxRotation, float rotationStep, float lookAhead, bool rotateOnSpot);
const PotentialSettings& Plan_Potential();
// Degrees, y downwards.
float Point_Direction(float x1, float y1, float x2, float y2);

bool Plan_LinearStep(CInstance* self, float xg, float yg, float step, const PlanObstacles& avoid);
bool Plan_LinearPath(CInstance* self, CPath* path, float xg, float yg, float step, const PlanObstacles& avoid);
bool Plan_TryDirection(float direction, CInstance* self, float step, const PlanObstacles& avoid);
bool Plan_PotentialStep(CInstance* self, float xg, float yg, float step, const PlanObstacles& avoid);
bool Plan_PotentialPath(CInstance* self, CPath* path, float xg, float yg, float step, float factor,
                        const PlanObstacles& avoid);
