// Script-facing timeline members of the resource group.
#pragma once

void InitTimeLineFunctions();
