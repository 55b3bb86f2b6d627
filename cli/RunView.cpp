/*
 * Keeps, under one mutex, when the latest run started and ended and whether it has ended, and
 * calls the given function as a run ends.
 */
#include "cli/RunView.h"

#include <utility>

CRunView::CRunView(std::function<void()> onRunEnded) : m_onRunEnded(std::move(onRunEnded)) {}

void CRunView::OnRunStateChanged(bool bRunning)
{
    {
        // A start stores only m_runStart, so RunSeconds gives 0 while a run is under way, because
        // m_runEnd is then earlier than m_runStart.
        std::lock_guard<std::mutex> lock(m_runMutex);
        (bRunning ? m_runStart : m_runEnd) = std::chrono::steady_clock::now();
        m_bRunEnded = !bRunning;
    }
    // Outside the lock: the function may wake a thread that asks RunEnded.
    if (!bRunning && m_onRunEnded)
        m_onRunEnded();
}

bool CRunView::RunEnded() const
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    return m_bRunEnded;
}

double CRunView::RunSeconds() const
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    return m_runEnd > m_runStart ? std::chrono::duration<double>(m_runEnd - m_runStart).count() : 0.0;
}
