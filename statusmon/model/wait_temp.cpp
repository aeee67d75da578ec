// Temperature wait bar rules.
#include "statusmon/model/wait_temp.h"
#include <algorithm>

namespace vumo::statusmon {

void CWaitTempModel::SetParams(int nMode, int nStart, int nTarget)
{
    m_nMode = nMode;
    m_nStart = nStart;
    m_nTarget = nTarget;
}

// In mode 1 a dip doesn't lower the bar: readings 40, 38, 45 return 40, 40, 45. Otherwise the
// reading passes through.
int CWaitTempModel::OnTemperature(int value)
{
    if (m_nMode == 1) {
        m_nMaxReached = std::max(m_nMaxReached, value);
        return m_nMaxReached;
    }
    return value;
}

} // namespace vumo::statusmon
