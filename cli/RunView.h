#pragma once
// The view of one run as the driver of the runs sees it: the engine's view,
// the tool's own notes about the run, and when the run began and ended.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "download/LoaderView.h"

class CRunView : public CLoaderView {
public:
    // onRunEnded, when given, is called on the run's worker as its run ends.
    explicit CRunView(std::function<void()> onRunEnded = nullptr);

    // A note of the tool's own about this run (not a log line).
    virtual void Note(const std::string& strText) = 0;
    void OnRunStateChanged(bool bRunning) override;
    // How long the latest run took, from its start to its end.
    double RunSeconds() const;
    // Whether the latest run has ended.
    bool RunEnded() const;

private:
    const std::function<void()> m_onRunEnded;
    mutable std::mutex m_runMutex;
    std::chrono::steady_clock::time_point m_runStart;
    std::chrono::steady_clock::time_point m_runEnd;
    bool m_bRunEnded = false;
};
