// Registration of the networking built-ins (the socket table is cleared first).
#pragma once

void InitNetworkFunctions();
