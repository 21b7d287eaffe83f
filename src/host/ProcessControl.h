#pragma once

namespace sapor {

class SingleInstanceGuard;

// Ending and restarting this process.
class ProcessControl
{
public:
    virtual ~ProcessControl() = default;
    // Starts a fresh copy of the program and ends this one. False when the copy could not be
    // started; this process then keeps running.
    virtual bool restart() = 0;
    virtual void exit(int code) = 0;
};

class ApplicationProcessControl final : public ProcessControl
{
public:
    // The guard is handed over to the restarted copy.
    explicit ApplicationProcessControl(SingleInstanceGuard& guard) : m_guard(guard) {}

    bool restart() override;
    void exit(int code) override;

private:
    SingleInstanceGuard& m_guard;
};

} // namespace sapor
