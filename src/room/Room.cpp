#include "room/Room.h"

CRoom* Run_Room = nullptr;
