// Registration of the HTTP built-ins (part of the file group).
#pragma once

void InitHttpFunctions();
