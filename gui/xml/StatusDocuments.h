// Status polling without threads or windows: the adaptive wait, the readers
// of the request and report map documents, the request-key store, and one
// polling loop over hooks.
#pragma once

#include "gui/utils/DebugPrint.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZorbixGui
{

// Text attributes in the order they were first set (a report's fields).
class TextAttributes
{
public:
    void set(const std::string& name, const std::string& value);
    std::optional<std::string> get(const std::string& name) const;
    std::string value(const std::string& name) const { return get(name).value_or(""); }
    bool has(const std::string& name) const { return get(name).has_value(); }
    const std::vector<std::pair<std::string, std::string>>& items() const { return m_items; }
    bool operator==(const TextAttributes& o) const { return m_items == o.m_items; }

private:
    std::vector<std::pair<std::string, std::string>> m_items;
};

// Each attribute as an element of its own name, values escaped.
std::string attributesToXML(const std::string& tag, const TextAttributes& attributes);

// 1500 ms, plus 250 ms for every ten running tests, at most 3000 ms.
int adaptiveSleepMillis(int runningTests);

// Request id -> report keys stored and not yet shown, in arrival order.
class RequestKeyStore
{
public:
    void append(const std::string& id, const std::string& key);
    bool empty() const;
    size_t size() const;
    std::optional<std::vector<std::string>> keys(const std::string& id) const;
    void remove(const std::string& id);
    std::vector<std::string> ids() const;

private:
    mutable std::mutex m_lock; // guards m_keys
    std::map<std::string, std::vector<std::string>> m_keys;
};

// What the request reader does with what it reads.
struct RequestSink
{
    // Sets a field of the session's queued request; false when the session
    // has no request of that id (the value is dropped).
    std::function<bool(const std::string& id, const std::string& name, const std::string& value)>
        setAttribute;
    // True when the request's final state has already been shown.
    std::function<bool(const std::string& id)> isDone;
    // The waiting hand-off of setStatus(id).
    std::function<void(const std::string& id)> updateStatus;
};

// Reads a request map document; a malformed document throws XmlReadError
// after the requests before the error were handled. Empty text reads nothing.
void parseRequests(const std::string& document, const RequestSink& sink,
                   const DebugPrinter& printer);

// Stores a finished report in the session's report collection of the id;
// throws when there is none.
using ReportStore = std::function<void(const std::string& id, const std::string& key,
                                       const TextAttributes& report)>;

// Reads a report map document; catches and logs its own errors.
void parseReports(const std::string& document, RequestKeyStore& keys, const ReportStore& store,
                  const DebugPrinter& printer);

// The status thread's loop over its outside effects.
struct StatusLoopHooks
{
    // The loop's test; the caller takes the final test and the clearing of its
    // instance under one lock.
    std::function<bool()> isTestStillRunning;
    std::function<int()> runningTestCount;
    std::function<void(int millis)> sleep;
    std::function<std::string()> getRequestObjects;
    std::function<std::string()> getReportObjects;
    std::function<void(const std::string&)> readReports;  // e.g. parseReports
    std::function<void(const std::string&)> readRequests; // e.g. parseRequests
    std::function<bool()> haveKeysToShow;                 // the request-key store is not empty
    std::function<void()> updateResult;
};

void runStatusLoop(const StatusLoopHooks& hooks, const DebugPrinter& printer);

// The queueing thread's loop over its outside effects.
struct QueueLoopHooks
{
    std::function<int()> pendingCount;
    // Under the lock that also starts and ends the status thread: when none is
    // alive, a new job group starts (list and count emptied).
    std::function<void()> startJobGroupIfIdle;
    std::function<void(int millis)> sleep;
    std::function<bool()> cancelled;
    std::function<void()> removeAllPending;
    std::function<void(int current, int total)> updateProgress;
    // The first pending request already carries a "_Key" (queued before).
    std::function<bool()> firstPendingHasKey;
    // Sets "runPasses" and "quickMode" on the first pending request and queues
    // it; answers the library's id (0 or less: refused).
    std::function<int()> queueFirstPending;
    // The first pending request was accepted under id: session entries,
    // report collection, status row, counters.
    std::function<void(int id)> accepted;
    // The first pending request was refused: the message box (waits).
    std::function<void()> refused;
    std::function<void()> removeFirstPending;
    std::function<void()> doneQueueing;
};

struct QueueOutcome
{
    int accepted = 0;
    int refused = 0;
    bool cancelled = false;
};

// Hands the pending requests to the library one by one, 250 ms apart. The
// caller starts a status thread only when something was accepted.
QueueOutcome runQueueLoop(const QueueLoopHooks& hooks, const DebugPrinter& printer);

} // namespace ZorbixGui
