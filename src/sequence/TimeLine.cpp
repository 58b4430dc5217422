#include "sequence/TimeLine.h"

#include <memory>

#include "sequence/ObjectEvent.h"

namespace {

std::vector<std::unique_ptr<CTimeLine>>& Table()
{
    static std::vector<std::unique_ptr<CTimeLine>> table;
    return table;
}

} // namespace

CTimeLine::~CTimeLine()
{
    for (Moment& m : m_moments)
        delete m.record;
}

int32_t CTimeLine::GetMomentTime(int32_t index) const
{
    return index >= 0 && index < MomentCount() ? m_moments[static_cast<size_t>(index)].time : -1;
}

int32_t CTimeLine::FirstMomentAtOrAfter(double t) const
{
    int32_t i = 0;
    while (i < MomentCount() && static_cast<double>(m_moments[static_cast<size_t>(i)].time) < t)
        ++i;
    return i;
}

int32_t CTimeLine::LastMomentAtOrBefore(double t) const
{
    int32_t i = MomentCount() - 1;
    while (i >= 0 && static_cast<double>(m_moments[static_cast<size_t>(i)].time) > t)
        --i;
    return i;
}

CObjectEvent* CTimeLine::MomentEvent(int32_t index) const
{
    return index >= 0 && index < MomentCount() ? m_moments[static_cast<size_t>(index)].record : nullptr;
}

int32_t CTimeLine::SetMoment(int32_t time, CObjectEvent* record)
{
    size_t i = 0;
    while (i < m_moments.size() && m_moments[i].time < time)
        ++i;
    if (i < m_moments.size() && m_moments[i].time == time) {
        delete m_moments[i].record;
        m_moments[i].record = record;
    } else {
        m_moments.insert(m_moments.begin() + static_cast<std::ptrdiff_t>(i), Moment{time, record});
    }
    return static_cast<int32_t>(i);
}

CTimeLine* TimeLine_Find(int32_t index)
{
    auto& table = Table();
    return index >= 0 && static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)].get() : nullptr;
}

int32_t TimeLine_Count()
{
    return static_cast<int32_t>(Table().size());
}

int32_t TimeLine_Add()
{
    Table().push_back(std::make_unique<CTimeLine>());
    return static_cast<int32_t>(Table().size()) - 1;
}

bool TimeLine_Prepare()
{
    return true;
}

void TimeLine_FreeAll()
{
    Table().clear();
}
