// Where sequences take part in the game: the element services of the layers and the step's playback phases.
#pragma once

void Sequence_InstallServices();
