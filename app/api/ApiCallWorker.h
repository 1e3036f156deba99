#pragma once

// Device-API calls run one at a time on one worker thread, so the thread that receives page
// calls never waits for a device. Each call task drops a stale read, runs the handler, contains
// what escapes it, and hands the reply to the post function that its owner supplies (which takes
// it to the thread that sends replies to the page).
//
// Stale read: a call whose name begins with "Get" is dropped without running or replying when
// the page's context was re-created after the call arrived (the counter differs from the
// snapshot taken on arrival): the callback waiting for it belongs to a page that no longer
// exists. Every other call always runs and replies. The counter is read once, as the task starts.

#include "api/ApiHandler.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

// Names the page connection (browser) a call came from and its reply goes to.
using BrowserId = std::uint64_t;
// Per browser; incremented each time the page's script context is created.
using ContextGeneration = std::atomic<std::uint64_t>;

struct ApiCall {
    ApiHandler handler;
    ApiRequest request;
    ApiDevice device; // keeps the device alive for the call, even if the registry drops it
    ApiReply reply;   // "FunctionReturn" with the operation index at 0
    BrowserId browser = 0;
    std::shared_ptr<const ContextGeneration> generation;
    std::uint64_t snapshot = 0; // the counter when the call arrived
    bool isGet = false;         // IsGetCall of the request's name
};

// Called on the worker thread with a finished call's reply; the owner takes it to the thread
// that sends replies.
using PostReply = std::function<void(BrowserId browser, ApiReply reply)>;

// True when the name begins with "Get" (case-sensitive).
bool IsGetCall(std::string_view name);

// One call task: stale-read test, handler, escaped exceptions logged as ERROR "APP"
// ("Uncaught exception in device API call <name>: <what>"), then the reply posted. Everything the
// call holds is released before it returns.
void RunApiCall(ApiCall call, const PostReply& postReply);

class ApiCallWorker {
public:
    explicit ApiCallWorker(PostReply postReply);
    // Stops and joins the thread if the owner has not.
    ~ApiCallWorker();

    ApiCallWorker(const ApiCallWorker&) = delete;
    ApiCallWorker& operator=(const ApiCallWorker&) = delete;

    // Starts the thread. Once only: a stopped worker stays stopped.
    void Start();
    // Lets the call in progress finish, drops the queued ones without running or replying, and
    // joins the thread.
    void Stop();

    // Queues the call behind the others. Returns false, logs and drops the call when the worker
    // is not running.
    bool Post(ApiCall call);

private:
    void Run();

    const PostReply postReply;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<ApiCall> queue;
    bool running = false;
    bool stopping = false;
    std::thread thread;
};
