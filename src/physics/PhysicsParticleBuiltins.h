// The script-facing physics particle built-ins (particles, particle groups, their data and drawing).
#pragma once

// Registers the particle members of the physics group.
void InitPhysicsParticleFunctions();
