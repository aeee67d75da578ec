// The temperature wait dialog's bar: its range, start position and how readings move it.
#pragma once

namespace vumo::statusmon {

class CWaitTempModel {
public:
    // Mode 1: the bar only rises; mode 2: it shows each reading.
    void SetParams(int nMode, int nStart, int nTarget);

    int RangeLower() const { return m_nStart - 1; }
    int RangeUpper() const { return m_nTarget + 1; }
    // Position when the dialog opens.
    int InitialPos() const { return m_nMode == 1 ? m_nStart : m_nTarget; }
    // A reading arrives; returns the bar's new position.
    int OnTemperature(int value);

    int Mode() const { return m_nMode; }
    int Start() const { return m_nStart; }
    int Target() const { return m_nTarget; }

private:
    int m_nStart = 0;
    int m_nTarget = 0;
    int m_nMode = 2;
    int m_nMaxReached = 0;
};

} // namespace vumo::statusmon
