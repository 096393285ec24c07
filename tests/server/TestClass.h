#pragma once
// A small remote class for the server's tests: methods of every argument type and direction,
// a slow one, a pair that must run at the same time, one that fails, and counters of what ran.

#include "server/RemoteClass.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zelta::server::test {

// A flag that threads wait on; waits give up after `limit` so a broken server fails a test
// instead of hanging it.
class Gate {
public:
    void open();
    bool wait(std::chrono::seconds limit = std::chrono::seconds(30));

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Counts events and lets a thread wait until a number of them happened.
class Counter {
public:
    int add();
    int value() const;
    bool waitFor(int n, std::chrono::seconds limit = std::chrono::seconds(30));

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int n_ = 0;
};

struct TestState {
    Counter created;
    Counter destroyed;
    std::atomic<bool> createdAndDestroyedOnSameThread{true};
    Counter runs;          // calls of Count and Add
    Counter slowEntered;   // Slow calls that started
    Counter slowFinished;  // Slow calls that ended
    Gate slowGate;         // opened by the test to let Slow calls end
    Counter meetings;      // Meet calls waiting for their partner
    Counter watchEntered;  // Watch calls that started
    Counter abandonedSeen; // Watch calls that saw their session abandoned
};

// "TTest" with the methods:
//   Echo(Value: string): string                        returns Value; answers at once
//   Types(I: Integer; W: Word; D: Double; S: string; B: Boolean; O: object; V: variant): variant
//                                                      returns [I, W, D, S, B, V] as received
//   Outs(N: Integer; var V: variant; out Twice: Integer): string
//                                                      Twice = 2N, V = [V], returns "done"
//   Swap(var A: variant; var B: variant)               swaps A and B
//   Nothing()                                          does nothing
//   Fail()                                             throws "Tabela não encontrada"
//   Reject(Value: string)                             throws "Value '<Value>' is not accepted"
//   FailWithCode()                                     throws RemoteError(-32010, "custom code")
//   InstanceId(): Integer                              the serial number of the session's instance
//   Count(): Integer                                   counts the run, returns the count so far
//   Add(Quantity: Double): Integer                     counts the run, returns the count so far;
//                                                      fails after counting when Quantity < 0
//   Slow(): string                                     waits for slowGate, returns "slow done"
//   Meet(): string                                     returns once two Meet calls are running
//   Packet(Rows: Integer): variant                     a pre-serialised data packet of Rows rows
//   RawWithLineFeeds(): variant                        pre-serialised JSON that spans lines
//   Watch(Seconds: Integer): string                    checks every 10 ms, for up to Seconds,
//                                                      whether its session was abandoned;
//                                                      returns the terminal's address and
//                                                      "abandoned" or "present"
RemoteClass testClass(std::shared_ptr<TestState> state);

} // namespace zelta::server::test
