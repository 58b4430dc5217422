// Registration of the particle group of built-ins (types, systems, particles, emitters, effects, in that order).
#pragma once

void InitParticleFunctions();
