// Collects the dialog events (asynchronous event 63) of one drain of the finished requests, each event's map as
// key -> text: numbers as %g, texts in double quotes.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/RValue.h"
#include "io/AsyncRequests.h"
#include "library/DsMap.h"
#include "library/DsTables.h"

struct DialogEvents final : AsyncReceiver
{
    std::vector<std::map<std::string, std::string>> maps;
    void Finished(HTTP_REQ_CONTEXT&, int32_t eventNumber, int32_t asyncLoad) override
    {
        EXPECT_EQ(eventNumber, 63);
        std::map<std::string, std::string> m;
        if (CDS_Map* map = DsMap_Get(asyncLoad)) {
            map->ForEachEntry([&](const RValue* key, const RValue* value) {
                std::string k = key->str != nullptr ? key->str->m_text : "";
                char number[64];
                std::snprintf(number, sizeof number, "%g", value->real);
                m[k] = RValue_Kind(value) == KIND_STRING ? "\"" + std::string(value->str->m_text) + "\"" : number;
            });
        }
        maps.push_back(m);
    }
};
