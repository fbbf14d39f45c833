#pragma once

// A test control that makes the next rule changes stored but unanswered: POST /__test/apply-drop
// {"count": N} (default 1). Each of the next N calls of POST /v1/rules/apply is stored as usual,
// then its connection is closed before an answer is written, as when a network drops the answer
// after the service committed. Used to prove that a repeated save is stored once.

#include <atomic>
#include <memory>

namespace httplib {
struct Response;
}
namespace standin {
class Server;
}

namespace cloud {

class ApplyDrop
{
public:
    void arm(int count) { m_pending.store(count < 0 ? 0 : count); }
    // True (and one less pending) when this call's answer is to be dropped.
    bool takeOne();

private:
    std::atomic<int> m_pending{0};
};

// Closes the connection after the headers without a body: the caller sees a transfer cut short.
void dropAnswer(httplib::Response &res);
void installApplyDropControl(standin::Server &server, std::shared_ptr<ApplyDrop> drop);

} // namespace cloud
