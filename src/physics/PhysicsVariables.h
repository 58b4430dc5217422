// The phy_* instance variables over the instance's physics object and the current room's world.
#pragma once

// Installs their getters and setters into the built-in variable table (after the instance variables).
void PhysicsVariables_Provide();
